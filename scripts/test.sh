#!/usr/bin/env bash
# Configures, builds and runs the whole test suite; exits non-zero on any
# failure.
#   scripts/test.sh                          plain build in build/
#   scripts/test.sh --sanitize=thread        sanitizer build in build-thread/
#   PAGORA_STRICT=ON scripts/test.sh         warnings as errors, libstdc++ assertions (CI)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

build_dir="build"
[ -n "$sanitize" ] && build_dir="build-${sanitize//,/-}"
jobs="$(nproc 2>/dev/null || echo 2)"

# The benchmarks are not tests: a sanitizer build leaves them out.
bench="ON"
[ -n "$sanitize" ] && bench="OFF"

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAGORA_STRICT="${PAGORA_STRICT:-OFF}" \
  -DPAGORA_SANITIZE="$sanitize" \
  -DPAGORA_BUILD_BENCH="$bench"
cmake --build "$build_dir" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# die_after_fork=0: after Qt has started a child program (the tests run the
# real command line program), the sanitizer takes the test process for a
# forked child of a threaded process and would stop it at its next thread.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0 suppressions=$PWD/tests/tsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"

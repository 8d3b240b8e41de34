#!/usr/bin/env bash
# Runs the test suite of build-windows/ under Wine (offscreen Qt) in a Wine
# prefix of its own; cases that cannot run there skip with their reason.
#   scripts/windows/suite.sh [CTEST-ARGUMENT...]    e.g. -R test_platform
#   JOBS=N  parallel tests (default: the number of cores)
# Needs a finished scripts/windows/build.sh. The log is build-windows/ctest.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="$PWD/build-windows"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
[ -f "$build_dir/CTestTestfile.cmake" ] || { echo "suite.sh: no Windows build at $build_dir (run scripts/windows/build.sh)" >&2; exit 1; }

. scripts/windows/wine-prefix.sh
# One Wine server, and the background programs it starts, for the whole run,
# all with their output away from the tests: a server or service started by a
# test's program would hold that test's output pipe open after the program
# ended, and CTest would wait for it to its time limit.
wineserver -w
wineserver -p >/dev/null 2>&1
# The user's data and documents folders follow variables, so that each test
# program (support/TestMain.cpp) has folders of its own.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%PAGORA_TEST_DATA%' /f >/dev/null 2>&1
wine reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d '%PAGORA_TEST_DOCUMENTS%' /f >/dev/null 2>&1

status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@" \
  > "$build_dir/ctest.log" 2>&1 || status=1
grep -E '^[0-9]+% tests passed|Total Test time' "$build_dir/ctest.log" || true
# Every case that skipped under Wine, with its reason.
awk '/: Skipped$/ {getline reason} /^\[  SKIPPED \] [A-Za-z]/ && reason {print "  skipped: " $4 " (" reason ")"; reason=""}' \
  "$build_dir/Testing/Temporary/LastTest.log" | sort -u || true
if [ "$status" != 0 ]; then
  grep -E '\*\*\*(Failed|Timeout)|Exception' "$build_dir/ctest.log" || true
  echo "suite.sh: FAILED (build-windows/ctest.log has the output)"
fi
exit "$status"

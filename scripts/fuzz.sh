#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz/ and runs
# each for SECONDS (default 60), one after the other.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Every target keeps its corpus in build-fuzz/corpus/<target>, seeded from the
# real Axure exports in ../shared/fixtures/axure/ (when present), from a
# synthetic export made by sample-export, and from small valid documents for
# the inputs that are not files of an export. Crashes, leaks and time-outs go
# to build-fuzz/artifacts/<target>/, the fuzzer's output to
# build-fuzz/logs/<target>.log. Prints a table at the end and exits with 1 when
# any target found something. Extra arguments to libFuzzer: FUZZ_ARGS.
set -uo pipefail

seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi

all_targets=(fuzz_properties fuzz_serial fuzz_decrypt_value fuzz_security_open fuzz_resolver
             fuzz_service_answer fuzz_cache_xml fuzz_user_profile fuzz_language fuzz_preview_lines)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz.sh: unknown target $t" >&2; exit 2; }
done

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
fixtures=$root/../shared/fixtures/axure

# ---------------------------------------------------------------- build
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPAGORA_FUZZ=ON -DPAGORA_BUILD_BENCH=OFF \
    >/dev/null || exit 1
fi
cmake --build "$build" --target "${targets[@]}" sample-export || exit 1

# ---------------------------------------------------------------- seeds
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"

# seed TARGET NAME PREFIX-BYTES-AS-PRINTF [FILE]: a seed of the prefix and the
# file's bytes (or standard input).
seed() {
  local dir=$seeds/$1
  mkdir -p "$dir"
  { printf "$3"; if [ $# -ge 4 ]; then cat "$4"; else cat; fi; } >"$dir/$2"
}

# Files of an export worth feeding the resolver and the start page reader,
# cut to 16 KiB: the fuzzer takes its largest seed as the largest input, and
# small inputs keep it fast.
seed_export() {
  local name=$1 dir=$2 n=0 f prefix
  while IFS= read -r -d '' f; do
    case $f in
      */data/document.js) prefix='\x00' ;;
      */files/*/data.js) prefix='\x01' ;;
      *.css) prefix='\x02' ;;
      *.html) prefix='\x03' ;;
      */resources/*.js|*/plugins/*.js) prefix='\x04' ;;
      *) continue ;;
    esac
    n=$((n + 1))
    head -c 16384 "$f" | seed fuzz_resolver "$name-$n" "$prefix"
  done < <(find "$dir" -type f \( -name '*.js' -o -name '*.css' -o -name '*.html' \) -print0 | sort -z | head -z -n 400)
  # The start page with the name marker a preview adds (port 32767 first).
  if [ -f "$dir/start.html" ]; then
    sed "0,/<head>/s//<head>{ fileName : '$name'}/" "$dir/start.html" | head -c 16384 |
      seed fuzz_preview_lines "start-$name" '\x7f\xff'
  fi
}

found_real=0
if [ -d "$fixtures" ]; then
  for dir in "$fixtures"/*/; do
    [ -f "$dir/start.html" ] || continue
    seed_export "$(basename "$dir")" "${dir%/}"
    found_real=1
  done
fi
[ $found_real -eq 1 ] || echo "fuzz.sh: no real exports in $fixtures; seeding from the synthetic export only"

synthetic=$build/synthetic-export
rm -rf "$synthetic"
ASAN_OPTIONS=detect_leaks=0 "$build/tools/sample-export" "$synthetic" >/dev/null || exit 1
seed_export synthetic "$synthetic"

# Hand-written valid documents for the inputs that are not export files.
seed fuzz_properties table '' "$root/resources/language/LANGUAGE_EN_US.property"
printf '# comment\nlangKey=en-US\nlangDisplay=English\nkey\\ with\\ blank = value \\u00e9\\\n  continued\n' |
  seed fuzz_properties small ''

printf '{"Team":{"TeamID":"t1"},"Project":{"ProjectID":"p1","PrototypeID":"r1"},"PagoraData":{"LastSelectProjectID":[{"Key":"t1","Value":"p1"}],"PrivateAddress":"https://example.test"},"Context":{"HasUsed":"False","WindowX":120,"WindowY":-40}}' |
  seed fuzz_serial options ''
printf '{"Team":{"TeamID":""},"Project":{"ProjectID":"","PrototypeID":""},"PagoraData":{"LastSelectProjectID":[],"PrivateAddress":""},"Context":{"HasUsed":"False","WindowX":0,"WindowY":0}}' |
  seed fuzz_serial fresh ''

printf '0123456789abcdef' | seed fuzz_decrypt_value hex16 ''
printf '0123456789ABCDEFfedcba98765432100' | seed fuzz_decrypt_value hex33 ''

printf '{"default": false, "accounts": [{"name": "a", "n": 1}]}' | seed fuzz_security_open encrypted '\x01'
printf '{"default": false}' | seed fuzz_security_open plain '\x00'

answer() { printf '%s' "$2" | seed fuzz_service_answer "$1" ''; }
answer signin '{"code":0,"payload":{"token":"token-a","user":{"id":7,"email":"a@example.com","defaultPagoraTeamID":"team-1"}},"message":"ok"}'
answer failure '{"code":1003,"payload":{},"message":"Wrong password"}'
answer teams '{"code":0,"payload":[{"id":"team-1","name":"Design team"},{"id":"team-2","name":"Other"}],"message":"ok"}'
answer apps '{"code":0,"payload":{"apps":[{"_id":"app-x","name":"Loose app","teamID":"team-1"},{"_id":"set-1","name":"Web","teamID":"team-1","isAppSet":true,"children":[{"_id":"app-shop","name":"Shop"},{"_id":"set-2","name":"Inner","isAppSet":true,"children":[{"_id":"app-y","name":"Y"}]}]}]},"message":"ok"}'
answer prototypes '{"code":0,"payload":[{"_id":"proto-home","name":"Home","state":0,"type":"sub-axure-app"},{"_id":"p2","name":"Old","state":"1","type":"sub-axure-app"},{"_id":"p3","name":"Sketch","state":0,"type":"sketch"}],"message":"ok"}'
answer created '{"code":0,"payload":{"_id":"app-new"},"message":"ok"}'
answer check '{"code":0,"payload":{"uploadMode":"patch"},"message":"ok"}'
answer upload '{"code":0,"payload":{"taskKey":"task-1"},"message":"ok"}'
answer task '{"code":2,"payload":{"taskKey":"task-1"},"message":"finished"}'
answer update '{"code":1,"payload":{"stars":3,"downloadURL":"http://127.0.0.1:37800/download/installer.exe"},"message":"A new version is available."}'

printf '<Axure>\n  <project projectID="proto-home">\n    <page name="page_1" url="%%2Ffiles%%2Fpage_1%%2Fdata.js" md5="0cc175b9c0f1b6a831c399e269772661" />\n    <page name="%%E9%%A6%%96%%E9%%A1%%B5" url="%%2Ffiles%%2F%%E9%%A6%%96%%E9%%A1%%B5%%2Fdata.js" md5="92eb5ffee6ae2fec3ad71c777531578f" />\n  </project>\n</Axure>\n' |
  seed fuzz_cache_xml info '\x00'
printf '<axure>\n  <prototypes>\n    <prototype id="proto-home" baseHash="4a8a08f09d37b73795649038408b5f33" />\n    <prototype id="p2" baseHash="" />\n  </prototypes>\n</axure>\n' |
  seed fuzz_cache_xml prototypes '\x01'

profile='{"version":"1.0","lastSaveDate":"2024-05-01","users":[{"email":"a@example.com","password":"pw","token":"token-a"},{"email":"13800000000","password":"","token":"token-b"}],"lastUser":"a@example.com"}'
printf '%s' "$profile" | seed fuzz_user_profile encrypted '\x03'
printf '%s' "$profile" | seed fuzz_user_profile plain-values '\x01'

printf 'langKey=zh-CN\nlangDisplay=\\u4e2d\\u6587\n' | seed fuzz_language setting '\x00'
printf '<languages>\n  <language langKey="fr-FR" langDisplay="Fran\xc3\xa7ais"/>\n  <language langKey="en-US" langDisplay="English"/>\n</languages>\n' |
  seed fuzz_language list '\x01'
head -c 16384 "$root/resources/language/LANGUAGE_EN_US.property" | seed fuzz_language table '\x02'

{ printf '\r\n  Proto  Local Address          Foreign Address        State           PID\r\n'
  printf '  TCP    0.0.0.0:32767          0.0.0.0:0              LISTENING       4242\r\n'
  printf '  TCP    [::]:32767             [::]:0                 LISTENING       4242\r\n'
  printf '  TCP    127.0.0.1:50000        127.0.0.1:32767        ESTABLISHED     17\r\n'; } |
  seed fuzz_preview_lines netstat '\x7f\xff'
{ printf '  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n'
  printf '   0: 0100007F:7FFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 123456 1 0000000000000000 100 0 0 10 0\n'
  printf '   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2345 1 0000000000000000 100 0 0 10 0\n'; } |
  seed fuzz_preview_lines sockets '\x7f\xff'
{ printf '_NET_CLIENT_LIST(WINDOW): window id # 0x1a00003, 0x2c00007\n'
  printf '_NET_WM_PID(CARDINAL) = 4242\n'
  printf '_NET_WM_NAME(UTF8_STRING) = "Shop \\"new\\" - Axure RP 9 \\344\\270\\255"\n'
  printf '\r\nMainWindowTitle\r\n---------------\r\nShop - Axure RP 10\r\n'; } |
  seed fuzz_preview_lines titles '\x7f\xff'

# ---------------------------------------------------------------- runs
# Undefined behaviour is a finding: stop at the first report, with its stack.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
declare -A runs findings corpus_size status
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  log=$build/logs/$t.log
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  if [ -d "$seeds/$t" ]; then
    for f in "$seeds/$t"/*; do
      cp "$f" "$corpus/seed-$(sha1sum "$f" | cut -c1-16)"
    done
  fi
  before=$(find "$artifacts" -type f | wc -l)
  echo "== $t: ${seconds}s"
  # shellcheck disable=SC2086
  (cd "$build" && "$build/tests/fuzz/$t" "$corpus" -max_total_time="$seconds" -timeout=30 \
     -artifact_prefix="$artifacts/" -print_final_stats=1 ${FUZZ_ARGS:-}) >"$log" 2>&1
  status[$t]=$?
  runs[$t]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus_size[$t]=$(find "$corpus" -type f | wc -l)
  findings[$t]=$(( $(find "$artifacts" -type f | wc -l) - before ))
  tail -n 3 "$log" | sed 's/^/   /'
done

failed=0
echo
printf '%-22s %12s %8s %9s\n' target executions corpus findings
for t in "${targets[@]}"; do
  printf '%-22s %12s %8s %9s\n' "$t" "${runs[$t]:-?}" "${corpus_size[$t]}" "${findings[$t]}"
  if [ "${findings[$t]}" -ne 0 ] || [ "${status[$t]}" -ne 0 ]; then
    failed=1
  fi
done
if [ $failed -ne 0 ]; then
  echo "Findings: see build-fuzz/artifacts/<target>/ and build-fuzz/logs/<target>.log"
  exit 1
fi

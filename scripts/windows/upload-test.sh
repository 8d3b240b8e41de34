#!/usr/bin/env bash
# build-windows/dist/pagora-upload.exe under Wine publishes a synthetic export
# to the Linux service stand-in, as a user's script would run it:
#   --port: from the Linux preview stand-in: in full, unchanged (nothing sent),
#           then with one page changed (a patch of that page);
#   --dir:  from the export folder itself (the program serves it on 127.0.0.1
#           inside Wine): in full into a new prototype, then unchanged.
#   scripts/windows/upload-test.sh
#   PAGORA_LINUX_BUILD=DIR  the Linux build with the stand-ins (default: build)
#   PAGORA_UPLOAD_EXE=FILE  the program to test (default: build-windows/dist/pagora-upload.exe)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build="${PAGORA_LINUX_BUILD:-build}"
program="${PAGORA_UPLOAD_EXE:-build-windows/dist/pagora-upload.exe}"
for tool in service-standin preview-server sample-export; do
  [ -x "$linux_build/tools/$tool" ] || { echo "upload-test: $linux_build/tools/$tool is missing" >&2; exit 1; }
done
[ -f "$program" ] || { echo "upload-test: $program is missing (scripts/windows/build.sh)" >&2; exit 1; }

pids=()
wine_cleanup_extra() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
. scripts/windows/wine-prefix.sh
work="$wine_work"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
service_port="$(free_port)"
preview_port="$(free_port)"
service="http://127.0.0.1:$service_port"
export_dir="$work/export/Wine shop Grüße"
"$linux_build/tools/sample-export" "$export_dir" >/dev/null
export_files="$(find "$export_dir" -type f | wc -l)"
stored_files=$((export_files + 1)) # and the archive's info.xml
"$linux_build/tools/service-standin" --port "$service_port" --polls 1 > "$work/service.log" 2>&1 &
pids+=($!)
"$linux_build/tools/preview-server" --root "$export_dir" --port "$preview_port" > "$work/preview.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  curl -fs "$service/standin/state" >/dev/null && curl -fs "http://127.0.0.1:$preview_port/start.html" >/dev/null && break
  sleep 0.1
done

# The program as a user runs it: its own folders, nothing but its own folder on the path.
mkdir -p "$work/tmp"
upload() {
  TMP="$(windows_path "$work/tmp")" TEMP="$(windows_path "$work/tmp")" \
    wine "$program" --service "$service" "$@" 2> "$work/upload.err" | tr -d '\r'
}
# prototype_field APP PROTOTYPE FIELD: uploads, files (how many) or name of a stored prototype.
prototype_field() {
  curl -fs "$service/standin/state" | python3 -c '
import json, sys
app, proto, field = sys.argv[1:4]
state = json.load(sys.stdin)
found = [p for p in state["prototypes"].get(app, []) if p["_id"] == proto or (proto == "*new*" and p["_id"] != "proto-home")]
if not found: print("none"); sys.exit()
p = found[-1]
print(len(p["files"]) if field == "files" else p.get(field, "none"))' "$@"
}

failures=0
check() { # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1: '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}
last_line() { printf '%s\n' "$1" | tail -n 1; }
success="key_upload_success $service/app/app-shop/prototype/proto-home"
unchanged="key_none_update"

echo "upload-test: $export_files files in the export"
out="$(upload --port "$preview_port" --email demo@example.com --password demo-pass --team team-1 --project app-shop \
  --prototype proto-home)" || true
check "--port, full upload: the program's answer" "$(last_line "$out")" "$success"
check "--port, full upload: files the service holds" "$(prototype_field app-shop proto-home files)" "$stored_files"
check "--port, full upload: uploads" "$(prototype_field app-shop proto-home uploads)" 1

out="$(upload --port "$preview_port")" || true
check "--port, unchanged: the program's answer" "$(last_line "$out")" "$unchanged"
check "--port, unchanged: nothing sent" "$(prototype_field app-shop proto-home uploads)" 1

page="$(find "$export_dir" -maxdepth 1 -name '*.html' ! -name start.html ! -name index.html | sort | head -n 1)"
printf '<!-- changed under Wine -->\n' >> "$page"
out="$(upload --port "$preview_port")" || true
check "--port, one page changed: the program's answer" "$(last_line "$out")" "$success"
check "--port, one page changed: uploads" "$(prototype_field app-shop proto-home uploads)" 2
check "--port, one page changed: the page's new text is on the service" \
  "$(curl -fs "$service/app/app-shop/prototype/proto-home/$(basename "$page" | python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.stdin.read().strip()))')" | grep -c 'changed under Wine')" 1

out="$(upload --dir "$(windows_path "$export_dir")" --new-prototype "Folder upload")" || true
check "--dir, full upload into a new prototype: the program's answer" \
  "$(last_line "$out" | sed -E 's|/prototype/[^/]+$|/prototype/NEW|')" \
  "key_upload_success $service/app/app-shop/prototype/NEW"
new_id="$(last_line "$out" | sed -E 's|.*/prototype/||')"
check "--dir, full upload: files the service holds" "$(prototype_field app-shop "$new_id" files)" "$stored_files"
check "--dir, full upload: the prototype's name" "$(prototype_field app-shop "$new_id" name)" "Folder upload"
out="$(upload --dir "$(windows_path "$export_dir")" --prototype "$new_id")" || true
check "--dir, unchanged: the program's answer" "$(last_line "$out")" "$unchanged"
check "--dir, unchanged: nothing sent" "$(prototype_field app-shop "$new_id" uploads)" 1

if [ "$failures" -gt 0 ]; then
  echo "upload-test: $failures check(s) FAILED; the program's last standard error:"
  tail -n 20 "$work/upload.err"
  tail -n 20 "$work/service.log"
  exit 1
fi
echo "upload-test: all passed"

#!/usr/bin/env bash
# The installed Windows program under Wine on a virtual X display, driven as a
# user drives it (xdotool clicks and keys, pictures with ImageMagick's import):
#   1. the installer of build-windows/dist installs silently; the installed
#      pagora.exe shows its sign-in view;
#   2. sign-in, the project "Shop", Upload: the service stand-in holds the
#      prototype with every file of the export, and the success box shows;
#      then the installed pagora-upload.exe publishes the export's folder (--dir);
#   3. the update: an "older" install of the same files, a service that offers
#      an important update; the program downloads the current installer, starts
#      it with /SILENT and ends, and the installer brings the install up to date.
# Pictures go to build-windows/screenshots/wine-*.png.
#   scripts/windows/window-test.sh
#   PAGORA_DIST=DIR         the runnable folder (default: build-windows/dist); without its
#                           pagora.exe the script says "skipped" and exits with 0
#   PAGORA_LINUX_BUILD=DIR  the Linux build with the stand-ins (default: build); they are
#                           built there when missing
#   PAGORA_OLD_VERSION=V    the version of the older install (default: 1.3.9)
# The program's build talks to the service at 127.0.0.1:37800 and looks for
# previews on ports 32767 to 32776: they must be free.
# Prints one line per check and the time of each part; exits with 1 when any
# check failed, with the last lines of every log.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root="$PWD"
renice -n 10 $$ >/dev/null 2>&1 || true

dist="$(realpath -ms "${PAGORA_DIST:-build-windows/dist}")"
linux_build="${PAGORA_LINUX_BUILD:-build}"
old_version="${PAGORA_OLD_VERSION:-1.3.9}"
version="$(sed -n 's/^project(Pagora VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
shots="$root/build-windows/screenshots"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pagora'
service_port=37800
preview_port=32767
email=demo@example.com
password=demo-pass

if [ ! -f "$dist/pagora.exe" ]; then
  echo "skipped: no $dist/pagora.exe (make it with scripts/windows/build.sh)"
  exit 0
fi
for tool in xvfb-run Xvfb xdotool xwininfo import curl python3 makensis wine; do
  command -v "$tool" >/dev/null || {
    echo "window-test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }
for port in "$service_port" $(seq 32767 32776); do
  if listening "$port"; then
    echo "window-test: port $port is taken; the program's build needs it (service 37800, previews 32767-32776)" >&2
    exit 1
  fi
done

# --- the stand-ins and the installers ---------------------------------------------------

if [ ! -x "$linux_build/tools/service-standin" ] || [ ! -x "$linux_build/tools/preview-server" ] ||
   [ ! -x "$linux_build/tools/sample-export" ]; then
  [ -f "$linux_build/CMakeCache.txt" ] || cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux_build" --target service-standin preview-server sample-export || exit 1
fi

# --- the display and the Wine prefix ------------------------------------------------------

pids=()
xvfb_pid=""
wine_cleanup_extra() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap wine_cleanup_extra EXIT

# A display number nobody holds; Xvfb refuses one that another server took
# in the meantime, and then the next is tried.
start_xvfb() {
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      if xwininfo -root -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  done
  return 1
}
start_xvfb || { echo "window-test: no virtual X display could be started" >&2; exit 1; }

# Wine's explorer takes the display as the prefix is made.
. scripts/windows/wine-prefix.sh
work="$wine_work"
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
logs="$work/logs"
mkdir -p "$logs" "$shots"
wineserver -w

wine_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
win_install_dir="$(wine_env LOCALAPPDATA)\\Programs\\Pagora"
install_dir="$(winepath -u "$win_install_dir" 2>/dev/null)"
appdata="$(winepath -u "$(wine_env APPDATA)" 2>/dev/null)"
if [ -z "$install_dir" ] || [ -z "$appdata" ]; then
  echo "window-test: no user folders in the Wine prefix" >&2
  exit 1
fi

# --- checks, parts and logs -------------------------------------------------------------

. scripts/windows/checks.sh
summary=()
part_started=$SECONDS
part_failures=0
begin_part() {
  echo "--- $1"
  part_name="$1"
  part_started=$SECONDS
  part_failures=$failures
}
end_part() {
  local result=passed
  [ "$failures" -ne "$part_failures" ] && result="$((failures - part_failures)) check(s) FAILED"
  summary+=("$part_name: $result ($((SECONDS - part_started)) s)")
}

# wait_for SECONDS COMMAND...: until the command succeeds, at most that long.
wait_for() {
  local limit=$((SECONDS + $1))
  shift
  while ! "$@"; do
    [ "$SECONDS" -ge "$limit" ] && return 1
    sleep 0.5
  done
}

# The program's own logs are "%APPDATA%\Logs\<date>.log"; the rest is ours.
print_logs() {
  local file
  for file in "$logs"/* "$appdata"/Logs/*.log; do
    [ -f "$file" ] || continue
    echo "=== the last lines of $file"
    tail -n 25 "$file" | tr -d '\r'
  done
}

# --- the program and its window ----------------------------------------------------------

program_run=0
start_program() { # the installed copy, from its folder as the Start-menu shortcut starts it
  program_run=$((program_run + 1))
  (cd "$install_dir" && exec wine ./pagora.exe) > "$logs/pagora-$program_run.out" 2>&1 &
}

# Processes of pagora.exe in this Wine prefix (not the ones of other prefixes
# on this machine): the Wine loader and the program itself.
program_pids() {
  local pid
  for pid in $(pgrep -f 'pagora\.exe' 2>/dev/null); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
program_running() { [ -n "$(program_pids)" ]; }
program_gone() { ! program_running; }

window=""
window_width=304
window_height=404
# The program's main window: the visible window of pagora.exe of its fixed size.
find_window() {
  local id WIDTH HEIGHT
  for id in $(xdotool search --onlyvisible --class pagora.exe 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    if [ "${WIDTH:-}" = "$window_width" ] && [ "${HEIGHT:-}" = "$window_height" ]; then
      window="$id"
      return 0
    fi
  done
  return 1
}

screenshot() { # screenshot NAME: the window into build-windows/screenshots/NAME
  rm -f "$shots/$1"
  import -window "$window" "$shots/$1" 2>/dev/null && [ -s "$shots/$1" ] && echo "picture: $shots/$1"
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# The pointer off every control, so that no hover colours what is looked at.
park_pointer() { xdotool mousemove --window "$window" 150 390; }
type_into() { # type_into X Y TEXT: a click into the field, its old text replaced
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 40 "$3"
}

# pixel X Y: "R G B" of the window's pixel (0 to 255 each).
pixel() {
  import -window "$window" -depth 8 "rgb:$work/pixels.rgb" 2>/dev/null || return 1
  od -An -tu1 -j $((($2 * window_width + $1) * 3)) -N 3 "$work/pixels.rgb" | awk '{ print $1, $2, $3 }'
}
# The look's colours: the accent red (FE4066), white surfaces, a green check.
is_red() { read -r r g b < <(pixel "$1" "$2") && [ "$r" -ge 200 ] && [ "$g" -le 120 ] && [ "$b" -le 160 ]; }
is_white() { read -r r g b < <(pixel "$1" "$2") && [ "$r" -ge 245 ] && [ "$g" -ge 245 ] && [ "$b" -ge 245 ]; }
is_grey() { # a light grey: a box (F2F2F2) or a surface under the dim mask
  read -r r g b < <(pixel "$1" "$2") && [ "$r" -ge 190 ] && [ "$r" -le 244 ] &&
    [ $((r - g)) -le 6 ] && [ $((g - r)) -le 6 ] && [ $((r - b)) -le 6 ] && [ $((b - r)) -le 6 ]
}
is_green() { read -r r g b < <(pixel "$1" "$2") && [ "$g" -ge $((r + 40)) ] && [ "$g" -ge $((b + 20)) ]; }

# Where the views put things, in the window's coordinates (from its pictures).
login_view() { is_red 60 284 && is_white 60 310; }                # "Log in" button, nothing below it
main_view() { ! is_white 60 310 && ! is_red 60 284; }             # the Upload button, no "Log in"
upload_ready() { is_red 60 310; }                                 # Upload enabled: a project is chosen
project_view() { is_white 60 310 && is_white 150 250; }           # the list over the whole window
folder_open() { park_pointer; is_grey 200 72; }                   # the folder's row on top
success_box() { is_green 152 151 && is_white 60 230 && is_grey 16 340; } # check mark, box, dim mask
update_offered() { is_red 63 372; }                               # the important-update mark
update_view() { is_red 60 262 && ! is_red 63 372; }               # its Cancel button over the main view

sign_in() {
  type_into 152 168 "$email"
  type_into 152 216 "$password"
  click 152 284
}

# --- the service ---------------------------------------------------------------------------

service_pid=""
start_service() { # start_service LOGNAME [OPTION...]
  local name="$1"
  shift
  "$linux_build/tools/service-standin" --port "$service_port" "$@" > "$logs/$name.log" 2>&1 &
  service_pid=$!
  pids+=("$service_pid")
  wait_for 30 curl -fs "http://127.0.0.1:$service_port/standin/state" -o /dev/null
}
stop_service() {
  kill "$service_pid" 2>/dev/null
  wait "$service_pid" 2>/dev/null
  wait_for 30 bash -c "! ss -Hltn 'sport = :$service_port' | grep -q ."
}

# The prototype the upload made of the preview "Sample shop" in the app "Shop",
# set against the export: "<uploads> <missing> <extra> <different>" (files
# missing from the service, files it holds beyond the export and its info.xml,
# files of another size or MD5; start.html and the pages' data.js are served
# changed by the preview, so only their presence counts).
stored_against_export() {
  curl -fs "http://127.0.0.1:$service_port/standin/state" | python3 -c '
import hashlib, json, os, re, sys
root = sys.argv[1]
state = json.load(sys.stdin)
found = [p for p in state["prototypes"].get("app-shop", []) if p.get("name") == "Sample shop"]
if not found:
    print(0, -1, -1, -1)
    sys.exit()
proto = found[0]
stored = proto.get("files", {})
export = {}
for folder, _, names in os.walk(root):
    for name in names:
        path = os.path.join(folder, name)
        export[os.path.relpath(path, root).replace(os.sep, "/")] = path
missing = [n for n in export if n not in stored]
extra = [n for n in stored if n not in export and n != "info.xml"]
different = 0
for name, path in export.items():
    if name not in stored or name == "start.html" or re.fullmatch(r"files/.*/data\.js", name):
        continue
    data = open(path, "rb").read()
    if stored[name]["size"] != len(data) or stored[name]["md5"].upper() != hashlib.md5(data).hexdigest().upper():
        different += 1
print(proto.get("uploads", 0), len(missing), len(extra), different)' "$export_dir"
}
upload_stored() { [ "$(stored_against_export)" = "1 0 0 0" ]; }

# --- the install ------------------------------------------------------------------------------

reg_value() { # reg_value NAME: the value's data as reg prints it, or nothing
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $1    REG_[A-Z_]*    //p"
}
installed_version_is() { [ "$(reg_value DisplayVersion)" = "$1" ]; }
key_gone() { ! wine reg query "$uninstall_key" >/dev/null 2>&1; }
updated() { installed_version_is "$version" && installed_matches_dist; }

# ==============================================================================================
begin_part "1. install and the sign-in view"

setup="$root/build-windows/pagora-setup-$version.exe"
old_setup="$work/old/pagora-setup-$old_version.exe"
bash scripts/windows/installer.sh > "$logs/installer-build.log" 2>&1
check "installer.sh makes $setup" [ -f "$setup" ]
# The older one carries the same files; only its version says otherwise.
PAGORA_VERSION="$old_version" PAGORA_SETUP_DIR="$work/old" bash scripts/windows/installer.sh \
  >> "$logs/installer-build.log" 2>&1
check "installer.sh with PAGORA_VERSION=$old_version makes the older installer" [ -f "$old_setup" ]
[ -f "$setup" ] && [ -f "$old_setup" ] || {
  print_logs
  exit 1
}

export_dir="$work/export/Sample shop"
"$linux_build/tools/sample-export" "$export_dir" >/dev/null
export_files="$(find "$export_dir" -type f | wc -l)"
check "the service stand-in answers on port $service_port" start_service service
"$linux_build/tools/preview-server" --root "$export_dir" --port "$preview_port" > "$logs/preview.log" 2>&1 &
pids+=($!)
check "the preview stand-in serves \"Sample shop\" on port $preview_port" \
  wait_for 30 curl -fs "http://127.0.0.1:$preview_port/start.html" -o /dev/null

wine "$setup" /SILENT > "$logs/setup.out" 2>&1
rc=$?
check "the installer with /SILENT exits with 0 (it gave $rc)" [ "$rc" = 0 ]
check "it installed every file of dist into $win_install_dir and registered version $version" updated

window_up=0
if [ -f "$install_dir/pagora.exe" ]; then
  start_program
  if wait_for 120 find_window; then
    window_up=1
    pass "the installed pagora.exe shows a ${window_width}x$window_height window ($(xdotool getwindowname "$window"))"
  else
    fail "the installed pagora.exe shows no ${window_width}x$window_height window within 120 s (running: $(program_pids | wc -l) process(es))"
  fi
fi
if [ "$window_up" = 1 ]; then
  check "the window shows the sign-in view" wait_for 60 login_view
  check "picture of the sign-in view" screenshot wine-login.png
fi
end_part

# ==============================================================================================
begin_part "2. sign-in and upload in the window"

if [ "$window_up" = 1 ] && login_view; then
  sign_in
  if wait_for 120 main_view; then
    pass "after e-mail, password and \"Log in\" the main view shows"
    park_pointer
    screenshot wine-main.png || fail "picture of the main view"
    # The project box, then the folder "Web projects", then the app "Shop".
    click 152 145
    check "the project box opens the project list" wait_for 60 project_view
    click 120 72
    check "the folder \"Web projects\" opens" wait_for 60 folder_open
    click 120 112
    check "choosing \"Shop\" goes back to the main view with Upload enabled" wait_for 60 upload_ready
    click 152 305
    check "the service holds the prototype \"Sample shop\" with the export's $export_files files (and info.xml), one upload" \
      wait_for 300 upload_stored
    echo "  service against export: $(stored_against_export) (uploads, missing, extra, different)"
    park_pointer
    check "the success box shows" wait_for 120 success_box
    screenshot wine-success.png || fail "picture of the success box"
  else
    fail "the main view does not show within 120 s of signing in"
    screenshot wine-main.png
  fi
else
  fail "no sign-in view to start from"
fi

# The success box's own close button, then the window's, which ends the program.
if [ "$window_up" = 1 ]; then
  success_box && click 256 138
  click 279 21
  check "the close button ends pagora.exe" wait_for 60 program_gone
fi
for pid in $(program_pids); do kill "$pid" 2>/dev/null; done

# The installed command publishes the export's folder itself into a new prototype.
service_url="http://127.0.0.1:$service_port"
installed_answer="$(wine "$install_dir/pagora-upload.exe" --service "$service_url" --email "$email" \
  --password "$password" --team team-1 --project app-shop --dir "$(windows_path "$export_dir")" \
  --new-prototype "Installed command" 2> "$logs/installed-upload.err" | tr -d '\r' | tail -n 1)"
published_by_installed_command() {
  [[ "$installed_answer" == "key_upload_success $service_url/app/app-shop/prototype/"* ]]
}
check "the installed pagora-upload.exe --dir publishes the folder ($installed_answer)" published_by_installed_command
end_part

# ==============================================================================================
begin_part "3. update from $old_version to $version"

# The uninstaller runs on in a copy of itself: done when Wine runs nothing more.
wine "$install_dir/uninstall.exe" /S > "$logs/uninstall.out" 2>&1
timeout 300 wineserver -w
check "the uninstaller removes the install's entry" key_gone
wine "$old_setup" /SILENT > "$logs/setup-old.out" 2>&1
rc=$?
check "the older installer with /SILENT exits with 0 (it gave $rc) and registers version $old_version" \
  installed_version_is "$old_version"
# A file the update must bring back; and a fresh sign-in.
rm -f "$install_dir/LICENSE.txt"
rm -rf "$appdata/PagoraForQX"

# The current installer over HTTP; the answer stops after its first part
# until the gate file exists, so that the update view can be seen downloading.
mkdir -p "$work/www"
cp "$setup" "$work/www/"
cat > "$work/serve.py" <<'EOF'
import http.server, os, shutil, sys, time
root, port_file, started, gate = sys.argv[1:5]

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def copyfile(self, source, target):
        target.write(source.read(256 * 1024))
        target.flush()
        open(started, "w").close()
        # Well inside the program's 180 s without a byte.
        deadline = time.monotonic() + 120
        while not os.path.exists(gate) and time.monotonic() < deadline:
            time.sleep(0.1)
        shutil.copyfileobj(source, target)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
EOF
python3 "$work/serve.py" "$work/www" "$work/http.port" "$work/download.started" "$work/download.gate" \
  > "$logs/http.log" 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/http.port"
download_url="http://127.0.0.1:$(cat "$work/http.port" 2>/dev/null)/pagora-setup-$version.exe"
stop_service
check "the service stand-in offers an important update (--stars 3) at $download_url" \
  start_service service-update --stars 3 --download-url "$download_url"

window_up=0
start_program
if wait_for 120 find_window && wait_for 60 login_view; then
  window_up=1
  sign_in
  check "the older install signs in to its main view" wait_for 120 main_view
  park_pointer
  if wait_for 120 update_offered; then
    pass "the main view marks the important update"
    screenshot wine-update-offer.png
    click 63 376
    check "a click on the mark starts the download of $download_url" wait_for 120 test -f "$work/download.started"
    park_pointer
    check "the update view shows while it downloads" wait_for 60 update_view
    screenshot wine-update.png || fail "picture of the update view"
  else
    fail "the main view shows no update mark within 120 s"
    screenshot wine-update-offer.png
  fi
else
  fail "the older install's pagora.exe shows no sign-in view within 180 s"
fi
touch "$work/download.gate"

if [ "$window_up" = 1 ]; then
  check "pagora.exe ends once the installer is downloaded" wait_for 300 program_gone
  downloaded="$appdata/PagoraForQX/update/pagora-setup-$version.exe"
  check "the downloaded installer is the one served" cmp -s "$setup" "$downloaded"
  check "the installer it started brings the install to version $version with every file of dist" \
    wait_for 300 updated
fi
for pid in $(program_pids); do kill "$pid" 2>/dev/null; done
end_part

# ==============================================================================================
[ "$failures" -ne 0 ] && print_logs
echo "--- summary"
for line in "${summary[@]}"; do echo "$line"; done
if [ "$failures" -ne 0 ]; then
  echo "window-test: $failures check(s) FAILED"
  exit 1
fi
echo "window-test: all checks passed"

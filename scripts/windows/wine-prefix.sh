# Sourced by the scripts that run Windows programs under Wine: a Wine prefix
# of this run in a temporary folder, with HOME pointed there too, so that
# Wine links none of the real user's folders; removed when the script exits.
#   . scripts/windows/wine-prefix.sh      then $wine_work is the folder
# A script that needs its own clean-up at exit defines wine_cleanup_extra;
# one that must switch off more of Wine's parts names them in
# wine_dll_overrides (e.g. "winemenubuilder.exe=d").
wine_work="$(mktemp -d -t pagora-wine.XXXXXX)"
export HOME="$wine_work/home" WINEPREFIX="$wine_work/prefix" WINEARCH=win64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${wine_dll_overrides:+,$wine_dll_overrides}"
mkdir -p "$HOME"

wine_cleanup() {
  if declare -F wine_cleanup_extra >/dev/null; then wine_cleanup_extra || true; fi
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_work"
}
trap wine_cleanup EXIT

# A Linux path as Wine sees it, through its Z: drive.
windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }

# Creating the prefix prints notices about parts this machine does not need.
wineboot --init >/dev/null 2>&1

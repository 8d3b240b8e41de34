# Sourced by the Windows test scripts: one line per check, "ok:" or
# "FAILED:", and the number of failures in $failures.
failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# The files below a folder, one relative name a line, sorted.
file_list() { (cd "$1" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort); }
# The install folder ($install_dir) against the runnable folder ($dist).
installed_matches_dist() { # every file of dist with its content, the uninstaller, nothing else
  [ "$(file_list "$install_dir")" = "$( (file_list "$dist"; echo uninstall.exe) | LC_ALL=C sort)" ] || return 1
  local file
  while IFS= read -r file; do
    cmp -s "$dist/$file" "$install_dir/$file" || return 1
  done < <(file_list "$dist")
}

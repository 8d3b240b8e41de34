#!/usr/bin/env bash
# Fails when the program loads a library of the desktop stack (Qt Gui or
# Widgets, X11, XCB, Wayland, OpenGL/EGL, fonts), directly or through
# another library, and names what it found.
set -euo pipefail
program=$1
libraries=$(ldd "$program")
desktop=$(grep -E 'libQt6(Gui|Widgets|OpenGL|DBus)|libX11|libxcb|libwayland|libGL|libEGL|libOpenGL|libfontconfig|libfreetype|libxkbcommon' \
  <<<"$libraries" || true)
if [ -n "$desktop" ]; then
  echo "$(basename "$program") loads the desktop stack:"
  echo "$desktop"
  exit 1
fi
echo "$(basename "$program") loads $(grep -c '=>' <<<"$libraries") libraries, none of the desktop stack"

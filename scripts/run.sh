#!/usr/bin/env bash
# Builds the program and starts it. While the build talks to the local
# service stand-in (the default configuration), the stand-in is started with
# its demo workspace for the program's lifetime, unless something already
# listens on its port. A build configured for another service starts none.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc 2>/dev/null || echo 2)" --target pagora service-standin

api_host="$(sed -n 's/^PAGORA_API_HOST:[A-Z]*=//p' build/CMakeCache.txt)"
standin_port=""
if [[ "$api_host" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  standin_port="${BASH_REMATCH[2]}"
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

standin_pid=""
stop_standin() { [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null; true; }
trap stop_standin EXIT INT TERM

if [ -n "$standin_port" ]; then
  if listening "$standin_port"; then
    echo "Something already listens on port $standin_port; using it as the service."
  else
    ./build/tools/service-standin --port "$standin_port" &
    standin_pid=$!
    for _ in $(seq 1 100); do
      listening "$standin_port" && break
      kill -0 "$standin_pid" 2>/dev/null || { echo "the service stand-in did not start" >&2; exit 1; }
      sleep 0.1
    done
    echo "Service stand-in on port $standin_port: sign in as demo@example.com / demo-pass"
  fi
fi

./build/src/pagora

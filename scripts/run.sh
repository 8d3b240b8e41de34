#!/usr/bin/env bash
# Builds the program and starts it. While the build talks to the local
# service stand-in (the default configuration), the stand-in is started with
# its demo workspace for the program's lifetime, unless something already
# listens on its port, and a sample prototype is served on the preview port
# 32767 as Axure's "Preview" would, unless something listens there. A build
# configured for another service starts neither.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc 2>/dev/null || echo 2)" --target pagora service-standin preview-server sample-export

api_host="$(sed -n 's/^PAGORA_API_HOST:[A-Z]*=//p' build/CMakeCache.txt)"
standin_port=""
if [[ "$api_host" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  standin_port="${BASH_REMATCH[2]}"
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_listening PORT NAME: the last started helper listens, or the script ends.
wait_listening() {
  for _ in $(seq 1 100); do
    listening "$1" && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$2 did not start" >&2
  exit 1
}

pids=()
stop_helpers() {
  # A helper killed here ends with a failing status: that must not stop the loop.
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_helpers EXIT INT TERM

if [ -n "$standin_port" ]; then
  if listening "$standin_port"; then
    echo "Something already listens on port $standin_port; using it as the service."
  else
    ./build/tools/service-standin --port "$standin_port" &
    pids+=($!)
    wait_listening "$standin_port" "the service stand-in"
    echo "Service stand-in on port $standin_port: sign in as demo@example.com / demo-pass"
  fi

  preview_port=32767
  if listening "$preview_port"; then
    echo "Something already listens on port $preview_port (an Axure preview?); no sample prototype served."
  else
    sample="build/sample-prototype/Sample shop"
    [ -f "$sample/start.html" ] || ./build/tools/sample-export "$sample"
    ./build/tools/preview-server --root "$sample" --port "$preview_port" --name "Sample shop" &
    pids+=($!)
    wait_listening "$preview_port" "the sample prototype's preview server"
    echo "Sample prototype \"Sample shop\" served on port $preview_port"
  fi
fi

./build/src/pagora

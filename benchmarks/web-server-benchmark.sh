#!/usr/bin/env bash
# The preview server against nginx: the same folder of 1 KB, 64 KB and 1 MB files is served by
# Debian's nginx (one worker, as our server has one event loop; no access log; a temporary prefix;
# stopped by its pid) and by WebServerBenchmark (the preview server), each loaded with wrk on
# 127.0.0.1 for a fixed time, the two servers taking turns. Prints the best requests/s of the
# runs per size and ours / nginx's (higher is better).
#
#     benchmarks/web-server-benchmark.sh [--program build/benchmarks/WebServerBenchmark]
#         [--seconds 5] [--runs 3] [--connections 32] [--threads 2]
set -euo pipefail

program=build/benchmarks/WebServerBenchmark
seconds=5
runs=3
connections=32
threads=2
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in nginx wrk node; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program (build the WebServerBenchmark target)" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=""
host_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The served files; the folders readable by nginx's worker user
mkdir -p "$work/project/deploy" "$work/nginx/logs"
head -c 1024 /dev/urandom > "$work/project/deploy/1k.bin"
head -c 65536 /dev/urandom > "$work/project/deploy/64k.bin"
head -c 1048576 /dev/urandom > "$work/project/deploy/1m.bin"
chmod -R a+rX "$work"

# A free port, found by the kernel
free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

# nginx as the preview server answers: the same two headers, files from disk, one worker
nginx_port=$(free_port)
user_line=""
if [ "$(id -u)" = 0 ]; then user_line="user root;"; fi
cat > "$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/project/deploy;
    add_header Cross-Origin-Opener-Policy same-origin;
    add_header Cross-Origin-Embedder-Policy require-corp;
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
for _ in $(seq 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
nginx_pid=$(cat "$work/nginx/nginx.pid")

# Our server; it ends when its standard input closes
coproc HOST { exec "$program" "$work/project"; }
host_pid=$HOST_PID
ours_port=""
while read -r word value <&"${HOST[0]}"; do
  if [ "$word" = port ]; then ours_port=$value; break; fi
done
[ -n "$ours_port" ] || { echo "the host did not start" >&2; exit 1; }

requests() {
  wrk -t"$threads" -c"$connections" -d"${seconds}s" "http://127.0.0.1:$1/$2" | awk '/^Requests\/sec:/ { print $2 }'
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 > b + 0) ? a : b }'; }

printf '%-6s %14s %14s %8s\n' size nginx ours ratio
for file in 1k.bin 64k.bin 1m.bin; do
  theirs=0
  ours=0
  for _ in $(seq "$runs"); do
    theirs=$(best "$theirs" "$(requests "$nginx_port" "$file")")
    ours=$(best "$ours" "$(requests "$ours_port" "$file")")
  done
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  printf '%-6s %14s %14s %8s\n' "${file%.bin}" "$theirs" "$ours" "$ratio"
done

#!/usr/bin/env bash
# The whole deployment of docs/DEPLOY.md on one machine, without systemd:
# PostgreSQL, two talvex-directory instances (run-instance.sh, as the
# systemd unit starts them), haproxy with haproxy.cfg, and optionally
# Icecast with icecast.xml.in and the demo clips published into it.
# Everything listens on loopback only; PostgreSQL on a unix socket in DIR.
#   stack.sh up DIR [--icecast AUDIO_DIR] [--catalogue FILE]
#   stack.sh down DIR
# `up` writes DIR/stack.env (BALANCER_URL, INSTANCE_1/2, TALVEX_DB,
# ICECAST_URL, API_KEY_FILE and the process ids) for the caller to source.
# As root, PostgreSQL and Icecast run as the unprivileged user nobody
# (initdb and icecast2 refuse root). The programs are found on PATH unless
# TALVEX_DIRECTORY_BIN names talvex-directory.
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin  # haproxy, for users whose PATH lacks them
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() { echo "stack: $*" >&2; exit 1; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
pg_bin() { ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1; }
# Runs a command as the unprivileged owner of the database and Icecast files.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid="$(id -gn nobody 2>/dev/null || echo nogroup)" --clear-groups -- "$@"
  else
    "$@"
  fi
}
give_to_owner() {
  if [ "$(id -u)" -eq 0 ]; then chown "nobody:$(id -gn nobody 2>/dev/null || echo nogroup)" "$@"; fi
}
# Waits up to $2 tenths of a second for the URL $1 to answer 200.
wait_http() {
  local i
  for i in $(seq 1 "$2"); do
    curl -fsS -o /dev/null --max-time 1 "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

up() {
  local dir=$1; shift
  local audio="" catalogue="$root/data/demo/catalogue.json"
  while [ $# -gt 0 ]; do
    case $1 in
      --icecast) audio=$(cd "$2" && pwd); shift 2 ;;
      --catalogue) catalogue=$2; shift 2 ;;
      *) fail "unknown option $1" ;;
    esac
  done
  local bin=${TALVEX_DIRECTORY_BIN:-$(command -v talvex-directory || true)}
  [ -x "$bin" ] || fail "talvex-directory not found (set TALVEX_DIRECTORY_BIN)"
  local pgbin; pgbin=$(pg_bin)
  [ -n "$pgbin" ] || fail "PostgreSQL is not installed (tools/install-deps.sh)"
  command -v haproxy >/dev/null || fail "haproxy is not installed (tools/install-deps.sh)"

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 711 "$dir"
  mkdir -p "$dir/secrets" "$dir/pids" "$dir/logs" "$dir/pg/data" "$dir/pg/socket"
  chmod 700 "$dir/secrets"
  (umask 077; secret >"$dir/secrets/api-key")
  give_to_owner "$dir/pg/data" "$dir/pg/socket"
  # The database trusts whoever reaches its socket: only its owner (and
  # root) may.
  chmod 700 "$dir/pg/data" "$dir/pg/socket"
  local env=$dir/stack.env
  : >"$env"

  # PostgreSQL: a cluster of its own, reached through its socket folder only.
  as_owner "$pgbin/initdb" -D "$dir/pg/data" -U talvex -E UTF8 --locale=C.UTF-8 --auth=trust --no-sync >/dev/null
  as_owner "$pgbin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/socket/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/pg/socket' -c max_connections=100" start >/dev/null
  echo "PG_DATA=$dir/pg/data" >>"$env"
  "$pgbin/createdb" -h "$dir/pg/socket" -U talvex -E UTF8 -T template0 talvex
  local db="postgresql://talvex@/talvex?host=$dir/pg/socket"
  echo "TALVEX_DB='$db'" >>"$env"
  "$bin" --db "$db" --import "$catalogue" >/dev/null

  # Icecast, with the clips published by both instances (one holds them).
  local icecast_url=""
  if [ -n "$audio" ]; then
    command -v icecast2 >/dev/null || fail "icecast2 is not installed (tools/install-deps.sh)"
    local iport; iport=$(free_port)
    mkdir -p "$dir/icecast/log"
    (umask 077; secret >"$dir/secrets/icecast-source")
    (umask 077
     sed -e "s|@PORT@|$iport|" -e "s|@BIND@|127.0.0.1|" -e "s|@HOSTNAME@|127.0.0.1|" -e "s|@LOGDIR@|$dir/icecast/log|" \
         -e "s|@SOURCE_PASSWORD@|$(cat "$dir/secrets/icecast-source")|" -e "s|@ADMIN_PASSWORD@|$(secret)|" \
         "$here/icecast.xml.in" >"$dir/icecast/icecast.xml")
    give_to_owner "$dir/icecast" "$dir/icecast/log" "$dir/icecast/icecast.xml"
    # A simple command, not the as_owner function: a function run in the
    # background is a subshell, and its pid would not be Icecast's.
    local owner=()
    if [ "$(id -u)" -eq 0 ]; then
      owner=(setpriv --reuid=nobody --regid="$(id -gn nobody 2>/dev/null || echo nogroup)" --clear-groups --)
    fi
    "${owner[@]}" icecast2 -c "$dir/icecast/icecast.xml" >"$dir/logs/icecast.out" 2>&1 &
    echo $! >"$dir/pids/icecast"
    icecast_url=http://127.0.0.1:$iport
    wait_http "$icecast_url/status-json.xsl" 100 || fail "Icecast did not start: $(cat "$dir/logs/icecast.out")"
    echo "ICECAST_URL=$icecast_url" >>"$env"
  fi

  # Two instances, as talvex-directory@.service starts them.
  local balancer_port; balancer_port=$(free_port)
  local i port
  for i in 1 2; do
    port=$(free_port)
    (
      export TALVEX_DB=$db TALVEX_API_KEY_FILE=$dir/secrets/api-key TALVEX_DIRECTORY_BIN=$bin
      export TALVEX_PUBLIC_URL=http://127.0.0.1:$balancer_port
      [ -n "${TALVEX_LOCAL_RADIUS_KM:-}" ] && export TALVEX_LOCAL_RADIUS_KM
      if [ -n "$audio" ]; then
        export TALVEX_ICECAST_URL=$icecast_url TALVEX_AUDIO_DIR=$audio
        export TALVEX_ICECAST_PASSWORD_FILE=$dir/secrets/icecast-source
      fi
      exec "$here/run-instance.sh" "$port"
    ) >"$dir/logs/instance$i.out" 2>&1 &
    echo $! >"$dir/pids/instance$i"
    echo "INSTANCE_$i=127.0.0.1:$port" >>"$env"
    echo "INSTANCE_${i}_PID=$!" >>"$env"
    wait_http "http://127.0.0.1:$port/healthz" 100 || fail "instance $i did not start: $(cat "$dir/logs/instance$i.out")"
  done

  # haproxy with the same file as on a real balancer.
  (
    set -a; source "$env"; set +a
    export TALVEX_BALANCER_BIND=127.0.0.1:$balancer_port TALVEX_INSTANCE_1=$INSTANCE_1 TALVEX_INSTANCE_2=$INSTANCE_2
    haproxy -c -q -f "$here/haproxy.cfg" || exit 1
    exec haproxy -db -f "$here/haproxy.cfg"
  ) >"$dir/logs/haproxy.out" 2>&1 &
  echo $! >"$dir/pids/haproxy"
  echo "BALANCER_URL=http://127.0.0.1:$balancer_port" >>"$env"
  echo "BALANCER_PID=$!" >>"$env"
  echo "API_KEY_FILE=$dir/secrets/api-key" >>"$env"
  wait_http "http://127.0.0.1:$balancer_port/healthz" 100 || fail "haproxy did not start: $(cat "$dir/logs/haproxy.out")"
  # Both instances pass their health checks before anyone relies on them.
  sleep 1.2
}

down() {
  local dir=$1 f pid
  [ -d "$dir" ] || return 0
  for f in "$dir"/pids/*; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
  done
  for f in "$dir"/pids/*; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  local pgbin; pgbin=$(pg_bin)
  if [ -f "$dir/pg/data/postmaster.pid" ] && [ -n "$pgbin" ]; then
    as_owner "$pgbin/pg_ctl" -D "$dir/pg/data" -m fast -w -t 20 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case ${1:-} in
  up) shift; [ $# -ge 1 ] || fail "usage: stack.sh up DIR [--icecast AUDIO_DIR] [--catalogue FILE]"; up "$@" ;;
  down) shift; [ $# -eq 1 ] || fail "usage: stack.sh down DIR"; down "$1" ;;
  *) fail "usage: stack.sh up|down DIR ..." ;;
esac

#!/usr/bin/env bash
# Starts one talvex-directory instance from the environment, the same way
# under systemd (talvex-directory@.service, with /etc/talvex-directory/instances.env)
# and in stack.sh (one machine, no systemd).
#   run-instance.sh PORT
# Environment:
#   TALVEX_DB                     postgresql://user@host/db (or an SQLite file)
#   TALVEX_API_KEY_FILE           file holding the API key (or TALVEX_API_KEY)
#   TALVEX_LISTEN_HOST            address to listen on (default 127.0.0.1)
#   TALVEX_PUBLIC_URL             URL the clients reach the balancer at (optional)
#   TALVEX_ICECAST_URL            Icecast server the feed URLs point at (optional)
#   TALVEX_ICECAST_PASSWORD_FILE  set on the instances that publish the clips
#   TALVEX_LOCAL_RADIUS_KM        how far "local" reaches (optional; 0: anywhere)
#   TALVEX_AUDIO_DIR              the clips feed-<id>.mp3 (with the above)
#   TALVEX_DIRECTORY_BIN          the program (default: talvex-directory on PATH)
# Behind the balancer every request comes from its address: the per-address
# caps would treat all clients as one, so they are off here (the balancer
# limits clients instead) and the rate buckets, which are per instance
# anyway, are off too.
set -euo pipefail
port=${1:?usage: run-instance.sh PORT}
bin=${TALVEX_DIRECTORY_BIN:-talvex-directory}
: "${TALVEX_DB:?TALVEX_DB is not set}"
if [ -n "${TALVEX_API_KEY_FILE:-}" ]; then
  TALVEX_API_KEY=$(head -n1 "$TALVEX_API_KEY_FILE")
fi
: "${TALVEX_API_KEY:?no API key: set TALVEX_API_KEY_FILE}"
export TALVEX_API_KEY

args=(--listen "${TALVEX_LISTEN_HOST:-127.0.0.1}:$port" --db "$TALVEX_DB"
      --rate-limit 0 --max-connections-per-client 0)
[ -n "${TALVEX_PUBLIC_URL:-}" ] && args+=(--public-url "$TALVEX_PUBLIC_URL")
[ -n "${TALVEX_AUDIO_DIR:-}" ] && args+=(--audio-dir "$TALVEX_AUDIO_DIR")
[ -n "${TALVEX_LOCAL_RADIUS_KM:-}" ] && args+=(--local-radius "$TALVEX_LOCAL_RADIUS_KM")
if [ -n "${TALVEX_ICECAST_URL:-}" ]; then
  args+=(--icecast "$TALVEX_ICECAST_URL")
  [ -n "${TALVEX_ICECAST_PASSWORD_FILE:-}" ] && args+=(--icecast-source-password-file "$TALVEX_ICECAST_PASSWORD_FILE")
fi
exec "$bin" "${args[@]}"

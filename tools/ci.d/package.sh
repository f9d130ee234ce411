#!/usr/bin/env bash
# The Debian package as a user meets it: the desktop entry, AppStream data and
# catalogue schema pass their validators, the version is the same everywhere
# it is written, cpack makes talvex_<version>_<arch>.deb from the tested build,
# lintian finds nothing but the warnings listed below, and apt installs the
# package on this machine, where both programs answer from /usr/bin and the
# server finds its installed demo catalogue. A talvex that was not installed
# before is removed again at the end.
#   TALVEX_BUILD_DIR: the build to package (default build); it is not rebuilt
#   beyond what its install rules need.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(readlink -f "${TALVEX_BUILD_DIR:-build}")

fail() { echo "package: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli lintian dpkg-shlibdeps cpack apt-get systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tools/install-deps.sh)"
done
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || fail "python3-jsonschema is missing (run tools/install-deps.sh)"
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

start=$SECONDS
work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own user
installed_before=$(dpkg-query -W -f='${Status}' talvex 2>/dev/null | grep -c 'install ok installed' || true)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ "$installed_before" = 0 ] && dpkg-query -W -f='${Status}' talvex 2>/dev/null | grep -q 'install ok installed'; then
    $SUDO dpkg --purge talvex >/dev/null || echo "package: could not remove the test install of talvex" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# One reverse-DNS id names the desktop file, the AppStream component and the
# icon (and the app reports it over D-Bus and MPRIS): no override needed.
desktop-file-validate data/desktop/org.example.Talvex.desktop
appstreamcli validate --no-net data/desktop/org.example.Talvex.metainfo.xml
/usr/bin/python3 - data/catalogue.schema.json data/demo/catalogue.json <<'PY'
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2], encoding="utf-8")))
PY

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
changelog_version=$(sed -n '1s/^talvex (\([^)]*\)).*/\1/p' packaging/changelog)
release_version=$(grep -o '<release version="[^"]*"' data/desktop/org.example.Talvex.metainfo.xml | head -n 1 | cut -d'"' -f2)
for v in "$changelog_version" "$release_version"; do
  [ "$v" = "$version" ] || fail "version $version of the build, but $changelog_version in packaging/changelog and $release_version in the metainfo's first release"
done

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/talvex_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log" >&2; fail "cpack made no talvex_${version}_*.deb"; }
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Depends

# Left on purpose: maintscript-calls-ldconfig. CPack adds an ldconfig call to
# postinst/postrm for any shared object under /usr/lib; the web view module in
# /usr/lib/talvex is loaded by path, so the call is needless but harmless.
lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb"

$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install $deb failed"; }
got=$(/usr/bin/talvex --version)
[ "$got" = "Talvex $version" ] || fail "/usr/bin/talvex --version said: $got"
got=$(/usr/bin/talvex-directory --version)
[ "$got" = "talvex-directory $version" ] || fail "/usr/bin/talvex-directory --version said: $got"

# The installed server serves its own demo catalogue (found beside the
# program, not in a source tree) on a free loopback port.
TALVEX_API_KEY=package-check timeout 20 /usr/bin/talvex-directory --db "$work/demo.db" --demo \
  --listen 127.0.0.1:0 --audio-dir /usr/share/talvex/demo/audio >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "imported [0-9]* countries and [0-9]* feeds from /usr/share/talvex/demo/catalogue.json" "$work/server.log" \
  || { cat "$work/server.log" >&2; fail "the installed server did not import its demo catalogue"; }
grep -q "listening on" "$work/server.log" || { cat "$work/server.log" >&2; fail "the installed server did not listen"; }

kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=
# Without its audio the demo would list feeds that cannot play: refused.
mkdir "$work/no-audio"
if TALVEX_API_KEY=package-check timeout 20 /usr/bin/talvex-directory --db "$work/demo.db" --demo \
     --listen 127.0.0.1:0 --audio-dir "$work/no-audio" >"$work/no-audio.log" 2>&1; then
  fail "the installed server started --demo without audio"
fi
grep -q "needs the demo feeds' audio" "$work/no-audio.log" || { cat "$work/no-audio.log" >&2; fail "no word on the missing demo audio"; }

# Settings > Privacy Policy from the installed app: no crash, a painted page.
bash tools/lib/installed-web-page.sh "$work"

cat >"$work/one.json" <<'JSON'
{ "countries": [ { "name": "Testland", "states": [ { "name": "North", "counties": [ { "name": "Lake",
  "feeds": [ { "title": "Lake Fire", "type": "Fire", "latitude": 1, "longitude": 2 } ] } ] } ] } ] }
JSON
got=$(/usr/bin/talvex-directory --db "$work/one.db" --import "$work/one.json")
[ "$got" = "talvex-directory: imported 1 country and 1 feed from $work/one.json" ] || fail "import said: $got"

# The server's unit as installed: systemd-analyze (package systemd) checks it.
unit=$(dpkg -L talvex | grep '/talvex-directory\.service$') || fail "the package installs no talvex-directory.service"
systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit failed"
echo "package: OK in $((SECONDS - start)) s"

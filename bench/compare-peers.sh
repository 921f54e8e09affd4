#!/usr/bin/env bash
# Our player beside mpv --no-video, gst-play-1.0, Goodvibes and qmmp on the local Icecast demo mount,
# through a PulseAudio server of this run with one null sink per player: time to the first audible
# sample, CPU per minute playing, peak RSS, idle CPU and RSS, gaps at the sink, audio back after a
# server restart. Prints the table with our player's ratio to each peer (bench/RESULTS.md).
#
#   bench/compare-peers.sh [BUILD_DIR]
# Environment: ROUNDS (5), PLAY_SECONDS (60), IDLE_SECONDS (60), PLAYERS (all five, by name:
# tundrel mpv gst-play goodvibes qmmp, and tundrel-base), PHASES (idle startup first play drop restart,
# and fresh), RESTART (0: no Icecast of its own, no restart figure), KEEP (1: keep the work folder with
# the logs and results.json), BASE (another build folder, played as tundrel-base: before and after).
# Starts the local stations on 8420 when they are not on air (and stops them again only then); needs
# the build's station-list port free.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
player=$build/bin/TUNDRELlite
base_player=""
if [ -n "${BASE:-}" ]; then
    base_player=$(cd "$BASE" && pwd)/bin/TUNDRELlite
    [ -x "$base_player" ] || { echo "no TUNDRELlite in $BASE/bin" >&2; exit 1; }
fi
url=http://127.0.0.1:8420/demo.mp3
if [ ! -x "$player" ] || [ ! -f "$build/bin/libfmodex.so" ]; then
    echo "build TUNDRELlite and fmodex in $build first" >&2
    exit 1
fi
for tool in pulseaudio parec Xvfb xdotool python3 curl mpv gst-play-1.0 goodvibes goodvibes-client qmmp \
    dbus-daemon; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done
server_url=$(sed -n 's/^TUNDREL_SERVER_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
server_port=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$server_url")
[ -n "$server_port" ] || { echo "the build's station-list URL is not local: $server_url" >&2; exit 1; }

work=$(mktemp -d /tmp/tundrel-peers.XXXXXX)
chmod 755 "$work"
pids=()
started=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    TUNDREL_STATE_DIR=$work/icecast "$root/server/local-stations" stop >/dev/null 2>&1 || true
    [ -z "$started" ] || "$root/server/local-stations" stop --token peers >/dev/null 2>&1 || true
    if [ "${KEEP:-0}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

if ! curl -s -f --max-time 3 -o /dev/null -r 0-1 "$url"; then
    "$root/server/local-stations" start --token peers >/dev/null
    started=yes
fi

# The sound server: a user daemon in a runtime folder of its own, no default script, no D-Bus; as root
# it warns but runs. Every client finds it through PULSE_SERVER and its sink through PULSE_SINK.
players=${PLAYERS:-tundrel mpv gst-play goodvibes qmmp}
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$XDG_RUNTIME_DIR" "$work/pulse-home"
chmod 700 "$XDG_RUNTIME_DIR"
loads=(--load=module-native-protocol-unix)
for name in $players; do loads+=("--load=module-null-sink sink_name=$name rate=44100 channels=2"); done
HOME=$work/pulse-home pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit "${loads[@]}" >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$work/pulseaudio.log" >&2; exit 1; }

# Our player's station list: the demo mounts, in the picker's order (sorted by name); the drop
# figure's mount is behind a relay of this run, the restart figure's on an Icecast of this run.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
relay_port=$(free_port)
restart_port=""
if [ "${RESTART:-1}" = 1 ]; then restart_port=$(free_port); fi
stations='[["(Demo) Tundrel Mono","http://127.0.0.1:8420/demo-mono.mp3"]'
stations+=",[\"(Demo) Tundrel Relay\",\"http://127.0.0.1:$relay_port/demo.mp3\"]"
[ -z "$restart_port" ] || stations+=",[\"(Demo) Tundrel Restart\",\"http://127.0.0.1:$restart_port/demo.mp3\"]"
stations+=',["(Demo) Tundrel Tones","http://127.0.0.1:8420/demo.mp3"],["(Demo) Tundrel Voices","http://127.0.0.1:8420/demo.ogg"]]'
mkdir -p "$work/www"
python3 -c 'import json,sys; sys.stdout.buffer.write(b"".join(f"{n},{u}\r\n".encode() for n,u in json.loads(sys.argv[1])))' \
    "$stations" >"$work/www/radiolist07.pzt"
printf '%s\r\n' "$("$root/server/project-version")" >"$work/www/lastlite.pzt"
"$root/server/station-server" --root "$work/www" --port "$server_port" >"$work/station-server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/station-server.log" && break; sleep 0.1; done
grep -q ready "$work/station-server.log" || { cat "$work/station-server.log" >&2; exit 1; }
if [ -n "$restart_port" ]; then
    TUNDREL_ICECAST_PORT=$restart_port TUNDREL_STATE_DIR=$work/icecast "$root/server/local-stations" start \
        >/dev/null
fi

echo "mount: $url   $(date -u +%Y-%m-%dT%H:%MZ)   $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# A BASE build made for another port reads its station list from this run's server too.
TUNDREL_SERVER_URL=$server_url BENCH_WORK=$work BENCH_ROOT=$root BENCH_PLAYER=$player BENCH_BASE_PLAYER=$base_player BENCH_URL=$url \
    BENCH_STATIONS=$stations BENCH_RESTART_PORT=$restart_port BENCH_RELAY_PORT=$relay_port PLAYERS=$players \
    python3 "$root/bench/peers.py"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

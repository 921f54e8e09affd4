#!/usr/bin/env python3
"""fmodex.dll under Wine against real Icecast stations (server/local-stations): a private set of them
on a free port with a state folder of its own, because one case restarts the server, which must
never touch stations that others listen to. Each demo song has its own tone, so a capture tells which
song is heard. Usage: engine_stations_check.py WINE_RUN ENGINE_DRIVE WORK"""
import csv
import json
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from engine_wine import drive, rms_db, samples_of, seconds_of, strongest_tone  # noqa: E402

WINE_RUN, DRIVE, WORK = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
STATIONS = os.path.join(os.path.dirname(__file__), "..", "..", "server", "local-stations")
MOUNT = "demo.mp3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    os.makedirs(WORK, exist_ok=True)
    state = os.path.join(WORK, "state")
    os.makedirs(state, exist_ok=True)
    os.chmod(state, 0o755)  # Icecast, run by root, drops to its own user and writes logs here
    port = free_port()
    env = dict(os.environ, TUNDREL_STATE_DIR=state, TUNDREL_ICECAST_PORT=str(port))

    def stations(command):
        return subprocess.run([STATIONS, command], env=env, capture_output=True, text=True, timeout=90)

    started = stations("start")
    if started.returncode != 0:
        print(started.stdout, started.stderr)
        return 1
    failures = []

    def check(name, ok, detail):
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}", flush=True)
        if not ok:
            failures.append(name)

    def listeners():
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status-json.xsl", timeout=3) as answer:
            sources = json.load(answer)["icestats"].get("source", [])
        sources = sources if isinstance(sources, list) else [sources]
        return sum(s.get("listeners", 0) for s in sources if s.get("listenurl", "").endswith("/" + MOUNT))

    try:
        url = f"http://127.0.0.1:{port}/{MOUNT}"
        songs_dir = os.path.realpath(os.path.join(state, "local-stations", "songs"))
        with open(os.path.join(songs_dir, "songs.tsv")) as f:
            songs = [row for row in csv.DictReader(f, delimiter="\t") if row["mount"] == MOUNT]
        tones = {f"{s['artist']}|{s['title']}": float(s["hertz"].split("+")[0]) for s in songs}

        # Titles change when their songs are heard: at each change the capture's tone before it is the
        # old song's, after it the new one's. The position printed with each change places it in the
        # capture (both count the audio played).
        capture = os.path.join(WORK, "titles.raw")
        if os.path.exists(capture):
            os.remove(capture)
        r = drive(WINE_RUN, DRIVE, url, 16, capture)
        samples = samples_of(capture)
        changes = r["tags"]
        heard = []
        for (old, _, _), (new, _, at_ms) in zip(changes, changes[1:]):
            at = at_ms / 1000
            if at < 1.0 or (at + 1.0) * 44100 * 2 > len(samples):
                continue
            before = strongest_tone(samples, at - 0.9, 0.6, tones)
            after = strongest_tone(samples, at + 0.3, 0.6, tones)
            heard.append((old, before, new, after))
        level, seconds = rms_db(capture)
        ok = r.get("open") == 0 and len(changes) >= 2 and heard and \
            all(before == old and after == new for old, before, new, after in heard)
        check("Icecast, titles change when their songs are heard", ok,
              f"{len(changes)} titles in {seconds:.1f} s at {level if level is None else round(level, 1)} dB;"
              f" at each change (title, tone heard) before and after: {heard}")

        # A restarted server (the mount gone, then back with its source) is heard again.
        capture = os.path.join(WORK, "restart.raw")
        if os.path.exists(capture):
            os.remove(capture)
        restart = {}

        def restart_when_playing():
            deadline = time.monotonic() + 10
            while seconds_of(capture) < 1.5 and time.monotonic() < deadline:
                time.sleep(0.1)  # polling the capture
            stopped = stations("stop")
            restart["stopped_at"] = seconds_of(capture)
            again = stations("start")
            restart["ok"] = stopped.returncode == 0 and again.returncode == 0
            restart["back_at"] = time.monotonic()
            restart["audio_at_back"] = seconds_of(capture)

        worker = threading.Thread(target=restart_when_playing)
        worker.start()
        r = drive(WINE_RUN, DRIVE, url, 16, capture)
        worker.join()
        resumed = seconds_of(capture) - restart.get("audio_at_back", 0)
        level = rms_db(capture, skip_seconds=max(0.0, seconds_of(capture) - 1.0))[0]
        check("Icecast, a restarted server is heard again", r.get("open") == 0 and restart.get("ok") and
              resumed > 1.0 and level is not None and level > 60,
              f"restart {'done' if restart.get('ok') else 'FAILED'}; {restart.get('stopped_at', 0):.1f} s of audio"
              f" before it, {resumed:.1f} s after it was back, last second at "
              f"{level if level is None else round(level, 1)} dB")

        # Stop ends the audio and closes the connection: Icecast counts no listener while the driver,
        # stopped, still runs.
        capture = os.path.join(WORK, "stop.raw")
        if os.path.exists(capture):
            os.remove(capture)

        def after_stop():
            deadline = time.monotonic() + 1.0
            while listeners() != 0 and time.monotonic() < deadline:
                time.sleep(0.05)  # polling Icecast's count
            return listeners(), seconds_of(capture)

        r = drive(WINE_RUN, DRIVE, url, 2, capture, linger=1.5, on_stop=after_stop)
        left, at_stop = r.get("on_stop", (None, 0))
        at_exit = seconds_of(capture)
        check("Icecast, stop ends the audio and closes the connection",
              left == 0 and at_stop > 0.5 and at_exit - at_stop < 0.05,
              f"{left} listeners after the stop, {at_stop:.2f} s of audio at the stop, {at_exit:.2f} s at the exit")
    finally:
        stations("stop")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

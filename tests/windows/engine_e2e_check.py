#!/usr/bin/env python3
"""fmodex.dll under Wine against the engine's stream server (tests/e2e/fixtures/stream_server.py):
engine_drive.exe calls the entry points by name, the audio goes to a capture file, and each case
checks the open's result and time, the titles seen, and the capture. Usage:
engine_e2e_check.py WINE_RUN ENGINE_DRIVE WORK"""
import array
import math
import os
import subprocess
import sys
import time

WINE_RUN, DRIVE, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
SERVER = os.path.join(os.path.dirname(__file__), "..", "e2e", "fixtures", "stream_server.py")
OPEN_BOUND_MS = 11000


def drive(url, seconds, capture, volume=None):
    env = dict(os.environ, TUNDREL_AUDIO_OUT="file:Z:" + capture if capture else "null")
    args = [WINE_RUN, DRIVE, url, str(seconds)] + ([str(volume)] if volume is not None else [])
    out = subprocess.run(args, capture_output=True, text=True, timeout=120, env=env).stdout
    result = {"tags": []}
    for line in out.splitlines():
        word, rest = line.split(" ", 1)
        if word == "open":
            code, ms = rest.split()
            result["open"], result["open_ms"] = int(code), int(ms)
        elif word == "tags":
            text, ms = rest.rsplit(" ", 1)
            result["tags"].append((text, int(ms)))
        elif word == "stop":
            code, ms = rest.split()
            result["stop"], result["stop_ms"] = int(code), int(ms)
    return result


def rms_db(path, skip_seconds=0.5):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    samples = samples[int(skip_seconds * 44100 * 2):]
    if not samples:
        return None, 0
    mean = sum(s * s for s in samples) / len(samples)
    return 10 * math.log10(max(mean, 1e-9)), len(samples) / 2 / 44100


def main():
    os.makedirs(WORK, exist_ok=True)
    wav, mp3 = os.path.join(WORK, "tone.wav"), os.path.join(WORK, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "6", "sine", "440", "vol", "0.5"], check=True)
    subprocess.run(["lame", "--silent", "-b", "128", wav, mp3], check=True)
    server = subprocess.Popen([sys.executable, SERVER, "--mp3", mp3], stdout=subprocess.PIPE, text=True)
    failures = []
    try:
        port = int(server.stdout.readline().split()[1])
        base = f"http://127.0.0.1:{port}"

        def check(name, ok, detail):
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}")
            if not ok:
                failures.append(name)

        # Bad opens fail, each within the open limit.
        for name, path in [("404", "/status/404"), ("503", "/status/503"), ("HTML page", "/page.html"),
                           ("random bytes", "/noise"), ("never answers", "/stall"),
                           ("headers then nothing", "/stall-body"), ("endless headers", "/endless-headers"),
                           ("drip", "/stream.mp3?rate=20")]:
            r = drive(base + path, 0.5, None)
            check(f"bad open, {name}", r.get("open", 0) != 0 and r["open_ms"] < OPEN_BOUND_MS,
                  f"result {r.get('open')} in {r.get('open_ms')} ms")
        r = drive("http://127.0.0.1:1/x", 0.5, None)
        check("bad open, refused port", r.get("open", 0) != 0 and r["open_ms"] < OPEN_BOUND_MS,
              f"result {r.get('open')} in {r.get('open_ms')} ms")

        # Titles and the stations that play.
        cases = [
            ("ICY UTF-8", "/stream.mp3?titles=Caf%C3%A9%20-%20%C3%9Cber", "Café|Über"),
            ("ICY Latin-1", "/stream.mp3?titles=Caf%C3%A9%20-%20%C3%9Cber&enc=latin1", "Café|Über"),
            ("ICY 200 OK", "/stream.mp3?status=icy&titles=Old%20-%20Server", "Old|Server"),
            ("pls playlist", "/list.pls", None),
            ("m3u playlist", "/list.m3u", None),
            ("2 MB ID3 title", "/stream.mp3?id3title=2000000", "|" + "x" * 300),
            ("garbage between frames", "/stream.mp3?garbage=300&titles=G%20-%20g", "G|g"),
        ]
        for name, path, title in cases:
            capture = os.path.join(WORK, "capture.raw")
            if os.path.exists(capture):
                os.remove(capture)
            r = drive(base + path, 2, capture)
            level, seconds = rms_db(capture) if os.path.exists(capture) else (None, 0)
            seen = [t for t, _ in r["tags"]]
            ok = r.get("open") == 0 and r["open_ms"] < OPEN_BOUND_MS and level is not None and level > 60 and \
                (title is None or title in seen) and r.get("stop") == 0 and r["stop_ms"] < 1000
            check(name, ok, f"open {r.get('open')} in {r.get('open_ms')} ms, {seconds:.1f} s of audio at "
                  f"{level if level is None else round(level, 1)} dB, titles {seen[:3]}, stop {r.get('stop_ms')} ms")

        # A title changes when its audio plays: 2 s of audio per title, after a 1 s burst.
        r = drive(base + "/stream.mp3?titles=A%20-%201|B%20-%202&every=2&id=timing", 4, None)
        changes = r["tags"]
        ok = len(changes) >= 2 and changes[0][0] == "A|1" and changes[1][0] == "B|2" and 700 <= changes[1][1] <= 1800
        check("title follows the audio", ok, f"changes {changes}")

        # A quarter volume is 12 dB quieter.
        levels = []
        for volume in (1.0, 0.25):
            capture = os.path.join(WORK, f"volume{volume}.raw")
            if os.path.exists(capture):
                os.remove(capture)
            drive(base + "/stream.mp3", 2, capture, volume)
            levels.append(rms_db(capture)[0])
        check("quarter volume", abs(levels[0] - levels[1] - 12.04) < 0.5, f"{levels[0]:.2f} dB vs {levels[1]:.2f} dB")

        # A dropped stream comes back: cut after 1 s of audio, played for 4 s.
        capture = os.path.join(WORK, "drop.raw")
        if os.path.exists(capture):
            os.remove(capture)
        r = drive(base + "/stream.mp3?cut=1&id=drop1", 4, capture)
        count = subprocess.run(["curl", "-s", base + "/count?id=drop1"], capture_output=True, text=True).stdout.strip()
        seconds = rms_db(capture, 0)[1]
        check("dropped stream comes back", count not in ("", "0", "1") and seconds > 2.5,
              f"{count} connections, {seconds:.1f} s of audio in 4 s")

        # A 4xx answer to a reconnect gives up.
        r = drive(base + "/stream.mp3?cut=1&after=403&id=gone1", 4, None)
        count = subprocess.run(["curl", "-s", base + "/count?id=gone1"], capture_output=True, text=True).stdout.strip()
        check("reconnect gives up on 403", count == "2", f"{count} connections")

        # Stop closes the connection.
        drive(base + "/stream.mp3?id=stop1", 1, None)
        deadline = time.monotonic() + 5
        left = None
        while time.monotonic() < deadline:
            left = subprocess.run(["curl", "-s", base + "/open?id=stop1"], capture_output=True, text=True).stdout.strip()
            if left == "0":
                break
            time.sleep(0.1)  # polling the server's count
        check("stop closes the connection", left == "0", f"{left} open")
    finally:
        server.terminate()
        server.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

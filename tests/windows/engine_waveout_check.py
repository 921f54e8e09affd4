#!/usr/bin/env python3
"""fmodex.dll's device output under Wine: waveOut through Wine's PulseAudio driver into a PulseAudio
server of the test's own (a null sink, its monitor recorded with parec), so the device path is heard
and measured: the tone the station sends, at the level the file output gives it.
Usage: engine_waveout_check.py WINE_RUN ENGINE_DRIVE WORK"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from engine_wine import drive, samples_of, seconds_of, strongest_tone, RATE  # noqa: E402
import math  # noqa: E402

WINE_RUN, DRIVE, WORK = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
SERVER = os.path.join(os.path.dirname(__file__), "..", "e2e", "fixtures", "stream_server.py")


def level_db(samples, start_s, length_s):
    part = samples[int(start_s * RATE) * 2:int((start_s + length_s) * RATE) * 2]
    return 10 * math.log10(max(sum(s * s for s in part) / max(len(part), 1), 1e-9))


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)  # polling a file the other process writes
    return True


def main():
    os.makedirs(WORK, exist_ok=True)
    wav, mp3 = os.path.join(WORK, "tone.wav"), os.path.join(WORK, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "6", "sine", "440", "vol", "0.5"], check=True)
    subprocess.run(["lame", "--silent", "-b", "128", wav, mp3], check=True)
    run, home = os.path.join(WORK, "run"), os.path.join(WORK, "home")
    for folder in (run, home):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    socket_path, sink = os.path.join(run, "native"), os.path.join(WORK, "sink.pcm")
    for path in (socket_path, sink):
        if os.path.exists(path):
            os.remove(path)
    with open(os.path.join(WORK, "server.pa"), "w") as f:
        f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket_path}\n"
                "load-module module-null-sink sink_name=tundrel rate=44100 channels=2\nset-default-sink tundrel\n")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=run, DISPLAY="")
    log = open(os.path.join(WORK, "pulse.log"), "w")
    daemon = subprocess.Popen(["pulseaudio", "--daemonize=no", "-n", "-F", os.path.join(WORK, "server.pa"),
                               "--exit-idle-time=-1", "--disallow-exit", "--log-target=stderr"],
                              env=env, stdout=log, stderr=log)
    processes = [daemon]
    server = None
    try:
        if not wait_until(lambda: os.path.exists(socket_path) or daemon.poll() is not None, 15) or \
                daemon.poll() is not None:
            print("FAIL PulseAudio did not start (pulse.log)")
            return 1
        recorder = subprocess.Popen(["parec", "--server=unix:" + socket_path, "-d", "tundrel.monitor",
                                     "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=50", sink],
                                    env=env, stderr=log)
        processes.append(recorder)
        if not wait_until(lambda: seconds_of(sink) > 0.2, 10):
            print("FAIL parec recorded nothing")
            return 1
        server = subprocess.Popen([sys.executable, SERVER, "--mp3", mp3], stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline().split()[1])
        start = seconds_of(sink)
        # No TUNDREL_AUDIO_OUT: the desktop's device, waveOut; Wine's driver finds the server here.
        r = drive(WINE_RUN, DRIVE, f"http://127.0.0.1:{port}/stream.mp3", 4, "device",
                  env={"PULSE_SERVER": "unix:" + socket_path})
        wait_until(lambda: seconds_of(sink) > start + 4.5, 5)
        samples = samples_of(sink)
        total = len(samples) / 2 / RATE
        # The loudest second after the open is the one measured (the sink's monitor runs from the start).
        spans = [level_db(samples, t / 4, 1.0) for t in range(int(start * 4), int((total - 1.0) * 4))]
        best = max(range(len(spans)), key=lambda i: spans[i]) if spans else None
        level = spans[best] if spans else None
        tone = strongest_tone(samples, start + best / 4, 1.0, {"440": 440.0, "660": 660.0, "220": 220.0}) \
            if spans else None
        ok = r.get("open") == 0 and level is not None and abs(level - 80.8) < 1.5 and tone == "440"
        print(f"{'ok  ' if ok else 'FAIL'} waveOut through PulseAudio: open {r.get('open')}, loudest second at "
              f"{level if level is None else round(level, 1)} dB (the file output gives 80.8 dB), tone {tone} Hz",
              flush=True)
        return 0 if ok else 1
    finally:
        if server:
            server.terminate()
            server.wait()
        for process in reversed(processes):
            process.terminate()
            process.wait()
        log.close()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""fmodex.dll under Wine beside libfmodex.so on Linux, in one run, on the same local MP3 station:
open -> first sample (from the call of FMOD_System_CreateStream to the first byte in the capture file,
both writing s16le through TUNDREL_AUDIO_OUT=file:; and to the first sample above -54 dBFS at the
sink of a PulseAudio server of the bench's own, libmpv's pulse output beside waveOut through Wine's
PulseAudio driver) and CPU seconds per minute playing. Wine's CPU is
counted whole: the program's process plus the Wine server and Wine's own helper processes of the
prefix (services, explorer, ...); an idle Wine process (a program that only sleeps) is measured
alone, as Wine's own share.

  bench/engine/wine_compare.py LINUX_BUILD WIN_BUILD [URL]
Environment: SECONDS_LONG (60), REPEAT (5 first-sample rounds each, interleaved).
LINUX_BUILD needs engine_driver (ninja -C build engine_driver), WIN_BUILD engine_drive
(ninja -C build-win64 engine_drive). The station: the local Icecast (server/local-stations)."""
import array
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return None


def wine_pids(prefix):
    """The processes of this prefix: every process whose environment names it (the Wine server too)."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def heard_in(path, offset):
    """Whether the recording holds a sample above -54 dBFS past offset (bytes)."""
    with open(path, "rb") as f:
        f.seek(offset - offset % 2)
        data = array.array("h", f.read())
    return any(abs(x) > 65 for x in data)


def run(command, env, capture, seconds, prefix=None, sink=None):
    """Returns (open -> first sample in s, CPU s of the run). The first sample is the first byte in
    the capture file, or with `sink` (a recording of the sound server's sink) the first sample above
    -54 dBFS recorded after the start. The CPU of processes of the prefix that outlive the program
    (the Wine server, for a few seconds) is read at their end."""
    if capture and os.path.exists(capture):
        os.remove(capture)
    first = {}
    done = threading.Event()
    sink_start = os.path.getsize(sink) if sink else 0

    def watch():
        while not done.is_set():
            if sink:
                if heard_in(sink, sink_start):
                    first["at"] = time.monotonic()
                    return
            elif os.path.exists(capture) and os.path.getsize(capture) > 0:
                first["at"] = time.monotonic()
                return
            time.sleep(0.002)  # polling the capture file

    watcher = threading.Thread(target=watch)
    watcher.start()
    seen = {}
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    open_started = None
    for line in process.stdout:
        words = line.split()
        now = time.monotonic()
        if words and words[0] == "open" and open_started is None:
            # engine_drive: "open RESULT MS"; engine_driver: "open SECONDS RESULT"
            took = float(words[2]) / 1000 if "." not in words[1] else float(words[1])
            open_started = now - took
        if prefix:
            for pid in wine_pids(prefix):
                cpu = cpu_of(pid)
                if cpu is not None:
                    seen[pid] = cpu
    process.wait()
    done.set()
    watcher.join()
    if prefix:
        # Wine's server and helpers end a few seconds after the last program of the prefix.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            alive = [pid for pid in seen if os.path.exists(f"/proc/{pid}")]
            for pid in alive:
                cpu = cpu_of(pid)
                if cpu is not None:
                    seen[pid] = cpu
            if not alive:
                break
            time.sleep(0.05)  # polling for the end of the Wine server
        cpu = sum(seen.values())
        run.own = seen.get(process.pid, 0.0)  # the program's own process, the rest is Wine's
    else:
        cpu = None  # the caller reads it from its children's times
    first_sample = first["at"] - open_started if "at" in first and open_started is not None else None
    return first_sample, cpu


def run_linux(driver, url, capture, seconds, pulse=None):
    env = dict(os.environ, TUNDREL_AUDIO_OUT="file:" + str(capture))
    if pulse:
        env.pop("TUNDREL_AUDIO_OUT")
        env["PULSE_SERVER"] = "unix:" + pulse["socket"]
    before = os.times()
    result = run([driver, url, str(seconds)], env, capture, seconds, sink=pulse and pulse["sink"])
    after = os.times()
    return result[0], (after.children_user - before.children_user) + (after.children_system - before.children_system)


def run_wine(drive, prefix, url, capture, seconds, pulse=None):
    env = dict(os.environ, TUNDREL_AUDIO_OUT="file:Z:" + str(capture), TUNDREL_WINEPREFIX=prefix)
    if pulse:
        env.pop("TUNDREL_AUDIO_OUT")
        env["PULSE_SERVER"] = "unix:" + pulse["socket"]
    # Wait for a previous session's server to end, so that each run counts its own.
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix))
    return run([WINE_RUN, drive, url, str(seconds)], env, capture, seconds, prefix, sink=pulse and pulse["sink"])


def start_pulse(work):
    """PulseAudio with one null sink in a runtime folder of its own, its monitor recorded by parec."""
    run_dir, home = os.path.join(work, "run"), os.path.join(work, "home")
    for folder in (run_dir, home):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    socket_path, sink = os.path.join(run_dir, "native"), os.path.join(work, "sink.pcm")
    with open(os.path.join(work, "server.pa"), "w") as f:
        f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket_path}\n"
                "load-module module-null-sink sink_name=bench rate=44100 channels=2\nset-default-sink bench\n")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run_dir, PULSE_RUNTIME_PATH=run_dir, DISPLAY="")
    daemon = subprocess.Popen(["pulseaudio", "--daemonize=no", "-n", "-F", os.path.join(work, "server.pa"),
                               "--exit-idle-time=-1", "--disallow-exit"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(socket_path):
        time.sleep(0.05)  # waiting for the daemon's socket
    recorder = subprocess.Popen(["parec", "--server=unix:" + socket_path, "-d", "bench.monitor", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=20", sink], env=env,
                                stderr=subprocess.DEVNULL)
    while not os.path.exists(sink) or os.path.getsize(sink) < 44100:
        time.sleep(0.05)  # waiting for the recording to run
    return {"socket": socket_path, "sink": sink, "processes": [recorder, daemon]}


def main():
    linux_build, win_build = sys.argv[1], sys.argv[2]
    url = sys.argv[3] if len(sys.argv) > 3 else "http://127.0.0.1:8420/demo.mp3"
    long_seconds = float(os.environ.get("SECONDS_LONG", "60"))
    repeat = int(os.environ.get("REPEAT", "5"))
    driver = os.path.join(linux_build, "bin", "engine_driver")
    drive = os.path.join(win_build, "bin", "engine_drive.exe")
    prefix = os.path.join(os.path.abspath(win_build), "wineprefix")
    work = tempfile.mkdtemp()
    capture = os.path.join(work, "capture.raw")

    firsts = {"linux": [], "wine": [], "linux-device": [], "wine-device": []}
    pulse = start_pulse(work)
    try:
        for _ in range(repeat):
            firsts["linux"].append(run_linux(driver, url, capture, 2)[0])
            firsts["wine"].append(run_wine(drive, prefix, url, capture, 2)[0])
            firsts["linux-device"].append(run_linux(driver, url, None, 2, pulse)[0])
            firsts["wine-device"].append(run_wine(drive, prefix, url, None, 2, pulse)[0])
    finally:
        for process in pulse["processes"]:
            process.terminate()
            process.wait()
    _, linux_cpu = run_linux(driver, url, capture, long_seconds)
    _, wine_cpu = run_wine(drive, prefix, url, capture, long_seconds)
    wine_own_cpu = run.own
    # An idle Wine process for as long: engine_drive with nothing to open would exit, so a program of
    # Windows' own that waits ("timeout" of cmd.exe does not run without a console): ping's pauses.
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix))
    idle_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    idle = subprocess.Popen(["/usr/lib/wine/wine64", "ping", "-n", str(int(long_seconds) + 1), "127.0.0.1"],
                            env=idle_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    while idle.poll() is None:
        for pid in wine_pids(prefix):
            cpu = cpu_of(pid)
            if cpu is not None:
                seen[pid] = cpu
        time.sleep(0.5)  # sampling the prefix's processes
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in seen):
        for pid in list(seen):
            cpu = cpu_of(pid)
            if cpu is not None:
                seen[pid] = cpu
        time.sleep(0.05)  # polling for the end of the Wine server
    idle_cpu = sum(seen.values())

    per_minute = 60 / long_seconds

    def median(values):
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else float("nan")

    def rounds(name):
        return " ".join(f"{v:.3f}" if v is not None else "-" for v in firsts[name])

    print(f"| engine | open → first sample, file output (median of {repeat}, s) | rounds | "
          "open → first sample heard at the PulseAudio sink (s) | rounds | CPU s per minute playing (file) |")
    print("|---|---|---|---|---|---|")
    print(f"| libfmodex.so (Linux, libmpv) | {median(firsts['linux']):.3f} | {rounds('linux')} | "
          f"{median(firsts['linux-device']):.3f} | {rounds('linux-device')} | {linux_cpu * per_minute:.2f} |")
    print(f"| fmodex.dll (Wine, {os.path.basename(os.path.abspath(win_build))}) | {median(firsts['wine']):.3f} | "
          f"{rounds('wine')} | {median(firsts['wine-device']):.3f} | {rounds('wine-device')} | "
          f"{wine_cpu * per_minute:.2f} (the program's process {wine_own_cpu * per_minute:.2f}) |")
    print(f"| an idle Wine process (ping's pauses), same prefix | | | | | {idle_cpu * per_minute:.2f} |")


if __name__ == "__main__":
    sys.exit(main())

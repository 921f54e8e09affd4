#!/usr/bin/env python3
"""fmodex.dll under Wine beside libfmodex.so on Linux, in one run, on the same local MP3 station:
open -> first sample (from the call of FMOD_System_CreateStream to the first byte in the capture file,
both writing s16le through TUNDREL_AUDIO_OUT=file:) and CPU seconds per minute playing. Wine's CPU is
counted whole: the program's process plus the Wine server and Wine's own helper processes of the
prefix (services, explorer, ...); an idle Wine process (a program that only sleeps) is measured
alone, as Wine's own share.

  bench/engine/wine_compare.py LINUX_BUILD WIN_BUILD [URL]
Environment: SECONDS_LONG (60), REPEAT (5 first-sample rounds each, interleaved).
LINUX_BUILD needs engine_driver (ninja -C build engine_driver), WIN_BUILD engine_drive
(ninja -C build-win64 engine_drive). The station: the local Icecast (server/local-stations)."""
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


def run(command, env, capture, seconds, prefix=None):
    """Returns (open -> first sample in s, CPU s of the run). The CPU of processes of the prefix that
    outlive the program (the Wine server, for a few seconds) is read at their end."""
    if os.path.exists(capture):
        os.remove(capture)
    first = {}
    done = threading.Event()

    def watch():
        while not done.is_set():
            if os.path.exists(capture) and os.path.getsize(capture) > 0:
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
    else:
        cpu = None  # the caller reads it from its children's times
    first_sample = first["at"] - open_started if "at" in first and open_started is not None else None
    return first_sample, cpu


def run_linux(driver, url, capture, seconds):
    env = dict(os.environ, TUNDREL_AUDIO_OUT="file:" + capture)
    before = os.times()
    result = run([driver, url, str(seconds)], env, capture, seconds)
    after = os.times()
    return result[0], (after.children_user - before.children_user) + (after.children_system - before.children_system)


def run_wine(drive, prefix, url, capture, seconds):
    env = dict(os.environ, TUNDREL_AUDIO_OUT="file:Z:" + capture, TUNDREL_WINEPREFIX=prefix)
    # Wait for a previous session's server to end, so that each run counts its own.
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix))
    return run([WINE_RUN, drive, url, str(seconds)], env, capture, seconds, prefix)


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

    firsts = {"linux": [], "wine": []}
    for _ in range(repeat):
        firsts["linux"].append(run_linux(driver, url, capture, 2)[0])
        firsts["wine"].append(run_wine(drive, prefix, url, capture, 2)[0])
    _, linux_cpu = run_linux(driver, url, capture, long_seconds)
    _, wine_cpu = run_wine(drive, prefix, url, capture, long_seconds)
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

    print(f"| engine | open → first sample (median of {repeat}, s) | rounds (s) | CPU s per minute playing |")
    print("|---|---|---|---|")
    print(f"| libfmodex.so (Linux, libmpv) | {median(firsts['linux']):.3f} | "
          f"{' '.join(f'{v:.3f}' if v is not None else '-' for v in firsts['linux'])} | {linux_cpu * per_minute:.2f} |")
    print(f"| fmodex.dll (Wine, {os.path.basename(os.path.abspath(win_build))}) | {median(firsts['wine']):.3f} | "
          f"{' '.join(f'{v:.3f}' if v is not None else '-' for v in firsts['wine'])} | {wine_cpu * per_minute:.2f} |")
    print(f"| an idle Wine process (ping's pauses), same prefix | | | {idle_cpu * per_minute:.2f} |")


if __name__ == "__main__":
    sys.exit(main())

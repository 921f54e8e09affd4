#!/usr/bin/env python3
"""Our player beside the internet-radio players people use on Linux, all through one PulseAudio server
with a null sink per player, each sink's monitor recorded with parec. Run by bench/compare-peers.sh,
which prepares the folders, the station-list server and the sound server; see bench/RESULTS.md.

Figures, per player:
  first   play request -> first audible sample at the sink (median of ROUNDS). The request is a click
          on the play control of our real window, a process start for mpv and gst-play-1.0, and the
          players' own remote command for Goodvibes (goodvibes-client play) and qmmp (qmmp URL).
  cpu     CPU seconds (user+system, whole process tree) over PLAY_SECONDS of playing, scaled to 60 s.
  peak    peak RSS of the process tree while playing; our player has played and stopped four times
          in the same process before (each play opens a new stream, as a station switch does).
  idle    CPU share of one core and RSS over IDLE_SECONDS with the window shown and stopped.
  startup process start -> window shown (found mapped by xdotool, polled every 10 ms), our player and
          qmmp restarted in turn, median of ROUNDS.
  fresh   our player's builds only (tundrel, and tundrel-base: the build BASE of compare-peers.sh), a
          fresh process of each in turn per round: start -> window shown, RSS 5 s later (stopped), and
          the process's first play request -> first audible sample, medians of ROUNDS.
  gaps    silent runs (every sample |s| <= 1) of >= 20 ms and >= 100 ms at the sink while playing.
  drop    audio back after a 3 s drop: a relay of this run in front of the mount cuts every connection
          and refuses new ones, then listens again; from then to the first audible sample.
  back    audio back after an Icecast restart: from the restarted mount answering again to the first
          audible sample (a separate Icecast of this run, never the shared one).
All players run side by side in each phase, so the machine's other load falls on all of them alike.
"""
import array
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

ENV = os.environ
WORK = ENV["BENCH_WORK"]
ROOT = ENV["BENCH_ROOT"]
PLAYER = ENV["BENCH_PLAYER"]
BASE_PLAYER = ENV.get("BENCH_BASE_PLAYER", "")
URL = ENV["BENCH_URL"]
RESTART_PORT = ENV.get("BENCH_RESTART_PORT", "")
RELAY_PORT = ENV.get("BENCH_RELAY_PORT", "")
ROUNDS = int(ENV.get("ROUNDS", "5"))
PLAY_SECONDS = float(ENV.get("PLAY_SECONDS", "60"))
IDLE_SECONDS = float(ENV.get("IDLE_SECONDS", "60"))
ONLY = ENV.get("PLAYERS", "tundrel mpv gst-play goodvibes qmmp").split()
PHASES = ENV.get("PHASES", "idle startup first play drop restart").split()
LOUD = 64  # |sample| above this counts as audible (-54 dBFS)
RATE_BYTES = 44100 * 4
TICK = os.sysconf("SC_CLK_TCK")
NAMES = {"tundrel": "Tundrel", "tundrel-base": "Tundrel (base build)", "mpv": "mpv --no-video",
         "gst-play": "gst-play-1.0", "goodvibes": "Goodvibes", "qmmp": "qmmp"}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---- processes ------------------------------------------------------------------------------------

def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def cpu_seconds(pid):
    total = 0
    for i, p in enumerate(tree(pid)):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime stime
            if i == 0:
                total += int(fields[13]) + int(fields[14])  # reaped children
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_mib(pid):
    return sum(status_kib(p, "VmRSS") for p in tree(pid)) / 1024


class Watch:
    """Samples a process tree's RSS every 100 ms; the kernel's high-water mark of the main process
    covers spikes between samples."""

    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, 0.0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, rss_mib(self.pid))
            time.sleep(0.1)

    def finish(self):
        self.stop.set()
        self.thread.join()
        return max(self.peak, status_kib(self.pid, "VmHWM") / 1024)


started = []


def spawn(name, command, env=None, cwd=None):
    logfile = open(os.path.join(WORK, f"{name}.log"), "ab")
    proc = subprocess.Popen(command, stdout=logfile, stderr=subprocess.STDOUT, env=env or ENV, cwd=cwd,
                            start_new_session=True)
    started.append(proc)
    return proc


def end(proc, wait=5):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(wait)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def quiet(command, env=None):
    subprocess.run(command, env=env or ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def wait_until(condition, limit, step=0.05):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


# ---- sinks ----------------------------------------------------------------------------------------

class Sink:
    """One null sink's monitor, read as it arrives: the first audible sample after arm(), and the
    samples of a recording window."""

    def __init__(self, name):
        self.name = name
        self.lock = threading.Lock()
        self.armed = None
        self.loud_at = None
        self.last_loud = 0.0
        self.recording = None
        self.proc = subprocess.Popen(["parec", f"--device={name}.monitor", "--raw", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=10"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        started.append(self.proc)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        fd = self.proc.stdout.fileno()
        carry = b""
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            now = time.monotonic()
            chunk = carry + chunk
            cut = len(chunk) - len(chunk) % 2
            chunk, carry = chunk[:cut], chunk[cut:]
            with self.lock:
                if self.recording is not None:
                    self.recording += chunk
                samples = array.array("h", chunk)
                if max(samples, default=0) > LOUD or -min(samples, default=0) > LOUD:
                    self.last_loud = now
                    if self.armed is not None and self.loud_at is None:
                        self.loud_at = now

    def arm(self):
        with self.lock:
            self.armed, self.loud_at = time.monotonic(), None

    def wait_loud(self, limit):
        found = wait_until(lambda: self.loud_at, limit, 0.01)
        return None if found is None else found - self.armed

    def record(self):
        with self.lock:
            self.recording = bytearray()

    def take(self):
        with self.lock:
            data, self.recording = self.recording, None
        return bytes(data)


def gaps(data):
    """Counts of silent runs (every sample of a frame within +-1) of >= 20 ms and >= 100 ms after the
    first audible frame, the seconds from that frame, and each run's length in ms."""
    samples = array.array("h", data[: len(data) - len(data) % 4])
    frames = len(samples) // 2
    short = long_ = 0
    runs = []
    run = 0
    started_ = False
    first = None
    for i in range(frames):
        a, b = samples[2 * i], samples[2 * i + 1]
        silent = -1 <= a <= 1 and -1 <= b <= 1
        if not started_:
            if not silent:
                started_, first = True, i
            continue
        if silent:
            run += 1
        else:
            if run >= 882:
                runs.append(round(run / 44.1))
                short += 1
            if run >= 4410:
                long_ += 1
            run = 0
    # A silent run still open at the end counts too.
    if run >= 882:
        runs.append(round(run / 44.1))
        short += 1
    if run >= 4410:
        long_ += 1
    return short, long_, (frames - (frames if first is None else first)) / 44100, runs


# ---- the players --------------------------------------------------------------------------------

def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          env=dict(ENV, DISPLAY=display)).stdout


class Player:
    """A player with a life beyond one request: start() once; play()/stop() for each request."""
    gui = False

    def __init__(self, name, sink):
        self.name, self.sink, self.proc = name, sink, None
        self.env = dict(ENV, PULSE_SINK=sink.name, HOME=os.path.join(WORK, "home-" + name))
        os.makedirs(self.env["HOME"], exist_ok=True)

    def start(self):
        pass

    def pid(self):
        return self.proc.pid if self.proc else None

    def play(self, url):
        raise NotImplementedError

    def stop(self):
        raise NotImplementedError

    def quit(self):
        if self.proc:
            end(self.proc)
            self.proc = None


class OneShot(Player):
    """A command-line player: each request is a new process."""

    def play(self, url):
        self.proc = spawn(self.name, self.command(url), self.env)

    def stop(self):
        self.quit()


class Mpv(OneShot):
    def command(self, url):
        return ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse", url]


class GstPlay(OneShot):
    def command(self, url):
        return ["gst-play-1.0", "--no-interactive", "-q", url]


def free_display():
    for n in range(700, 760):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            # -noreset: a player quit and started again must not meet the server resetting after its
            # last client left (refused connections while it does, under load).
            proc = spawn(f"xvfb-{n}", ["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                       "-noreset"])
            if wait_until(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(ENV, DISPLAY=f":{n}"),
                                                 capture_output=True).returncode == 0, 10, 0.1):
                return f":{n}"
            end(proc)
    sys.exit("no free X display")


class Gui(Player):
    gui = True

    def __init__(self, name, sink):
        super().__init__(name, sink)
        self.display = free_display()
        self.env["DISPLAY"] = self.display


class Goodvibes(Gui):
    def start(self):
        # Its remote control is D-Bus: a session bus of its own, shared with goodvibes-client.
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                              "--nopidfile"], capture_output=True, text=True, env=self.env).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = out[0], int(out[1])
        self.proc = spawn(self.name, ["goodvibes"], self.env)
        if not wait_until(lambda: subprocess.run(["goodvibes-client", "is-running"], env=self.env,
                                                 capture_output=True, text=True).stdout.strip() == "true", 30, 0.2):
            log("goodvibes did not come up")
        self.added = set()

    def play(self, url):
        if url not in self.added:
            quiet(["goodvibes-client", "add", url], self.env)
            self.added.add(url)
        subprocess.Popen(["goodvibes-client", "play", url], env=self.env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)

    def stop(self):
        quiet(["goodvibes-client", "stop"], self.env)

    def quit(self):
        super().quit()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (AttributeError, ProcessLookupError):
            pass


class Qmmp(Gui):
    def start(self):
        conf = os.path.join(self.env["HOME"], ".config", "qmmp")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "qmmprc"), "w") as f:
            f.write("[Output]\ncurrent_plugin=pulseaudio\n")
        begun = time.monotonic()
        self.proc = spawn(self.name, ["qmmp"], self.env)
        if wait_until(lambda: xdotool(self.display, "search", "--onlyvisible", "--class", "qmmp").strip(), 30, 0.01):
            self.shown_after = time.monotonic() - begun

    def play(self, url):
        # A second qmmp hands its arguments to the running one, which replaces its playlist and plays.
        subprocess.Popen(["qmmp", url], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        quiet(["qmmp", "--stop"], self.env)


class Tundrel(Gui):
    """Our player's real window; requests are clicks on its play control."""
    play_at = (168 + 19, 236 + 11)
    binary = PLAYER

    def start(self, url=URL):
        home = self.env["HOME"]
        self.stations = json.loads(ENV["BENCH_STATIONS"])  # [name, url]
        last = next(s for s in self.stations if s[1] == url)
        with open(os.path.join(home, "user_radio.pzt"), "wb") as f:
            f.write(b"\xef\xbb\xbf\r\n[USERPREF]\r\nLAST=%s,%s\r\nLNG=US\r\nVOL=0.5\r\n"
                    % (last[0].encode(), last[1].encode()))
        begun = time.monotonic()
        self.proc = spawn(self.name, [self.binary], self.env, cwd=home)
        body = wait_until(lambda: xdotool(self.display, "search", "--onlyvisible", "--name",
                                          "^Alpha Window Test$").split("\n")[0], 30, 0.01)
        self.shown_after = time.monotonic() - begun
        if not body:
            sys.exit("our player's window did not open; see " + os.path.join(WORK, "tundrel.log"))
        geometry = dict(line.split("=") for line in xdotool(self.display, "getwindowgeometry", "--shell",
                                                            body).split())
        self.origin = int(geometry["X"]), int(geometry["Y"])
        self.current = last[1]
        self.playing = False

    def click(self, at):
        xdotool(self.display, "mousemove", str(self.origin[0] + at[0]), str(self.origin[1] + at[1]),
                "click", "1")

    def play(self, url):
        if url != self.current:
            # Picks through the station picker's popup are not reliable on a bare Xvfb (the keys may
            # not reach the list): another station means a new process whose last station it is.
            self.quit()
            self.start(url)
        if not self.playing:
            self.click(self.play_at)
        self.playing = True

    def stop(self):
        if self.playing:
            self.click(self.play_at)
        self.playing = False


class TundrelBase(Tundrel):
    """Our player from another build, for before-and-after figures."""
    binary = BASE_PLAYER


KINDS = {"tundrel": Tundrel, "tundrel-base": TundrelBase, "mpv": Mpv, "gst-play": GstPlay,
         "goodvibes": Goodvibes, "qmmp": Qmmp}


# ---- the phases -------------------------------------------------------------------------------------

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def phase_idle(players, results):
    guis = [p for p in players if p.gui]
    time.sleep(5)  # the first paint, the station list, the timers
    before = {p.name: cpu_seconds(p.pid()) for p in guis}
    watches = {p.name: Watch(p.pid()) for p in guis}
    start = time.monotonic()
    time.sleep(IDLE_SECONDS)
    span = time.monotonic() - start
    for p in guis:
        watches[p.name].finish()
        results[p.name]["idle_cpu"] = 100 * (cpu_seconds(p.pid()) - before[p.name]) / span
        results[p.name]["idle_rss"] = rss_mib(p.pid())
        log(f"idle {p.name}: {results[p.name]['idle_cpu']:.2f} % of a core, {results[p.name]['idle_rss']:.0f} MiB")


def phase_startup(players, results):
    """Process start to window shown (found mapped by xdotool, polled every 10 ms), the GUIs in turn."""
    guis = [p for p in players if p.name in ("tundrel", "qmmp")]
    for _ in range(ROUNDS):
        for p in guis:
            p.quit()
            time.sleep(1)
            p.start()
            results[p.name].setdefault("startup_runs", []).append(getattr(p, "shown_after", None))
    for p in guis:
        results[p.name]["startup"] = median(results[p.name]["startup_runs"])
        log(f"startup {p.name}: " + " ".join(f"{v:.3f}" for v in results[p.name]["startup_runs"] if v))


def phase_fresh(players, results):
    """Our player's builds, a fresh process each per round, in turn: start -> window shown, RSS once
    settled (stopped), then the process's first play request -> first audible sample."""
    ours = [p for p in players if isinstance(p, Tundrel)]
    for r in range(ROUNDS):
        for p in ours:
            p.quit()
            time.sleep(1)
            p.start()
            time.sleep(5)  # the first paint, the station list, the timers
            rss = rss_mib(p.pid())
            p.sink.arm()
            p.play(URL)
            seconds = p.sink.wait_loud(30)
            for key, value in (("shown", p.shown_after), ("rss", rss), ("first", seconds)):
                results[p.name].setdefault("fresh_" + key, []).append(value)
            log(f"fresh {p.name} round {r + 1}: shown {p.shown_after:.3f} s, {rss:.0f} MiB, first play "
                + (f"{seconds:.3f} s" if seconds is not None else "no sound"))
            if seconds is not None:
                time.sleep(1.5)
            p.stop()
            time.sleep(0.5)


def phase_first(players, results):
    for p in players:
        results[p.name]["first_runs"] = []
    for r in range(ROUNDS):
        for p in players:  # interleaved, so load swings fall on every player
            p.sink.arm()
            p.play(URL)
            seconds = p.sink.wait_loud(30)
            results[p.name]["first_runs"].append(seconds)
            log(f"first {p.name} round {r + 1}: " + (f"{seconds:.3f} s" if seconds is not None else "no sound"))
            if seconds is not None:
                time.sleep(1.5)
            p.stop()
            time.sleep(0.5)
    for p in players:
        results[p.name]["first"] = median(results[p.name]["first_runs"])


def phase_play(players, results, stations):
    tundrel = next((p for p in players if p.name == "tundrel"), None)
    if tundrel:
        # Several plays in one process first: each opens a new stream, as a station switch does.
        for _ in range(4):
            tundrel.sink.arm()
            tundrel.play(URL)
            tundrel.sink.wait_loud(15)
            time.sleep(2)
            tundrel.stop()
            time.sleep(1)
        results["tundrel"]["rss_after_switches_stopped"] = rss_mib(tundrel.pid())
    for p in players:
        p.sink.arm()
        p.play(URL)
    for p in players:
        if p.sink.wait_loud(30) is None:
            log(f"play {p.name}: no sound")
    time.sleep(1)
    # The stream's own quiet joins (song fades, encoder padding) counted the same way: the mount decoded
    # straight to a file, beside the players.
    reference = os.path.join(WORK, "reference.raw")
    decoder = spawn("reference", ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pcm",
                                  f"--ao-pcm-file={reference}", "--ao-pcm-waveheader=no", "--audio-format=s16",
                                  "--audio-samplerate=44100", "--audio-channels=stereo",
                                  f"--length={PLAY_SECONDS + 1:.0f}", URL])
    before, watches = {}, {}
    for p in players:
        before[p.name] = cpu_seconds(p.pid())
        watches[p.name] = Watch(p.pid())
        p.sink.record()
    start = time.monotonic()
    time.sleep(PLAY_SECONDS)
    span = time.monotonic() - start
    recorded = {p.name: p.sink.take()[: int(span * RATE_BYTES) // 4 * 4] for p in players}
    for p in players:
        data = recorded[p.name]
        res = results[p.name]
        res["cpu"] = (cpu_seconds(p.pid()) - before[p.name]) * 60 / span
        res["peak"] = watches[p.name].finish()
        res["gaps20"], res["gaps100"], res["audible_s"], res["gap_ms"] = gaps(data)
        log(f"play {p.name}: {res['cpu']:.2f} CPU-s/min, peak {res['peak']:.0f} MiB, gaps {res['gaps20']}"
            f"/{res['gaps100']} {res['gap_ms']} ms, {res['audible_s']:.1f} s audible of {span:.1f}")
    decoder.wait(30)
    with open(reference, "rb") as f:
        data = f.read()[: int(PLAY_SECONDS * RATE_BYTES)]
    ref = results.setdefault("stream", {})
    ref["gaps20"], ref["gaps100"], ref["audible_s"], ref["gap_ms"] = gaps(data)
    log(f"the stream itself: gaps {ref['gaps20']}/{ref['gaps100']} in {ref['audible_s']:.1f} s, {ref['gap_ms']} ms")
    for p in players:
        p.stop()


class Relay:
    """A TCP relay in front of the demo mount that can go away and come back: the server's side of a
    drop, without touching the Icecast others use. While down its port refuses connections."""

    def __init__(self, port, upstream):
        self.port, self.upstream, self.lock, self.links, self.listener = port, upstream, threading.Lock(), [], None

    def up(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(16)
        threading.Thread(target=self.accept, args=(self.listener,), daemon=True).start()

    def down(self):
        # shutdown, not just close: a thread blocked in accept would keep the port listening.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        with self.lock:
            for s in self.links:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            self.links.clear()

    def accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.upstream, timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.links += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def phase_drop(players, results):
    """The server goes away for 3 s, connections cut, then answers again with the mount on air."""
    relay = Relay(int(RELAY_PORT), ("127.0.0.1", 8420))
    relay.up()
    url = f"http://127.0.0.1:{RELAY_PORT}/demo.mp3"
    for p in players:
        p.sink.arm()
        p.play(url)
    for p in players:
        p.sink.wait_loud(30)
    time.sleep(3)
    relay.down()
    down = time.monotonic()
    broke = {}
    for p in players:
        broke[p.name] = bool(wait_until(lambda: time.monotonic() - p.sink.last_loud > 0.5, 20, 0.05))
        if broke[p.name]:
            p.sink.arm()
    time.sleep(max(0.0, down + 3 - time.monotonic()))
    relay.up()
    back = time.monotonic()
    log(f"drop: the relay answers again {back - down:.1f} s after the cut")
    for p in players:
        res = results[p.name]
        res["drop_gap"] = broke[p.name]
        if not broke[p.name]:
            log(f"drop {p.name}: never silent")
            continue
        seconds = p.sink.wait_loud(max(1.0, back + 20 - time.monotonic()))
        res["drop"] = None if seconds is None else p.sink.loud_at - back
        res["drop_alive"] = p.proc is None or p.proc.poll() is None
        log(f"drop {p.name}: " + (f"{res['drop']:.2f} s" if seconds is not None else
                                   "no sound" + ("" if res["drop_alive"] else " (exited)")))
    for p in players:
        p.stop()
    relay.down()


def phase_restart(players, results):
    if not RESTART_PORT:
        return
    url = f"http://127.0.0.1:{RESTART_PORT}/demo.mp3"
    stations = os.path.join(ROOT, "server", "local-stations")
    env = dict(ENV, TUNDREL_ICECAST_PORT=RESTART_PORT, TUNDREL_STATE_DIR=os.path.join(WORK, "icecast"))
    for p in players:
        p.sink.arm()
        p.play(url)
    for p in players:
        p.sink.wait_loud(30)
    time.sleep(3)
    subprocess.run([stations, "stop"], env=env, stdout=subprocess.DEVNULL)
    down = time.monotonic()
    # Each player plays out what it holds; the figure counts from the mount's return to the sound
    # after that silence. A player still sounding after 20 s carried the outage in its buffer.
    broke = {}
    for p in players:
        broke[p.name] = bool(wait_until(lambda: time.monotonic() - p.sink.last_loud > 0.5, 20, 0.05))
        if broke[p.name]:
            p.sink.arm()
        results[p.name]["back_gap"] = broke[p.name]
    subprocess.Popen([stations, "start"], env=env, stdout=subprocess.DEVNULL)

    def answers():
        # On air: the mount gives audio bytes at once (its burst), not an error page.
        try:
            with urllib.request.urlopen(url, timeout=1) as r:
                return time.monotonic() if len(r.read(2048)) == 2048 else None
        except OSError:
            return None

    back = wait_until(answers, 60, 0.02)
    log(f"restart: the mount answered again {back - down:.1f} s after the stop" if back else "restart: no mount")
    for p in players:
        if not broke[p.name]:
            log(f"restart {p.name}: never silent")
            continue
        seconds = p.sink.wait_loud(max(1.0, back + 20 - time.monotonic())) if back else None
        # the sink may have gone loud again before the mount answered (a player's own buffer)
        results[p.name]["back"] = None if seconds is None else p.sink.loud_at - back
        alive = p.proc is None or p.proc.poll() is None
        results[p.name]["back_alive"] = alive
        log(f"restart {p.name}: " + (f"{results[p.name]['back']:.2f} s" if seconds is not None else
                                      "no sound" + ("" if alive else " (exited)")))
    for p in players:
        p.stop()
    subprocess.run([stations, "stop"], env=env, stdout=subprocess.DEVNULL)


# ---- the table --------------------------------------------------------------------------------------

def table(players, results):
    rows = [
        ("play request → first audible sample (median of %d)" % ROUNDS, "first", lambda v: f"{v * 1000:.0f} ms"
         if v < 1 else f"{v:.2f} s"),
        ("CPU seconds per 60 s playing (whole process tree)", "cpu", lambda v: f"{v:.2f}"),
        ("peak RSS while playing", "peak", lambda v: f"{v:.0f} MiB"),
        ("idle, window shown and stopped: CPU of a core", "idle_cpu", lambda v: f"{v:.2f} %"),
        ("idle RSS", "idle_rss", lambda v: f"{v:.0f} MiB"),
        ("process start → window shown (median of %d)" % ROUNDS, "startup", lambda v: f"{v * 1000:.0f} ms"),
        ("audio back after a drop, once the server answers again", "drop",
         lambda v: f"{v:.2f} s"),
        ("audio back after Icecast restarts (404 until its source is back)", "back", lambda v: f"{v:.2f} s"),
        (f"silent gaps ≥ 20 ms in {PLAY_SECONDS:.0f} s", "gaps20", str),
        (f"silent gaps ≥ 100 ms in {PLAY_SECONDS:.0f} s", "gaps100", str),
    ]
    names = [p.name for p in players]
    extra = ["the stream itself"] if "stream" in results else []
    lines = ["| figure | " + " | ".join([NAMES[n] for n in names] + extra) + " |",
             "|---" * (len(names) + len(extra) + 1) + "|"]
    for title, key, fmt in rows:
        cells = []
        ours = results.get("tundrel", {}).get(key)
        for n in names:
            v = results[n].get(key)
            if v is None:
                cell = "–"
                if key in ("back", "drop") and results[n].get(key + "_gap") is False:
                    cell = "no silence"  # its buffer outlasted the outage
                elif key in ("back", "drop") and key + "_alive" in results[n]:
                    cell = "never" if results[n][key + "_alive"] else "never (exits)"
            else:
                cell = fmt(v)
                if n != "tundrel" and ours is not None and key not in ("gaps20", "gaps100") and v > 0:
                    cell += f" ({ours / v:.2f}×)"
            cells.append(cell)
        if "stream" in results:
            v = results["stream"].get(key)
            cells.append(str(v) if v is not None and key in ("gaps20", "gaps100") else "")
        lines.append(f"| {title} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    stations = json.loads(ENV["BENCH_STATIONS"])
    results = {n: {} for n in ONLY}
    players = []
    try:
        for n in ONLY:
            p = KINDS[n](n, Sink(n))
            p.start()
            players.append(p)
        guis = [p for p in players if p.gui]
        if "idle" in PHASES:
            log(f"-- idle ({IDLE_SECONDS:.0f} s, side by side): " + " ".join(p.name for p in guis))
            phase_idle(players, results)
        if "startup" in PHASES:
            log(f"-- process start to window shown, {ROUNDS} rounds")
            phase_startup(players, results)
        if "fresh" in PHASES:
            log(f"-- fresh starts of our player's builds, {ROUNDS} rounds, in turn")
            phase_fresh(players, results)
        if "first" in PHASES:
            log(f"-- play request to first audible sample, {ROUNDS} rounds, interleaved")
            phase_first(players, results)
        if "play" in PHASES:
            log(f"-- {PLAY_SECONDS:.0f} s of playing, side by side")
            phase_play(players, results, stations)
        if RELAY_PORT and "drop" in PHASES:
            log("-- audio back after a 3 s drop (a relay of this run in front of the mount)")
            phase_drop(players, results)
        if RESTART_PORT and "restart" in PHASES:
            log("-- audio back after the server restarts (Icecast of this run on port %s)" % RESTART_PORT)
            phase_restart(players, results)
    finally:
        for p in players:
            p.quit()
        for proc in reversed(started):
            end(proc, 3)
    with open(os.path.join(WORK, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    print(table(players, results))
    if "tundrel" in results and "rss_after_switches_stopped" in results["tundrel"]:
        print(f"\nTundrel's RSS after 4 plays in one process, stopped: "
              f"{results['tundrel']['rss_after_switches_stopped']:.0f} MiB")
    for n in ONLY:
        fresh = results[n]
        if "fresh_shown" in fresh:
            first = median(fresh["fresh_first"])
            print(f"fresh starts of {n}: window shown after {median(fresh['fresh_shown']) * 1000:.0f} ms, "
                  f"RSS stopped {median(fresh['fresh_rss']):.0f} MiB, first play "
                  + ("–" if first is None else f"{first * 1000:.0f} ms") + f" (medians of {ROUNDS})")
    print("first-sample rounds (s): " + "; ".join(
        f"{n} " + " ".join("–" if v is None else f"{v:.2f}" for v in results[n].get("first_runs", []))
        for n in ONLY))


if __name__ == "__main__":
    main()

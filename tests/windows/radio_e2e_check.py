#!/usr/bin/env python3
"""TUNDRELlite.exe under Wine as a user meets it, on a display of its own with openbox (xvfb-run):
the dist/ files copied into a fresh folder, the station list served on a free port, the local demo
stations on 127.0.0.1:8420. The window appears centred with see-through corners; a pick of the demo
station plays (audio in the capture, the announced title on the LCD by OCR); the knob lowers the
level; stop silences it; dragging the body moves both windows together; the power button ends the
program with code 0 and the settings file holds the station, the volume and the position byte for
byte. Without fmodex.dll the program ends at once with code 0, no window and no file written. At
the start the glass reads the banner, then the welcome text. With a newer signed version on the
server, in a fresh folder: the player asks, Yes hands over to updaterlite.exe, which swaps in
NEW_PLAYER (a stand-in leaving "started" beside itself) and, after its own Yes, starts it.
Usage: radio_e2e_check.py WINE_RUN DIST VERSION NEW_PLAYER WORK"""
import array
import concurrent.futures
import ctypes
import ctypes.util
import http.server
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from served_files import ServedFiles  # noqa: E402

WINE_RUN, DIST, VERSION, NEW_PLAYER, WORK = sys.argv[1:6]
SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TITLE = "Alpha Window Test"  # the body window's title
SCREEN_W, SCREEN_H = 0, 0  # xvfb-run's screen, read at the start
BODY_W, BODY_H = 512, 316
# Points on the radio, as the Linux e2e clicks them (tests/e2e/playback_test.cpp).
PLAY = (168 + 19, 236 + 11)
POWER = (75 + 22, 252 + 22)
PICKER = (170 + 80, 272 + 11)
TRACK_X, TRACK_Y = 132, 211 + 7
BODY_POINT = (40, 160)  # the left grille: body, no control
LCD = (134, 99, 250, 78)
TONES = "(Demo) Tundrel Tones,http://127.0.0.1:8420/demo.mp3"
VOICES = "(Demo) Tundrel Voices,http://127.0.0.1:8420/demo.ogg"
MARK = b"\xef\xbb\xbf"
BYTES_PER_SECOND = 44100 * 4  # s16le stereo
DESKTOP = (0x8F, 0xB0, 0xD8)  # the desktop's colour, as in the Linux e2e: no window is this blue


def paint_desktop():
    """Gives the root window the desktop's colour, so that see-through pixels can be told from black."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    root = x11.XDefaultRootWindow(display)
    x11.XSetWindowBackground(display, root, (DESKTOP[0] << 16) | (DESKTOP[1] << 8) | DESKTOP[2])
    x11.XClearWindow(display, root)
    x11.XSync(display, 0)
    # Kept open for the whole run: when its last client leaves, the X server resets the root.
    global DESKTOP_CONNECTION
    DESKTOP_CONNECTION = (x11, display)
    return True


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def body_window():
    found = xdotool("search", "--onlyvisible", "--name", "^" + TITLE + "$").split()
    return found[0] if found else None


def program_windows():
    """The visible radio-sized windows of the display: the body and the control window (each with
    the X windows Wine nests in it)."""
    found = []
    for window in sorted(set(xdotool("search", "--onlyvisible", "--name", ".*").split())):
        if geometry(window)[2:] == (BODY_W, BODY_H):
            found.append(window)
    return found


def geometry(window):
    """x, y, width, height; all -1 for a window that is gone."""
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(re.findall(r"(\w+)=(-?\d+)", out))
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except KeyError:
        return -1, -1, -1, -1


class Shot:
    """The root window's pixels, RGB."""

    def __init__(self):
        raw = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                             capture_output=True).stdout
        self.data = raw if len(raw) == SCREEN_W * SCREEN_H * 3 else bytes(SCREEN_W * SCREEN_H * 3)

    def at(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return tuple(self.data[i:i + 3])

    def ppm(self, x, y, w, h, path, scale=3):
        rows = []
        for row in range(y, y + h):
            line = bytearray()
            for col in range(x, x + w):
                line += bytes(self.at(col, row)) * scale
            rows.append(bytes(line) * scale)
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w * scale, h * scale) + b"".join(rows))


def ocr(shot, x, y, w, h):
    path = os.path.join(WORK, "lcd.ppm")
    shot.ppm(x, y, w, h, path)
    return subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True,
                          text=True).stdout.strip()


def loose(text):
    """Lower-case letters and digits only: what OCR reads reliably from the glass's small font."""
    return "".join(c.lower() for c in text if c.isalnum())


def edits(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
            diagonal = above
    return row[len(b)]


def reads_as(lines, expected):
    """One line read back within a few misread letters, as the Linux e2e allows."""
    return (len(lines) == 1 and
            edits(loose(lines[0]), loose(expected)) <= max(2, len(loose(expected)) // 6))


def glass_lines(glass, name):
    """The glass's lines as tesseract reads them, as in the Linux e2e: grey ink on white (inverted
    when the glass is dark), scaled up four times. glass: the LCD's RGB bytes."""
    scale = 4
    w, h = LCD[2], LCD[3]
    greys = bytes((glass[i] * 3 + glass[i + 1] * 6 + glass[i + 2]) // 10 for i in range(0, len(glass), 3))
    if sum(greys) // len(greys) < 128:
        greys = bytes(255 - g for g in greys)
    rows = [bytes(b for g in greys[y * w:(y + 1) * w] for b in [g] * scale) for y in range(h)]
    path = os.path.join(WORK, "glass-%s.pgm" % name)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w * scale, h * scale) + b"".join(r * scale for r in rows))
    out = subprocess.run(["tesseract", path, "-", "--psm", "6"], capture_output=True, text=True,
                         env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    return [line for line in out.splitlines() if loose(line)]


def glass_of(shot, origin):
    x, y, w, h = origin[0] + LCD[0], origin[1] + LCD[1], LCD[2], LCD[3]
    return b"".join(shot.data[((y + row) * SCREEN_W + x) * 3:((y + row) * SCREEN_W + x + w) * 3]
                    for row in range(h))


def start_texts(origin, failures, figures):
    """The banner, then the welcome text, read back from the glass. Pictures are taken as fast as
    the screen can be read and each new one is read by OCR beside, so a short-lived banner is not
    missed while tesseract works."""
    expected = [("banner", "~ Tundrel ~ v" + VERSION), ("welcome", "~ Welcome to Tundrel ~ " + VERSION)]
    pictures, readings = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as reader:
        end = time.monotonic() + 20
        while time.monotonic() < end and len(pictures) < 40:
            glass = glass_of(Shot(), origin)
            if not pictures or glass != pictures[-1]:
                pictures.append(glass)
                readings.append(reader.submit(glass_lines, glass, str(len(pictures))))
            done = [r.result() for r in readings if r.done()]
            if any(reads_as(lines, expected[1][1]) for lines in done):
                break
            time.sleep(0.05)
        lines = [r.result() for r in readings]
    figures.append("glass at start read %s" % lines)
    first = {name: next((i for i, l in enumerate(lines) if reads_as(l, text)), None) for name, text in expected}
    for name, text in expected:
        if first[name] is None:
            failures.append("the %s %r was not read on the glass (read %s)" % (name, text, lines))
    if None not in first.values() and first["banner"] > first["welcome"]:
        failures.append("the welcome text came before the banner (read %s)" % lines)


def rms(path, seconds=0.5):
    """The RMS (0..1) of the capture's last half second."""
    try:
        size = os.path.getsize(path)
    except OSError:
        return 0.0
    take = int(BYTES_PER_SECOND * seconds) & ~3
    if size < take:
        return 0.0
    with open(path, "rb") as f:
        f.seek(size - take)
        samples = array.array("h", f.read(take))
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0


def demo_titles():
    """The artist and title words of the demo.mp3 songs, from the table the song maker leaves."""
    status = subprocess.run([os.path.join(SOURCE, "server", "local-stations"), "status"],
                            capture_output=True, text=True).stdout
    state = re.search(r"^state: (.*)$", status, re.M)
    words = []
    if state:
        with open(os.path.join(state.group(1), "songs", "songs.tsv"), encoding="utf-8") as f:
            for line in f:
                cells = line.rstrip("\n").split("\t")
                if len(cells) >= 4 and cells[0] == "demo.mp3":
                    words.append((cells[2], cells[3]))
    return words




def fresh_folder(name, with_engine=True):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(os.path.join(DIST, "TUNDRELlite.exe"), folder)
    if with_engine:
        shutil.copy(os.path.join(DIST, "fmodex.dll"), folder)
    return folder


def start(folder, port, capture=None):
    env = dict(os.environ, TUNDREL_SERVER_URL="http://127.0.0.1:%d/" % port,
               TUNDREL_WINE_DISPLAY=os.environ["DISPLAY"])
    if capture:
        # The engine's file output takes a Windows path: Wine's Z: drive is the Linux root.
        env["TUNDREL_AUDIO_OUT"] = "file:Z:" + capture
    return subprocess.Popen([WINE_RUN, os.path.join(folder, "TUNDRELlite.exe")], cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def click(origin, point):
    xdotool("mousemove", "--sync", str(origin[0] + point[0]), str(origin[1] + point[1]))
    xdotool("click", "1")


def stop(program):
    if program.poll() is None:
        program.terminate()
        try:
            program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def session(port, failures, figures):
    folder = fresh_folder("radio")
    capture = os.path.join(WORK, "capture.pcm")
    if os.path.exists(capture):
        os.remove(capture)
    # The last station is Voices, so that picking Tones is a change the picker reports; the volume
    # is a half, so that the knob sits on the track (0.75, the default, puts it past its right end).
    with open(os.path.join(folder, "user_radio.pzt"), "wb") as f:
        f.write(MARK + ("\r\n[USERPREF]\r\nLAST=%s\r\nLNG=US\r\nVOL=0.5\r\n" % VOICES).encode())
    program = start(folder, port, capture)
    try:
        # Wine's first start in a new prefix sets the prefix up first, which takes a while.
        body = wait_until(body_window, 120)
        if not body:
            failures.append("no window")
            return
        # (a) Centred, and both windows there.
        centred = ((SCREEN_W - BODY_W) // 2, (SCREEN_H - BODY_H) // 2)
        both = wait_until(lambda: len(program_windows()) >= 2 and all(
            geometry(w)[:2] == centred for w in program_windows()) and program_windows(), 10)
        if not both:
            failures.append("windows not centred at %s: %s" %
                            (centred, [geometry(w) for w in program_windows()]))
            return
        origin = centred
        desktop = DESKTOP
        # The body painted: the grille is not the desktop; the corners outside the case are.
        shot = wait_until(lambda: (lambda s: s if s.at(origin[0] + BODY_POINT[0], origin[1] + BODY_POINT[1])
                                   != desktop else None)(Shot()), 10)
        if not shot:
            failures.append("the body is not drawn")
            return
        start_texts(origin, failures, figures)
        # Left for a look when something fails.
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(WORK, "start.png")], check=False)
        figures.append("desktop far from the radio %s" % (shot.at(SCREEN_W - 5, SCREEN_H - 5),))
        for corner in [(1, BODY_H - 2), (BODY_W - 2, BODY_H - 2), (1, 1)]:
            pixel = shot.at(origin[0] + corner[0], origin[1] + corner[1])
            if pixel != desktop:
                failures.append("corner %s shows %s, not the desktop's %s" % (corner, pixel, desktop))
        # The knob of the half volume on the track: silver around x 200.
        def knob_span(s):
            xs = [x for y in range(211, 225) for x in range(250)
                  if (lambda p: min(p) >= 110 and max(p) - min(p) <= 40)(
                      s.at(origin[0] + TRACK_X + x, origin[1] + y))]
            return (min(xs) + max(xs)) / 2.0 if len(xs) > 30 else None
        centre = wait_until(lambda: knob_span(Shot()), 5)
        figures.append("knob centre at start %s" % centre)
        if centre is None or abs(centre - 202.5) > 3:
            failures.append("the knob is not at 200 on the track: %s" % centre)

        # (b) Pick Tones (the item above Voices) with the picker's list and the keyboard; it plays.
        shown_before = set(xdotool("search", "--onlyvisible", "--name", ".*").split())
        click(origin, PICKER)
        if not wait_until(lambda: set(xdotool("search", "--onlyvisible", "--name", ".*").split()) - shown_before, 5):
            failures.append("the picker's list did not open")
        xdotool("key", "--clearmodifiers", "Up")
        xdotool("key", "--clearmodifiers", "Return")
        loud = wait_until(lambda: rms(capture) > 0.02 and rms(capture), 20)
        figures.append("RMS playing %.4f" % (loud or 0))
        if not loud:
            # The pick did not start it (the list closed without a change): play does.
            failures.append("the pick did not play")
            click(origin, PLAY)
            loud = wait_until(lambda: rms(capture) > 0.02 and rms(capture), 20)
            if not loud:
                failures.append("no audio in the capture")
                return
        titles = demo_titles()
        seen = []

        def title_on_lcd():
            text = ocr(Shot(), origin[0] + LCD[0], origin[1] + LCD[1], LCD[2], LCD[3])
            seen.append(text)
            # OCR may miss accents: the title's ASCII words are enough.
            for artist, title in titles:
                words = [w for w in re.findall(r"[A-Za-z]{3,}", artist + " " + title)]
                if words and all(w in text for w in words):
                    return artist + " - " + title
            return None
        shown = wait_until(title_on_lcd, 20)
        figures.append("LCD read %r" % (shown or seen[-3:]))
        if not shown:
            failures.append("no announced title on the LCD (read %s)" % seen[-3:])
        else:
            # The radio playing, with a margin as in the Linux store picture (600 x 400), for a look.
            left, top = origin[0] - (600 - BODY_W) // 2, origin[1] - (400 - BODY_H) // 2
            subprocess.run(["import", "-silent", "-window", "root", "-crop", "600x400+%d+%d" % (left, top),
                            "+repage", os.path.join(WORK, "playing.png")], check=False)

        # The knob: a click at 100 on the track gives a quarter, half the level.
        before = rms(capture, 2.0)
        click(origin, (TRACK_X + 100, TRACK_Y))
        centre = wait_until(lambda: (lambda c: c if c is not None and abs(c - 102.5) <= 3 else None)(
            knob_span(Shot())), 5)
        if centre is None:
            failures.append("the knob did not move to 100: %s" % knob_span(Shot()))
        mark = os.path.getsize(capture)
        wait_until(lambda: os.path.getsize(capture) > mark + 3 * BYTES_PER_SECOND, 10)
        after = rms(capture, 2.0)
        figures.append("RMS at 0.5 %.4f, at 0.25 %.4f" % (before, after))
        if not (0.3 < after / max(before, 1e-9) < 0.75):
            failures.append("the knob did not halve the level: %.4f -> %.4f" % (before, after))

        # (c) Stop: the capture goes quiet or stops growing.
        click(origin, PLAY)

        def quiet():
            size = os.path.getsize(capture)
            time.sleep(0.5)  # proves the capture does not grow, or grows with silence
            return os.path.getsize(capture) == size or rms(capture) < 0.001
        if not wait_until(quiet, 10):
            failures.append("stop did not silence the capture (RMS %.4f)" % rms(capture))

        # (d) Dragging the body moves both windows together.
        windows = program_windows()
        start_x, start_y = origin[0] + BODY_POINT[0], origin[1] + BODY_POINT[1]
        xdotool("mousemove", "--sync", str(start_x), str(start_y))
        xdotool("mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", "--sync", str(start_x + 4 * step), str(start_y + 3 * step))
        xdotool("mouseup", "1")
        moved = (origin[0] + 40, origin[1] + 30)
        if not wait_until(lambda: all(geometry(w)[:2] == moved for w in windows), 10):
            failures.append("the drag left the windows at %s, not %s" % ([geometry(w) for w in windows], moved))
        position = geometry(body)[:2]

        # (e) Power: code 0, and the settings hold the station, the volume and the position.
        click(position, POWER)
        try:
            code = program.wait(20)
        except subprocess.TimeoutExpired:
            failures.append("power did not end the program")
            return
        if code != 0:
            failures.append("exit code %d after power" % code)
        with open(os.path.join(folder, "user_radio.pzt"), "rb") as f:
            saved = f.read()
        expected = MARK + ("\r\n[USERPREF]\r\nLAST=%s\r\nLNG=US\r\nVOL=0.25\r\nPLAN=0\r\nWX=%d\r\nWY=%d\r\n"
                           % (TONES, position[0], position[1])).encode()
        if saved != expected:
            failures.append("user_radio.pzt is %r, not %r" % (saved, expected))
    finally:
        stop(program)


def without_engine(port, failures):
    folder = fresh_folder("no-engine", with_engine=False)
    program = start(folder, port)
    appeared = []
    try:
        code = None
        end = time.monotonic() + 30
        while time.monotonic() < end and code is None:
            if body_window():
                appeared.append(True)
            code = program.poll()
            time.sleep(0.1)
        if code is None:
            failures.append("without fmodex.dll the program did not end")
        elif code != 0:
            failures.append("without fmodex.dll the exit code is %d" % code)
        if appeared:
            failures.append("without fmodex.dll a window appeared")
        if sorted(os.listdir(folder)) != ["TUNDRELlite.exe"]:
            failures.append("without fmodex.dll files were written: %s" % sorted(os.listdir(folder)))
    finally:
        stop(program)


def stepped(steps):
    """The project's version with `steps` added to its last number, keeping its width."""
    head, _, last = VERSION.rpartition(".")
    number = str(max(0, int(last) + steps)).rjust(len(last), "0")
    return (head + "." if head else "") + number


def answer_yes(title, seconds):
    """Waits for the message box of this title and answers Yes (its default button) with Return;
    Wine's boxes take keys once activated through the window manager. The box's window, or None."""
    box = wait_until(lambda: xdotool("search", "--name", "^" + title + "$").split(), seconds)
    if box:
        xdotool("windowactivate", "--sync", box[0])
        xdotool("key", "--clearmodifiers", "Return")
    return box


def update(port, failures, figures):
    """A newer signed version on the server: the player asks, Yes hands over to updaterlite.exe,
    which swaps in the new player (the stand-in that leaves "started" beside itself), asks to start
    it and, after Yes, starts it."""
    folder = fresh_folder("update")
    with open(os.path.join(folder, "user_radio.pzt"), "wb") as f:
        f.write(MARK + ("\r\n[USERPREF]\r\nLAST=%s\r\nLNG=US\r\nVOL=0.5\r\n" % TONES).encode())
    newer = stepped(1)
    package = os.path.join(WORK, "lastlite.bak")
    shutil.copy(NEW_PLAYER, package)
    subprocess.run(["minisign", "-S", "-s", os.path.join(SOURCE, "server", "release-keys", "dev.key"),
                    "-m", package, "-t", "tundrel " + newer], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    with open(package, "rb") as f:
        new_player = f.read()
    with open(package + ".minisig", "rb") as f:
        ServedFiles.files = dict(ServedFiles.files, **{"/lastlite.pzt": (newer + "\r\n").encode(),
                                            "/lastlite.bak": new_player, "/lastlite.bak.minisig": f.read()})
    began = time.monotonic()
    program = start(folder, port)
    try:
        if not answer_yes("Update", 60):
            failures.append("update: the player did not ask to update to %s" % newer)
            return
        if body_window():
            failures.append("update: the radio's window shows beside the question")
        try:
            code = program.wait(30)
            if code != 0:
                failures.append("update: the player ended with code %d after Yes" % code)
        except subprocess.TimeoutExpired:
            failures.append("update: the player did not end after Yes")
        if not answer_yes("OK !", 60):
            failures.append("update: the updater did not ask to start the new player")
            return
        started = wait_until(lambda: os.path.exists(os.path.join(folder, "started")), 60)
        figures.append("update to %s: new player started after %.1f s" % (newer, time.monotonic() - began))
        if not started:
            failures.append("update: the new player did not start")
        with open(os.path.join(folder, "TUNDRELlite.exe"), "rb") as f:
            if f.read() != new_player:
                failures.append("update: TUNDRELlite.exe is not the new player")
    finally:
        stop(program)


def main():
    global SCREEN_W, SCREEN_H
    SCREEN_W, SCREEN_H = (int(v) for v in xdotool("getdisplaygeometry").split())
    os.makedirs(WORK, exist_ok=True)
    if not paint_desktop():
        print("FAIL no display")
        return 1
    with open(os.path.join(SOURCE, "server", "www", "radiolist07.pzt"), "rb") as f:
        ServedFiles.files = {"/radiolist07.pzt": f.read(), "/lastlite.pzt": (VERSION + "\r\n").encode()}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ServedFiles)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    # The demo stations: started for this run unless already on air, and then left alone at its end.
    stations = os.path.join(SOURCE, "server", "local-stations")
    token = "radio-e2e-%d" % os.getpid()
    subprocess.run([stations, "start", "--token", token], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures, figures = [], []
    began = time.monotonic()
    try:
        session(port, failures, figures)
        without_engine(port, failures)
        update(port, failures, figures)
    finally:
        manager.terminate()
        manager.wait()
        server.shutdown()
        subprocess.run([stations, "stop", "--token", token], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for figure in figures:
        print(figure)
    for failure in failures:
        print("FAIL", failure)
    print("radio e2e: %d failures in %.0f s" % (len(failures), time.monotonic() - began))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Installing for one user as the README says, into a temporary home: the program folder holds the
player and its engine and nothing else, the menu entry and the metainfo pass the desktop's validators,
the icons have their sizes, the menu entry starts the radio in the program folder (it saves its
settings there), and uninstalling leaves nothing but the settings file, or nothing at all with --purge.
Argument: the build folder with the built player."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build")
ENTRY = "share/applications/org.tundrel.Tundrel.desktop"
METAINFO = "share/metainfo/org.tundrel.Tundrel.metainfo.xml"
SIZES = [16, 24, 32, 48, 64, 128, 256, 512]


def run(args, home, check=True):
    env = dict(os.environ, HOME=home, TUNDREL_NO_BUILD="1", TUNDREL_BUILD_DIR=BUILD_DIR)
    done = subprocess.run(args, env=env, cwd=SOURCE_DIR, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def files_under(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return sorted(found)


def entry_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys[key] = value
    return keys


def exec_argv(value):
    """The Exec key as a desktop reads it: the string escapes first, then the arguments, blank-separated,
    double-quoted ones with backslash before any of the four reserved characters."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)),
                   value)
    args, i = [], 0
    while i < len(value):
        if value[i] == " ":
            i += 1
            continue
        if value[i] != '"':
            end = value.find(" ", i)
            end = len(value) if end < 0 else end
            args.append(value[i:end])
            i = end
            continue
        arg, i = "", i + 1
        while value[i] != '"':
            if value[i] == "\\" and value[i + 1] in '"`$\\':
                i += 1
            arg += value[i]
            i += 1
        args.append(arg)
        i += 1
    return args


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class Display:
    """Xvfb on a free display, for starting the radio the way the menu entry does."""

    def __enter__(self):
        # The server picks a free display number itself and writes it when it is ready: no race with
        # another display starting at the same moment.
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                                        "1024x768x24"], stderr=subprocess.DEVNULL, pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as ready:
            number = ready.readline().strip()
        if not number:
            self.server.kill()
            self.server.wait(10)
            raise AssertionError("no virtual display")
        self.name = f":{number}"
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(10)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, text=True).stdout


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class InstallForOneUser(unittest.TestCase):
    def setUp(self):
        self.home_holder = tempfile.TemporaryDirectory(prefix="tundrel-install-")
        self.home = self.home_holder.name
        self.prefix = os.path.join(self.home, ".local")
        self.program = os.path.join(self.prefix, "lib", "tundrel")
        self.log = self.home + ".radio.log"

    def tearDown(self):
        self.home_holder.cleanup()
        if os.path.exists(self.log):
            os.remove(self.log)

    def test_install_start_from_the_menu_entry_and_uninstall(self):
        run(["scripts/install-user"], self.home)
        self.assertEqual(sorted(os.listdir(self.program)), ["TUNDRELlite", "libfmodex.so"])
        self.assertTrue(os.access(os.path.join(self.program, "TUNDRELlite"), os.X_OK))

        entry = os.path.join(self.prefix, ENTRY)
        subprocess.run(["desktop-file-validate", entry], check=True)
        keys = entry_keys(entry)
        self.assertEqual(keys["Path"], self.program)
        self.assertEqual(exec_argv(keys["Exec"]), [os.path.join(self.program, "TUNDRELlite")])
        self.assertEqual(keys["Icon"], "org.tundrel.Tundrel")
        metainfo = os.path.join(self.prefix, METAINFO)
        validated = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain", metainfo],
                                   capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        for size in SIZES:
            icon = os.path.join(self.prefix, f"share/icons/hicolor/{size}x{size}/apps/org.tundrel.Tundrel.png")
            self.assertEqual(png_size(icon), (size, size))

        # Start it as a desktop starts the entry: Exec in the Path folder. It finds its engine beside
        # itself, and at the power button it saves its settings in that folder.
        with Display() as display, open(self.log, "w") as log:
            radio = subprocess.Popen(exec_argv(keys["Exec"]), cwd=keys["Path"],
                                     env=dict(os.environ, DISPLAY=display.name, TUNDREL_AUDIO_OUT="null",
                                              # A port where nothing listens: never a developer's server.
                                              TUNDREL_SERVER_URL="http://127.0.0.1:9/",
                                              QT_QPA_PLATFORM="xcb", HOME=self.home,
                                              # No bus here: keep libdbus from starting one in this home.
                                              DBUS_SESSION_BUS_ADDRESS="disabled:"),
                                     stdout=subprocess.DEVNULL, stderr=log)
            try:
                body = []
                self.assertTrue(wait_until(
                    lambda: body.append(display.xdotool("search", "--onlyvisible", "--name",
                                                        "^Alpha Window Test$").split()) or body[-1], 30),
                    "the radio opened no window: " + read(self.log) +
                    display.xdotool("search", "--name", "Alpha") + f" exit {radio.poll()} display {display.name!r}")
                geometry = dict(line.split("=") for line in
                                display.xdotool("getwindowgeometry", "--shell", body[-1][0]).split())
                x, y = int(geometry["X"]) + 97, int(geometry["Y"]) + 274  # the power button
                time.sleep(1)
                display.xdotool("mousemove", str(x), str(y), "click", "1")
                self.assertEqual(radio.wait(15), 0)
            finally:
                if radio.poll() is None:
                    radio.kill()
                    radio.wait()
        self.assertTrue(os.path.exists(os.path.join(self.program, "user_radio.pzt")))

        # What the self-update leaves beside the player goes too; the settings stay.
        for name in ["updaterlite", "TUNDRELlite.old"]:
            open(os.path.join(self.program, name), "wb").close()
        run(["scripts/uninstall-user"], self.home)
        self.assertEqual(files_under(self.home), [".local/lib/tundrel/user_radio.pzt"])

        run(["scripts/uninstall-user", "--purge"], self.home)
        self.assertEqual(files_under(self.home), [])
        self.assertFalse(os.path.exists(self.program))

    def test_a_prefix_with_blanks_and_quotes_gives_a_valid_entry(self):
        prefix = os.path.join(self.home, 'my "radio" $apps')
        run(["scripts/install-user", "--prefix", prefix], self.home)
        entry = os.path.join(prefix, ENTRY)
        subprocess.run(["desktop-file-validate", entry], check=True)
        keys = entry_keys(entry)
        program = os.path.join(prefix, "lib", "tundrel")
        self.assertEqual(keys["Path"], program)
        self.assertEqual(exec_argv(keys["Exec"]), [os.path.join(program, "TUNDRELlite")])
        run(["scripts/uninstall-user", "--prefix", prefix, "--purge"], self.home)
        self.assertEqual(files_under(self.home), [])


if __name__ == "__main__":
    unittest.main()

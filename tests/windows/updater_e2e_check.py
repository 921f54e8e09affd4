#!/usr/bin/env python3
"""updaterlite.exe under Wine against a local release server on a free port: a good signed newer
package takes the player's place, the question to start it appears and Yes starts it; a tampered,
unsigned, foreign-key, replayed or older package ends with the old player byte for byte and nothing
else left in the folder. The new player is marker_player.exe, which leaves the file "started" beside
itself when it runs. Runs on a display of its own (xvfb-run).
Usage: updater_e2e_check.py WINE_RUN UPDATERLITE NEW_PLAYER WORK"""
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from served_files import ServedFiles  # noqa: E402

WINE_RUN, UPDATER, NEW_PLAYER, WORK = sys.argv[1:5]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEV_KEY = os.path.join(SOURCE, "server", "release-keys", "dev.key")
VERSION = "9.99.9"  # newer than the build's own (versions compare as their digits run together)
OLD_PLAYER = b"MZ the old player, never started by these cases\n" * 64
MARKER = "started"  # what the new player leaves beside itself when it runs




def signed(package, work, version=VERSION, key=DEV_KEY):
    path = os.path.join(work, "package")
    with open(path, "wb") as f:
        f.write(package)
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-t", "tundrel " + version],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return f.read()


def wait_until(condition, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def windows(title):
    out = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"], capture_output=True, text=True)
    return out.stdout.split()


def contents(folder):
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def run_case(name, package, signature, port, version=VERSION):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "TUNDRELlite.exe"), "wb") as f:
        f.write(OLD_PLAYER)
    ServedFiles.files = {"/lastlite.bak": package, "/lastlite.pzt": (version + "\r\n").encode()}
    if signature is not None:
        ServedFiles.files["/lastlite.bak.minisig"] = signature
    ServedFiles.served = set()
    # The display xvfb-run gave this run, with its window manager, for every program of the prefix.
    env = dict(os.environ, TUNDREL_SERVER_URL="http://127.0.0.1:%d/" % port,
               TUNDREL_WINE_DISPLAY=os.environ["DISPLAY"])
    updater = subprocess.Popen([WINE_RUN, UPDATER], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder, updater


def stop(updater):
    if updater.poll() is None:
        updater.terminate()
        try:
            updater.wait(30)
        except subprocess.TimeoutExpired:
            updater.kill()
            updater.wait()


def main():
    os.makedirs(WORK, exist_ok=True)
    with open(NEW_PLAYER, "rb") as f:
        new_player = f.read()
    signature = signed(new_player, WORK)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ServedFiles)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    failures = []
    # A window manager, as in the Linux e2e: Wine's boxes take keys once activated through it.
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return cases(port, new_player, signature, failures)
    finally:
        manager.terminate()
        manager.wait()
        server.shutdown()


def cases(port, new_player, signature, failures):

    # A good signed newer package: swapped in before the question, nothing else left.
    folder, updater = run_case("good", new_player, signature, port)
    try:
        if not wait_until(lambda: windows("OK !")):
            failures.append("good: no question to start the program")
        else:
            found = contents(folder)
            if found.get("TUNDRELlite.exe") != new_player:
                failures.append("good: the player was not swapped")
            if set(found) != {"TUNDRELlite.exe"}:
                failures.append("good: leftovers %s" % sorted(set(found) - {"TUNDRELlite.exe"}))
            box = windows("OK !")[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", box], check=False)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=False)  # Yes
            try:
                updater.wait(60)
            except subprocess.TimeoutExpired:
                failures.append("good: the updater did not end after Yes (question %s)" %
                                ("still shown" if windows("OK !") else "answered"))
            if not wait_until(lambda: os.path.exists(os.path.join(folder, MARKER))):
                failures.append("good: the new player did not start after Yes")
            if contents(folder).get("TUNDRELlite.exe") != new_player:
                failures.append("good: the new player is not in place at the end")
    finally:
        stop(updater)

    # Refused packages: each ends with the old player byte for byte and nothing else in the folder.
    tampered = bytearray(new_player)
    tampered[len(tampered) // 2] ^= 0x01
    other_key = os.path.join(WORK, "other.key")
    if not os.path.exists(other_key):
        subprocess.run(["minisign", "-G", "-W", "-p", other_key + ".pub", "-s", other_key],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    refused = [
        ("tampered", bytes(tampered), signature, VERSION),
        ("unsigned", new_player, None, VERSION),
        ("foreign-key", new_player, signed(new_player, WORK, key=other_key), VERSION),
        # An old release's genuine signature served under a newer version number.
        ("replayed", new_player, signed(new_player, WORK, version="1.0.1"), VERSION),
        ("older", new_player, signed(new_player, WORK, version="0.0.1"), "0.0.1"),
    ]
    for name, package, signature_file, version in refused:
        folder, updater = run_case(name, package, signature_file, port, version)
        try:
            # The check follows the downloads: done once the package's name is gone, or a question
            # shows. A missing signature fails the run as soon as the server answers 404.
            wanted = set(ServedFiles.files)
            downloaded = wait_until(lambda: ServedFiles.served >= wanted)
            ended = downloaded and wait_until(
                lambda: not os.path.exists(os.path.join(folder, "lastlite.bak")) or windows("OK !"))
            if not ended:
                failures.append(name + ": the updater never finished its check")
            if windows("OK !"):
                failures.append(name + ": the package was accepted")
            found = contents(folder)
            if MARKER in found:
                failures.append(name + ": the new player was started")
            if found != {"TUNDRELlite.exe": OLD_PLAYER}:
                failures.append(name + ": the folder changed: %s" % sorted(found))
            if updater.poll() is not None:
                failures.append(name + ": the updater ended instead of showing the failure")
        finally:
            stop(updater)

    for failure in failures:
        print("FAIL", failure)
    print("updater e2e: %d cases, %d failures" % (1 + len(refused), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""fmodex.dll under Wine against the engine's stream server (tests/e2e/fixtures/stream_server.py):
engine_drive.exe calls the entry points by name, the audio goes to a capture file, and each case
checks the open's result and time, the titles seen, and the capture. Usage:
engine_e2e_check.py WINE_RUN ENGINE_DRIVE WORK"""
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(__file__))
from engine_wine import drive as drive_with, rms_db, seconds_of  # noqa: E402

WINE_RUN, DRIVE, WORK = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
SERVER = os.path.join(os.path.dirname(__file__), "..", "e2e", "fixtures", "stream_server.py")
OPEN_BOUND_MS = 11000


def drive(url, seconds, capture, volume=None, **more):
    return drive_with(WINE_RUN, DRIVE, url, seconds, capture, volume, **more)


def fresh(name):
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        os.remove(path)
    return path


def make_certificates():
    """A test authority and a server certificate from it, and a self-signed one (both for 127.0.0.1)."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=WORK)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Tundrel Test CA",
            "-keyout", "ca-key.pem", "-out", "ca.pem")
    openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "key.pem", "-out", "cert.csr")
    # Wine's WinINet matches the host against DNS names only: the trusted case is reached as localhost.
    with open(os.path.join(WORK, "san.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-days", "2", "-in", "cert.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem",
            "-CAcreateserial", "-extfile", "san.ext", "-out", "cert.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", "self-key.pem", "-out", "self.pem")


def wine_prefix():
    """The prefix scripts/wine-run uses for DRIVE."""
    if os.environ.get("TUNDREL_WINEPREFIX"):
        return os.environ["TUNDREL_WINEPREFIX"]
    folder = os.path.dirname(os.path.abspath(DRIVE))
    while folder != "/" and not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        folder = os.path.dirname(folder)
    return os.path.join(folder, "wineprefix")


def start_server(mp3, cert=None, key=None):
    args = [sys.executable, SERVER, "--mp3", mp3] + (["--tls-cert", cert, "--tls-key", key] if cert else [])
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    tls_port = int(server.stdout.readline().split()[1]) if cert else None
    return server, port, tls_port


def main():
    os.makedirs(WORK, exist_ok=True)
    wav, mp3 = os.path.join(WORK, "tone.wav"), os.path.join(WORK, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "6", "sine", "440", "vol", "0.5"], check=True)
    subprocess.run(["lame", "--silent", "-b", "128", wav, mp3], check=True)
    make_certificates()
    # The plain server also speaks TLS with a certificate from the test authority; a second one with a
    # self-signed certificate.
    server, port, tls_port = start_server(mp3, os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem"))
    self_signed, _, self_port = start_server(mp3, os.path.join(WORK, "self.pem"), os.path.join(WORK, "self-key.pem"))
    # Its TLS port does one handshake only: the trusted case has a server of its own.
    trusted_server, _, trusted_port = start_server(mp3, os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem"))
    failures = []
    try:
        base = f"http://127.0.0.1:{port}"

        def check(name, ok, detail):
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}", flush=True)
            if not ok:
                failures.append(name)

        def count_of(ident, what="count"):
            return subprocess.run(["curl", "-s", f"{base}/{what}?id={ident}"], capture_output=True,
                                  text=True).stdout.strip()

        # Cases that mostly wait for a bound run side by side (each is its own Wine process).
        def bad_open(name, url):
            r = drive(url, 0.5, None)
            check(f"bad open, {name}", r.get("open", 0) != 0 and r["open_ms"] < OPEN_BOUND_MS,
                  f"result {r.get('open')} in {r.get('open_ms')} ms")

        def drip_on_reconnect():
            # Cut after 1 s; every reconnect drips 20 bytes a second and is left at the open limit.
            drive(base + "/stream.mp3?cut=1&afterrate=20&id=dripre", 14, None)
            count = count_of("dripre")
            check("a reconnect that drips is left at the open limit", count.isdigit() and int(count) >= 3,
                  f"{count} connections in 14 s")

        def drip_while_playing():
            # 2 s of audio, then a drip: the stall bound ends the connection, the next one plays.
            capture = fresh("dripplay.raw")
            drive(base + "/stream.mp3?dripafter=2&id=dripplay", 15, capture)
            count, seconds = count_of("dripplay"), seconds_of(capture)
            check("a connection that drips while playing is left at the stall bound",
                  count == "2" and seconds > 4.0, f"{count} connections, {seconds:.1f} s of audio in 15 s")

        def tls_refused(name, url):
            r = drive(url, 0.5, None)
            check(f"https, {name}, refused", r.get("open", 0) != 0 and r["open_ms"] < OPEN_BOUND_MS,
                  f"result {r.get('open')} in {r.get('open_ms')} ms")

        waiting = [
            (bad_open, "404", base + "/status/404"), (bad_open, "503", base + "/status/503"),
            (bad_open, "HTML page", base + "/page.html"), (bad_open, "random bytes", base + "/noise"),
            (bad_open, "never answers", base + "/stall"), (bad_open, "headers then nothing", base + "/stall-body"),
            (bad_open, "endless headers", base + "/endless-headers"),
            (bad_open, "drip", base + "/stream.mp3?rate=20"), (bad_open, "refused port", "http://127.0.0.1:1/x"),
            (tls_refused, "self-signed certificate", f"https://127.0.0.1:{self_port}/stream.mp3"),
            (tls_refused, "authority not trusted", f"https://localhost:{tls_port}/stream.mp3"),
            (drip_on_reconnect,), (drip_while_playing,),
        ]
        with ThreadPoolExecutor(max_workers=4) as pool:
            for job in [pool.submit(case[0], *case[1:]) for case in waiting]:
                job.result()

        # A certificate from an authority the system trusts plays. Wine trusts what the host's bundle
        # holds: the test authority is added to it in a private mount namespace of the Wine process
        # (needs root, as the Linux case does).
        if os.geteuid() == 0:
            bundle = os.path.join(WORK, "ca-bundle.crt")
            with open(bundle, "w") as out, open("/etc/ssl/certs/ca-certificates.crt") as system, \
                    open(os.path.join(WORK, "ca.pem")) as ca:
                out.write(system.read() + ca.read())
            trusted = os.path.join(WORK, "trusted-wine-run")
            with open(trusted, "w") as f:
                f.write("#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt"
                        " && exec \"$@\"' %s %s \"$@\"\n" % (bundle, os.path.abspath(WINE_RUN)))
            os.chmod(trusted, 0o755)
            # Wine reads the host's bundle once per session of its server (into a volatile key): the
            # session of the earlier cases has to end first, the next one starts inside the namespace.
            subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=dict(os.environ, WINEPREFIX=wine_prefix()))
            capture = fresh("tls.raw")
            r = drive_with(trusted, DRIVE, f"https://localhost:{trusted_port}/stream.mp3", 2, capture)
            level, seconds = rms_db(capture)
            check("https, trusted authority, plays", r.get("open") == 0 and level is not None and level > 60,
                  f"open {r.get('open')}, {seconds:.1f} s of audio at {level if level is None else round(level, 1)} dB")
        else:
            print("skip https, trusted authority, plays: needs root for a private mount namespace")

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
            capture = fresh("capture.raw")
            r = drive(base + path, 2, capture)
            level, seconds = rms_db(capture) if os.path.exists(capture) else (None, 0)
            seen = [t[0] for t in r["tags"]]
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
            capture = fresh(f"volume{volume}.raw")
            drive(base + "/stream.mp3", 2, capture, volume)
            levels.append(rms_db(capture)[0])
        check("quarter volume", abs(levels[0] - levels[1] - 12.04) < 0.5, f"{levels[0]:.2f} dB vs {levels[1]:.2f} dB")

        # A dropped stream comes back: cut after 1 s of audio, played for 4 s.
        capture = fresh("drop.raw")
        drive(base + "/stream.mp3?cut=1&id=drop1", 4, capture)
        count, seconds = count_of("drop1"), seconds_of(capture)
        check("dropped stream comes back", count not in ("", "0", "1") and seconds > 2.5,
              f"{count} connections, {seconds:.1f} s of audio in 4 s")

        # A 4xx answer to a reconnect gives up.
        drive(base + "/stream.mp3?cut=1&after=403&id=gone1", 4, None)
        count = count_of("gone1")
        check("reconnect gives up on 403", count == "2", f"{count} connections")

        # Stop ends the audio and closes the connection while the process still runs (it lingers 1.5 s).
        capture = fresh("stop.raw")

        def after_stop():
            deadline = time.monotonic() + 1.0
            while count_of("stop1", "open") != "0" and time.monotonic() < deadline:
                time.sleep(0.05)  # polling the server's count
            return count_of("stop1", "open"), seconds_of(capture)

        r = drive(base + "/stream.mp3?id=stop1", 1.5, capture, linger=1.5, on_stop=after_stop)
        left, at_stop = r.get("on_stop", ("?", 0))
        at_exit = seconds_of(capture)
        check("stop ends the audio and closes the connection", left == "0" and at_stop > 0.3 and
              at_exit - at_stop < 0.05, f"{left} open after the stop, {at_stop:.2f} s of audio at the stop, "
              f"{at_exit:.2f} s at the exit")
    finally:
        for s in (server, self_signed, trusted_server):
            s.terminate()
            s.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The package signature table on Windows: the cases of the Linux unit test (updater_swap_test's
Package.OnlyANewerPackageSignedForTheServersVersionIsTrusted), made here with minisign, the
development key the build trusts and a second key pair made at test time, then answered under Wine by
signature_cases.exe through the updater's own check (UpdateFolder + packageTrusted).
Usage: signature_cases_check.py WINE_RUN SIGNATURE_CASES PROJECT_VERSION WORK"""
import hashlib
import os
import shutil
import subprocess
import sys

WINE_RUN, PROGRAM, PROJECT_VERSION, WORK = sys.argv[1:5]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEV_KEY = os.path.join(SOURCE, "server", "release-keys", "dev.key")
PACKAGE = b"MZ new player"


def stepped(steps):
    """The project's version with `steps` added to its last number, keeping its width."""
    head, _, last = PROJECT_VERSION.rpartition(".")
    number = str(max(0, int(last) + steps)).rjust(len(last), "0")
    return (head + "." if head else "") + number


def sign(package, version, key, mode=None):
    path = os.path.join(WORK, "to-sign")
    with open(path, "wb") as f:
        f.write(package)
    command = ["minisign", "-S", "-s", key, "-m", path, "-t", "tundrel " + version]
    if mode:
        command.insert(2, mode)
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        signature = f.read()
    os.remove(path + ".minisig")
    return signature


def as_legacy(signature):
    """The same signature labelled "Ed" (legacy, over the file itself) instead of "ED" (its digest)."""
    line = signature.index(b"\n") + 1
    assert signature[line:line + 2] == b"RU"
    return signature[:line + 1] + b"W" + signature[line + 2:]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    cases_folder = os.path.join(WORK, "cases")
    os.makedirs(cases_folder)
    other_key = os.path.join(WORK, "other.key")
    subprocess.run(["minisign", "-G", "-W", "-p", other_key + ".pub", "-s", other_key],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    following, later, much_later = stepped(1), stepped(2), stepped(6)
    older, same = stepped(-1), PROJECT_VERSION
    good = sign(PACKAGE, following, DEV_KEY)
    signed_for = b"tundrel " + following.encode()
    tampered_comment = good.replace(signed_for, b"tundrel " + much_later.encode(), 1)
    assert tampered_comment != good
    # name: (package or None, version file, signature or None, trusted)
    cases = {
        "signed-newer-package": (PACKAGE, following + "\r\n", good, True),
        "version-file-with-blanks-around": (PACKAGE, " " + following + " \n", good, True),
        # minisign's legacy mode signs the file itself: refused, even from the right key.
        "legacy-signature": (PACKAGE, following, sign(PACKAGE, following, DEV_KEY, "-l"), False),
        # The hashed signature relabelled as legacy, over a file that holds the package's digest.
        "digest-under-a-relabelled-signature":
            (hashlib.blake2b(PACKAGE).digest(), following, as_legacy(good), False),
        "one-byte-changed": (b"MZ new plAyer", following, good, False),
        "unsigned": (PACKAGE, following, None, False),
        "signature-lines-only": (PACKAGE, following, good[:good.index(b"trusted comment")], False),
        "another-key": (PACKAGE, following, sign(PACKAGE, following, other_key), False),
        "trusted-comment-changed": (PACKAGE, much_later, tampered_comment, False),
        "signed-version-differs-from-the-version-file":
            (PACKAGE, following, sign(PACKAGE, later, DEV_KEY), False),
        "older-signed-package-under-a-newer-version-file":
            (PACKAGE, following, sign(PACKAGE, older, DEV_KEY), False),
        "older-signed-package-honest-version-file": (PACKAGE, older, sign(PACKAGE, older, DEV_KEY), False),
        "the-same-version": (PACKAGE, same, sign(PACKAGE, same, DEV_KEY), False),
        "empty-version-file": (PACKAGE, "", sign(PACKAGE, "", DEV_KEY), False),
        "no-package-at-all": (None, following, good, False),
    }
    for name, (package, version, signature, _) in cases.items():
        folder = os.path.join(cases_folder, name)
        os.makedirs(folder)
        if package is not None:
            with open(os.path.join(folder, "lastlite.bak"), "wb") as f:
                f.write(package)
        with open(os.path.join(folder, "version"), "wb") as f:
            f.write(version.encode())
        if signature is not None:
            with open(os.path.join(folder, "signature"), "wb") as f:
                f.write(signature)

    run = subprocess.run([WINE_RUN, PROGRAM, cases_folder], capture_output=True, text=True, timeout=240)
    answers = dict(line.split() for line in run.stdout.splitlines() if len(line.split()) == 2)
    failures = []
    if run.returncode != 0:
        failures.append("signature_cases ended with %d: %s" % (run.returncode, run.stderr.strip()[-400:]))
    for name, (_, _, _, trusted) in cases.items():
        wanted = "trusted" if trusted else "refused"
        got = answers.get(name, "no answer")
        if got != wanted:
            failures.append("%s: %s, wanted %s" % (name, got, wanted))
    for failure in failures:
        print("FAIL", failure)
    print("signature cases: %d cases, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The installer under Wine, as a user meets it, in a Wine prefix of the test's own: a silent install
(/S) into %LOCALAPPDATA%\\Programs\\Tundrel without administrator rights, the Start-menu shortcut
starting the program from the install folder, the entry in the list of installed programs, and the
silent uninstaller removing the program and keeping user_radio.pzt (removing it with /REMOVESETTINGS).
The installer is made by packaging/package.cmake from a stand-in TUNDRELlite.exe (which reports where
it started) and the build's fmodex.dll. Usage:
installer_check.py WINE_RUN SOURCE_DIR WORK STANDIN_EXE FMODEX_DLL VERSION TARGET"""
import atexit
import glob
import os
import shutil
import subprocess
import sys

WINE_RUN, SOURCE, WORK, STANDIN, FMODEX, VERSION, TARGET = sys.argv[1:8]
PREFIX = os.path.join(WORK, "wineprefix")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def wine(program, *args):
    # Shortcuts must not reach the desktop of the user running the tests.
    env = dict(os.environ, TUNDREL_WINEPREFIX=PREFIX, WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
    return subprocess.run([WINE_RUN, program, *args], env=env, timeout=300, capture_output=True, text=True)


def wine_settled():
    # The prefix's registry reaches its files when its own wineserver ends.
    env = dict(os.environ, WINEPREFIX=PREFIX)
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env, timeout=120)


def user_folder(*parts):
    found = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", *parts))
    found = [f for f in found if "/users/Public/" not in f]
    return found[0] if found else os.path.join(PREFIX, "drive_c", "users", "?", *parts)


def stop_wine():
    # The prefix's wineserver, and the virtual display wine-run may have started for it.
    subprocess.run([WINE_RUN, "--stop", PREFIX], capture_output=True, timeout=120)
    wine_settled()


atexit.register(stop_wine)
shutil.rmtree(WORK, ignore_errors=True)
files = os.path.join(WORK, "files")
os.makedirs(files)
shutil.copy(STANDIN, os.path.join(files, "TUNDRELlite.exe"))
shutil.copy(FMODEX, os.path.join(files, "fmodex.dll"))
subprocess.run(["cmake", "-DFILES=" + files, "-DOUT=" + WORK, "-DVERSION=" + VERSION, "-DTARGET=" + TARGET,
                "-DMAKENSIS=makensis", "-DSKIP_ZIP=ON", "-P", os.path.join(SOURCE, "packaging", "package.cmake")],
               check=True)
setup = os.path.join(WORK, "Tundrel-%s-%s-setup.exe" % (VERSION, TARGET))

result = wine(setup, "/S")
check(result.returncode == 0, "silent install ends with 0 (got %d)" % result.returncode)
wine_settled()
install = user_folder("AppData", "Local", "Programs", "Tundrel")
for name in ("TUNDRELlite.exe", "fmodex.dll", "readme.txt", "uninstall.exe"):
    check(os.path.isfile(os.path.join(install, name)), "installed " + name)
with open(os.path.join(install, "fmodex.dll"), "rb") as a, open(FMODEX, "rb") as b:
    check(a.read() == b.read(), "fmodex.dll installed byte for byte")

registry = open(os.path.join(PREFIX, "user.reg"), encoding="utf-8", errors="replace").read()
key = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Tundrel]"
check(key in registry, "an entry in the list of installed programs (HKCU)")
entry = registry.split(key, 1)[1].split("\n[", 1)[0] if key in registry else ""
check('"DisplayName"="Tundrel"' in entry, "its name")
check('"DisplayVersion"="%s"' % VERSION in entry, "its version")
check("uninstall.exe" in entry and "UninstallString" in entry, "its uninstaller")
check("HKEY_LOCAL_MACHINE" not in registry and "Tundrel" not in
      open(os.path.join(PREFIX, "system.reg"), encoding="utf-8", errors="replace").read(),
      "nothing written for all users")

shortcut = user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Tundrel.lnk")
check(os.path.isfile(shortcut), "a Start-menu shortcut")
# The shell opens the shortcut as a click would: the stand-in reports its path and working folder.
start = os.path.join(PREFIX, "drive_c", "windows", "system32", "start.exe")
wine(start, "/wait", shortcut.replace("/", "\\").replace(PREFIX.replace("/", "\\") + "\\drive_c", "C:"))
report = os.path.join(install, "started.txt")
check(os.path.isfile(report), "the shortcut starts the program in the install folder")
if os.path.isfile(report):
    started, folder = open(report, encoding="utf-8").read().splitlines()[:2]
    check(started.lower().endswith("\\appdata\\local\\programs\\tundrel\\tundrellite.exe"),
          "the shortcut's target is the installed program (%s)" % started)
    check(folder.lower().endswith("\\appdata\\local\\programs\\tundrel"),
          "the shortcut's working folder is the install folder (%s)" % folder)
    os.remove(report)

# The radio's settings beside it survive a plain uninstall.
settings = b"\xef\xbb\xbf\r\n[USERPREF]\r\nLAST=x\r\nVOL=0.5\r\n"
with open(os.path.join(install, "user_radio.pzt"), "wb") as f:
    f.write(settings)
# The uninstaller runs a copy of itself from the temporary folder, so that it can delete its own file;
# the prefix's server ends once that copy has.
result = wine(os.path.join(install, "uninstall.exe"), "/S")
check(result.returncode == 0, "silent uninstall ends with 0 (got %d)" % result.returncode)
wine_settled()
for name in ("TUNDRELlite.exe", "fmodex.dll", "readme.txt", "uninstall.exe"):
    check(not os.path.exists(os.path.join(install, name)), "uninstalled " + name)
check(not os.path.exists(shortcut), "the shortcut is gone")
registry = open(os.path.join(PREFIX, "user.reg"), encoding="utf-8", errors="replace").read()
check(key not in registry, "the installed-programs entry is gone")
kept = os.path.join(install, "user_radio.pzt")
check(os.path.isfile(kept) and open(kept, "rb").read() == settings, "user_radio.pzt kept byte for byte")

# Installed again and removed with the settings, the folder goes entirely.
check(wine(setup, "/S").returncode == 0, "second silent install")
wine_settled()
wine(os.path.join(install, "uninstall.exe"), "/S", "/REMOVESETTINGS")
wine_settled()
check(not os.path.exists(install), "/REMOVESETTINGS removes the settings and the folder")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)

"""A publisher's whole path from one settings file, as docs/publishers-guide.md
tells it: every `sh` block of the guide is run in order, as written, in a
folder that holds the sources (its example hosts replaced by local servers),
with a publisher's edits of the settings file after `init`. Between the
blocks the test checks what they made: private files, a build without
placeholder warnings or tests, packages at version 1.0.0 and 1.1.0. Then
both packages are installed into an empty root with dpkg (the second an
upgrade), and the installed program is run under the test's X server: it
shows the publisher's logo, fetches with "mygame/1.1.0", starts the Linux
program and not the Windows one, and its reports decrypt with the private
key init made.

branded_path.py SOURCE_DIR WORK_DIR
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageGrab, ImageStat

SOURCE, WORK = sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE, "tests", "app"))
import program_fixtures as fixtures  # noqa: E402
from program_fixtures import Files, xdotool  # noqa: E402

CDN = "https://cdn.example.com/mygame/v1"
REPORTS = "https://reports.example.com"
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def run(command):
    return subprocess.run(command, text=True, capture_output=True)


def must(command):
    result = run(command)
    if result.returncode != 0:
        print(result.stdout[-4000:], result.stderr[-4000:])
        raise SystemExit("FAIL: %s ended with %d" % (command[0], result.returncode))
    return result


def setting(name, value):
    return 'set(%s "%s" CACHE STRING "" FORCE)\n' % (name, value)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
# The sources as the guide's reader has them, without build folders.
for name in os.listdir(SOURCE):
    if not name.startswith((".", "build")):
        os.symlink(os.path.join(SOURCE, name), os.path.join(WORK, name))
home = os.path.join(WORK, "home")
build = os.path.join(WORK, "build-package")
publish = os.path.join(WORK, "publish")
settings = os.path.join(WORK, "mygame.settings.cmake")
key = os.path.join(WORK, "mygame-report-key.pem")

# The game: a program for each system, and data.
game = os.path.join(home, "MyGame")
os.makedirs(os.path.join(game, "bin"))
with open(os.path.join(game, "bin", "start.sh"), "w") as script:
    script.write('#!/bin/sh\npwd > "$(dirname "$0")/../linux-started"\n')
os.chmod(os.path.join(game, "bin", "start.sh"), 0o755)
with open(os.path.join(game, "start.exe"), "wb") as program:
    program.write(b"MZ the Windows program")
with open(os.path.join(game, "data.bin"), "wb") as data:
    data.write(fixtures.pattern(300000))
# Stopped however the test ends: a service left running would hold ctest's pipe.
files = Files()
files.closed_ranges = True  # tidewell-pack --check asks for the first 1 KiB
atexit.register(files.stop)
reports = None
packages = {}


def edit_settings():
    for path in (settings, key):
        if os.stat(path).st_mode & 0o777 != 0o600:
            fail("%s is not mode 0600" % path)
    with open(settings, "a") as edit:
        edit.write(setting("TIDEWELL_PACKAGE_MAINTAINER", "Test Studio <packages@test-studio.net>"))
        edit.write(setting("TIDEWELL_APPSTREAM_ID", "net.test_studio.mygame"))
        edit.write(setting("TIDEWELL_FORUM_URL", "https://test-studio.net/forum"))
        edit.write(setting("TIDEWELL_REGISTER_URL", "https://test-studio.net/register"))
        edit.write(setting("TIDEWELL_LOGO", os.path.join(SOURCE, "tests/data/packaging/logo.svg")))
        edit.write(setting("TIDEWELL_ICON", os.path.join(SOURCE, "tests/data/packaging/icon.png")))


def packaged(output, version):
    if "CMake Warning" in output:
        fail("a build without placeholders warned:\n" + output[-3000:])
    deb = os.path.join(build, "mygame_%s_amd64.deb" % version)
    if not os.path.exists(deb):
        raise SystemExit("FAIL: no %s among %s" % (deb, os.listdir(build)))
    packages[version] = os.path.join(WORK, os.path.basename(deb))
    shutil.copy(deb, packages[version])
    if not os.path.exists(os.path.join(build, "tidewell-report-service_%s_amd64.deb" % version)):
        fail("no report service package of version " + version)
    if os.path.exists(os.path.join(build, "tests")):
        fail("the publisher's build built the tests")


with open(os.path.join(SOURCE, "docs", "publishers-guide.md")) as guide:
    blocks = re.findall(r"^```sh\n(.*?)^```", guide.read(), re.S | re.M)
env = dict(os.environ, HOME=home)
for block in blocks:
    if "--execute-linux" in block:
        # Where the guide's --service points: the service built from the settings.
        reports = fixtures.Reports(
            WORK, os.path.join(build, "tools/report_service/tidewell-report-service"), key)
        atexit.register(reports.stop)
    script = block.replace(CDN, files.url("").rstrip("/"))
    if reports is not None:
        script = script.replace(REPORTS, reports.base())
    print("+ " + script, flush=True)
    ran = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=WORK, env=env,
                         text=True, capture_output=True)
    print(ran.stdout[-2000:], flush=True)
    if ran.returncode != 0:
        print(ran.stderr[-4000:])
        raise SystemExit("FAIL: the guide's block ended with %d" % ran.returncode)
    if " init " in block:
        edit_settings()
    elif "--execute-linux" in block:
        files.serve_folder(publish)
    elif "scripts/package build-package" in block:
        packaged(ran.stdout + ran.stderr, "1.1.0" if "1.1.0" in block else "1.0.0")
if sorted(packages) != ["1.0.0", "1.1.0"] or reports is None:
    raise SystemExit("FAIL: the guide's blocks made no packages or no pack: %s" % blocks)

# Installed into an empty root, then upgraded.
root = os.path.join(WORK, "root")
for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log"):
    os.makedirs(os.path.join(root, folder))
open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
dpkg = ["dpkg", "--root=" + root, "--log=" + root + "/var/log/dpkg.log", "--force-depends",
        "--force-not-root", "--force-script-chrootless"]
if os.getuid() != 0:
    dpkg = ["fakeroot"] + dpkg
for version in ("1.0.0", "1.1.0"):
    must(dpkg + ["-i", packages[version]])
with open(os.path.join(root, "var/log/dpkg.log")) as log:
    if not re.search(r"upgrade mygame:amd64 1\.0\.0 1\.1\.0", log.read()):
        fail("dpkg did not upgrade mygame from 1.0.0 to 1.1.0")
installed = run(["dpkg-query", "--admindir=" + root + "/var/lib/dpkg", "-W", "-f",
                 "${Version}", "mygame"]).stdout
if installed != "1.1.0":
    fail("installed version %r" % installed)
with open(os.path.join(root, "usr/share/metainfo/net.test_studio.mygame.metainfo.xml")) as meta:
    if '<release version="1.1.0"' not in meta.read():
        fail("the metainfo's release is not 1.1.0")
images = os.path.join(build, "resources/images")
with open(os.path.join(images, "icon_256.png"), "rb") as made, \
        open(os.path.join(root, "usr/share/icons/hicolor/256x256/apps/mygame.png"), "rb") as icon:
    if made.read() != icon.read():
        fail("the installed icon is not the one made from the publisher's")
with Image.open(os.path.join(images, "icon_16.png")) as small:
    if small.size != (16, 16) or small.getpixel((0, 0))[3] != 0:
        fail("the 16-pixel icon is not the publisher's, padded to a square")

# The installed program, as a player starts it.
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
           XDG_DATA_HOME=home + "/.local/share", XDG_STATE_HOME=home + "/.local/state",
           DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", WEBKIT_DISABLE_COMPOSITING_MODE="1")
files.agents.clear()  # tidewell-pack --check asked as well
program = subprocess.Popen([os.path.join(root, "usr/bin/mygame")], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    window, origin = None, (0, 0)
    deadline = time.monotonic() + 30
    while window is None and time.monotonic() < deadline and program.poll() is None:
        for found in xdotool("search", "--onlyvisible", "--pid", str(program.pid)):
            geometry = " ".join(xdotool("getwindowgeometry", found))
            if "620x500" in geometry:
                x, y = re.search(r"Position: (\d+),(\d+)", geometry).groups()
                window, origin = found, (int(x), int(y))
        time.sleep(0.1)
    if window is None:
        raise SystemExit("FAIL: the installed program showed no 620x500 window")
    time.sleep(0.5)
    shown = ImageGrab.grab(bbox=(origin[0], origin[1], origin[0] + 101, origin[1] + 30),
                           xdisplay=os.environ["DISPLAY"]).convert("RGB")
    with Image.open(os.path.join(images, "logo.jpg")) as made, \
            Image.open(os.path.join(SOURCE, "resources/images/logo.jpg")) as own:
        to_made = max(ImageStat.Stat(ImageChops.difference(shown, made.convert("RGB"))).mean)
        to_own = max(ImageStat.Stat(ImageChops.difference(shown, own.convert("RGB"))).mean)
    print("logo: mean difference %.2f to the publisher's, %.2f to Tidewell's" % (to_made, to_own))
    if to_made > 2 or to_own < 10:
        fail("the window does not show the publisher's logo")
    action = fixtures.inside(fixtures.layout_place("kActionButton"), 30, 12)
    xdotool("mousemove", str(origin[0] + action[0]), str(origin[1] + action[1]))
    xdotool("click", "1")
    try:
        status = program.wait(90)
    except subprocess.TimeoutExpired:
        status = None
        fail("the program did not end within 90 s of the click")
    if status not in (0, None):
        fail("the program ended with %s" % status)
    installed_game = os.path.join(home, "download", "MyGame")
    marker = os.path.join(installed_game, "linux-started")
    deadline = time.monotonic() + 10
    while not os.path.exists(marker) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(marker):
        fail("the Linux program was not started")
    if os.path.exists(os.path.join(installed_game, "windows-started")):
        fail("the Windows program was started")
    if files.agents != {"mygame/1.1.0"}:
        fail("the file server saw the user agents %s" % files.agents)
    ends = [r for r in reports.records() if r.get("endpoint") == "postend"]
    if not ends:
        fail("no end report decrypted with init's key: %s" % reports.records()[:3])
finally:
    if program.poll() is None:
        program.kill()
        program.wait()

if failures:
    sys.exit(1)
shutil.rmtree(WORK, ignore_errors=True)
print("PASS")

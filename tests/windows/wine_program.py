"""The test copy of the Windows program under Wine, as the tests of
tests/windows drive it: on the caller's X display (with a window manager) and
Wine prefix (WINEPREFIX), found by its window, clicked at the layout's places,
its boxes answered by keys. Every wait is bounded.
"""
import getpass
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "app"))
import program_fixtures as fixtures  # noqa: E402
from program_fixtures import xdotool  # noqa: E402

WINE = "/usr/lib/wine/wine64"
PREFIX = os.environ["WINEPREFIX"]
# The program's data folder (daily log, resume record) in the all-users
# application data, and its default download folder in the user's profile.
DATA = os.path.join(PREFIX, "drive_c", "ProgramData", "QORVAN", "tidewell_under_test")
DOWNLOADS = os.path.join(PREFIX, "drive_c", "users", getpass.getuser(), "download")
# The window's title: the language document's S_TITLE.
TITLE = "Tidewell Demo"
ACTION_BUTTON = fixtures.inside(fixtures.layout_place("kActionButton"), 30, 12)
CLOSE_BUTTON = fixtures.inside(fixtures.layout_place("kCloseButton"), 15, 10)


def program_path(build):
    return os.path.join(build, "tests", "windows", "tidewell_under_test.exe")


def config_path(build):
    """Where the test copy reads its game configuration."""
    return os.path.join(build, "program-test", "game.xml")


def wait_for(condition, limit, step=0.1):
    """condition's first true answer within limit seconds, else None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(step)
    return None


def windows_path(path):
    """The Windows form of a path of this machine."""
    result = subprocess.run([WINE, "winepath", "-w", path], capture_output=True, text=True,
                            timeout=60)
    return result.stdout.strip()


def named_windows(name):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % name)


def answer(box, keys):
    xdotool("windowactivate", "--sync", box)
    time.sleep(0.2)
    xdotool("key", "--clearmodifiers", keys)


def program_log():
    """The program's daily logs, for a look after a failure."""
    text = ""
    for top, _, names in os.walk(DATA):
        for name in sorted(names):
            if name.endswith(".log"):
                with open(os.path.join(top, name), errors="replace") as log:
                    text += log.read()
    return text


class WineProgram(fixtures.StartedProgram):
    """One start of the test copy; raises when its window does not show."""

    def __init__(self, build, folder, limit=60, command=None, env=None):
        """command: the program and its arguments (by default the test copy
        alone); env: its environment (by default this one)."""
        started = time.monotonic()
        self.process = subprocess.Popen([WINE] + (command or [program_path(build)]), cwd=folder,
                                        env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        found = wait_for(self.main_window, limit, 0.2)
        if not found:
            self.kill()
            raise RuntimeError("no 620x500 window named %s within %d s" % (TITLE, limit))
        self.window, self.origin = found
        self.opened_after = time.monotonic() - started
        time.sleep(0.5)  # the first drawing settles

    def main_window(self):
        if self.process.poll() is not None:
            return None
        for window in named_windows(TITLE):
            geometry = " ".join(xdotool("getwindowgeometry", window))
            if "620x500" in geometry:
                x, y = geometry.split("Position: ")[1].split()[0].split(",")
                return window, (int(x), int(y))
        return None

    def click(self, point):
        # No --sync: it waited 15 s once for a pointer already in place.
        xdotool("mousemove", str(self.origin[0] + point[0]), str(self.origin[1] + point[1]))
        xdotool("click", "1")

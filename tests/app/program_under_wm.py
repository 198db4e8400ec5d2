"""The built program as a player meets it: a real window manager, real message
boxes answered by keys, clicks at the layout's positions, and local servers
that fail, stall or never answer; and, as root, a file server behind a link
of its own that is cut for a minute mid-download, and a downloader built with
a channel's address (CHANNEL_PROGRAM, whose documents are below CHANNEL_BASE)
that follows the channel from one version to the next.

program_under_wm.py PROGRAM CONFIG REPORT_SERVICE KEY CLOSE_REQUEST DOUBLE_CLICK PACK
                    CHANNEL_PROGRAM CHANNEL_BASE
"""
import glob
import io
import os
import random
import re
import socket
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile

from PIL import ImageGrab

import program_fixtures as fixtures
from program_fixtures import (Endless, Files, Silent, SlowReports, pattern, running, seeds_of,
                              xdotool)

(PROGRAM, CONFIG, REPORT_SERVICE, KEY, CLOSE_REQUEST, DOUBLE_CLICK, PACK, CHANNEL_PROGRAM,
 CHANNEL_BASE) = sys.argv[1:10]

# Points inside the window's controls, and the area of the action button.
ACTION = fixtures.layout_place("kActionButton")
ACTION_BUTTON = fixtures.inside(ACTION, 30, 12)
ACTION_AREA = ACTION[:2] + fixtures.inside(ACTION, 90, 30)
CLOSE_BUTTON = fixtures.inside(fixtures.layout_place("kCloseButton"), 15, 10)
FOLDER_BUTTON = fixtures.inside(fixtures.layout_place("kFolderButton"), 20, 10)
# Every click must be answered on screen within this.
ANSWER_LIMIT = 0.25
# How long a box or the end may take to come: a dialog's first showing on a
# loaded machine can take seconds, and a wait returns as soon as it is there.
BOX_LIMIT = 30.0
# The desktop's double-click time (GTK's own default), set for the program.
DOUBLE_CLICK_MS = 400

failures = []
# Every process a case starts, so that a case that breaks leaves none behind
# (one still writing to the log's pipe would hold the whole run).
started = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


class Reports(fixtures.Reports):
    def __init__(self, folder, prefix=()):
        super().__init__(folder, REPORT_SERVICE, KEY, prefix)
        started.append(self.process)


def write_config(files, seeds, actions="", images=None):
    fixtures.write_config(CONFIG, files, seeds, actions, images)


class Program(fixtures.StartedProgram):
    def __init__(self, folder, prefix=(), program=PROGRAM):
        """prefix: a command that runs the program (ip netns exec NAME)."""
        self.home = os.path.join(folder, "home")
        os.makedirs(os.path.join(self.home, "Desktop"), exist_ok=True)
        os.makedirs(os.path.join(self.home, ".config"), exist_ok=True)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DESKTOP_DIR="$HOME/Desktop"\n')
        os.makedirs(os.path.join(self.home, ".config", "gtk-3.0"), exist_ok=True)
        with open(os.path.join(self.home, ".config", "gtk-3.0", "settings.ini"), "w") as gtk:
            gtk.write("[Settings]\ngtk-double-click-time=%d\n" % DOUBLE_CLICK_MS)
        bin_folder = os.path.join(folder, "bin")
        os.makedirs(bin_folder, exist_ok=True)
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/.config",
                   XDG_DATA_HOME=self.home + "/.local/share",
                   XDG_STATE_HOME=os.path.join(folder, "state"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                   WEBKIT_DISABLE_COMPOSITING_MODE="1",
                   PATH=bin_folder + ":" + os.environ.get("PATH", ""))
        self.process = subprocess.Popen(list(prefix) + [program], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(self.process)
        self.window = None
        self.origin = (0, 0)
        deadline = time.monotonic() + 30
        while self.window is None and time.monotonic() < deadline and self.alive():
            for window in xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)):
                geometry = " ".join(xdotool("getwindowgeometry", window))
                if "620x500" in geometry:
                    x, y = re.search(r"Position: (\d+),(\d+)", geometry).groups()
                    self.window, self.origin = window, (int(x), int(y))
            time.sleep(0.1)
        if self.window is None:
            raise RuntimeError("no 620x500 window")
        # Let the first drawing settle.
        time.sleep(0.5)

    def downloads(self, name):
        return os.path.join(self.home, "download", name)

    def click(self, point, repeat=1):
        x, y = self.origin[0] + point[0], self.origin[1] + point[1]
        xdotool("mousemove", str(x), str(y))
        xdotool("click", "--repeat", str(repeat), "--delay", "40", "1")

    def double_click(self, point):
        """Milliseconds between the two presses as the program saw them."""
        x, y = self.origin[0] + point[0], self.origin[1] + point[1]
        xdotool("mousemove", "--sync", str(x), str(y))
        result = subprocess.run([DOUBLE_CLICK, "40"], capture_output=True, text=True)
        return int(result.stdout) if result.returncode == 0 else None

    def area(self, box):
        left, top = self.origin
        return ImageGrab.grab(bbox=(left + box[0], top + box[1], left + box[2], top + box[3]),
                              xdisplay=os.environ["DISPLAY"]).tobytes()

    def boxes(self, caption):
        # --all: every condition must hold, not any one of them.
        return xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                       "--name", "^%s$" % caption)

    def wait_box(self, caption, limit=20.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = self.boxes(caption)
            if found:
                return found
            time.sleep(0.02)
        return []

    def wait_gone(self, caption, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if not self.boxes(caption):
                return True
            time.sleep(0.02)
        return False

    def answer(self, box, keys):
        xdotool("windowactivate", "--sync", box)
        time.sleep(0.2)
        xdotool("key", "--clearmodifiers", keys)


def answered_on_screen(program, action, box, limit=ANSWER_LIMIT):
    """Seconds until the pixels of box change after action, or None."""
    before = program.area(box)
    started = time.monotonic()
    action()
    while time.monotonic() - started < 2.0:
        if program.area(box) != before:
            return time.monotonic() - started
        time.sleep(0.01)
    return None


def case(function):
    folder = tempfile.mkdtemp()
    try:
        print("case: " + function.__name__, flush=True)
        function(folder)
    except Exception as error:  # a case that breaks is a failure, not the end
        traceback.print_exc()
        fail("%s: %r" % (function.__name__, error))
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
        started.clear()
        shutil.rmtree(folder, ignore_errors=True)


def a_failed_download_shows_one_box_and_reports_30(folder):
    files, reports = Files(), Reports(folder)
    files.files = {"a.bin": (pattern(300000), "ok"), "b.bin": (b"", "fail")}
    write_config([(files.url("a.bin"), 300000), (files.url("b.bin"), 1000)], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        boxes = program.wait_box("Error", 60)
        if not boxes:
            fail("no Error box after three failed attempts")
            return
        time.sleep(1.5)  # a second box would be up by now
        if len(program.boxes("Error")) != 1:
            fail("%d Error boxes at once" % len(program.boxes("Error")))
        program.answer(program.boxes("Error")[0], "Return")
        if program.wait_end(10) != 0:
            fail("the program did not end with 0 after the failure")
        ends = [r["report"]["Seed"] for r in reports.records() if r["endpoint"] == "postend"]
        failed = [s for s in ends if str(s.get("SeedStatus")) == "30"]
        if not failed or str(failed[-1].get("ResultCode")) != "-1" or \
                failed[-1].get("ResultMessage") != "E_UNEXPECTED":
            fail("no end report 30 / -1 / E_UNEXPECTED: %r" % ends)
        if any(str(s.get("SeedStatus")) == "21" for s in ends):
            fail("the failure was also reported as cancelled")
        with open(program.downloads("a.bin"), "rb") as done:
            if done.read() != pattern(300000):
                fail("the first file is not whole")


def close_requests_under_the_window_manager_ask_first(folder):
    files, reports = Files(), Reports(folder)
    files.files = {"a.bin": (pattern(400000), "stall")}
    write_config([(files.url("a.bin"), 400000)], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and (
                not os.path.exists(program.downloads("a.bin")) or
                os.path.getsize(program.downloads("a.bin")) < 100000):
            time.sleep(0.05)
        # Alt+F4: the window manager turns it into a close request.
        xdotool("windowactivate", "--sync", program.window)
        xdotool("key", "alt+F4")
        box = program.wait_box("Stop", BOX_LIMIT)
        if not box:
            fail("Alt+F4 under the window manager showed no stop prompt")
            return
        program.answer(box[0], "Escape")
        # A click while the prompt is still up goes to the prompt, not to
        # the action button.
        if not program.wait_gone("Stop", BOX_LIMIT):
            fail("Cancel did not close the stop prompt")
            return
        time.sleep(0.5)
        if not program.alive():
            fail("Cancel in the stop prompt ended the program")
            return
        # Pause and resume, then the close request of a taskbar.
        program.click(ACTION_BUTTON)
        time.sleep(1.0)
        program.click(ACTION_BUTTON)
        time.sleep(1.0)
        subprocess.run([CLOSE_REQUEST, program.window])
        box = program.wait_box("Stop", BOX_LIMIT)
        if not box:
            fail("a close request after pause and resume showed no stop prompt")
            return
        program.answer(box[0], "alt+y")
        done = program.wait_box("Shortcut Created", BOX_LIMIT)
        if not done:
            fail("Yes in the stop prompt showed no shortcut notice")
            return
        program.answer(done[0], "Return")
        if program.wait_end(BOX_LIMIT) != 0:
            fail("the program did not end with 0 after the stop")
        state = os.path.join(folder, "state")
        records = [os.path.join(d, f) for d, _, names in os.walk(state) for f in names
                   if f == "resumer.xml"]
        if not records:
            fail("no resume record after Yes")
        if not any(n.endswith(".desktop") for n in os.listdir(program.home + "/Desktop")):
            fail("no resume shortcut on the desktop")


def clicks_are_answered_while_nothing_answers(folder):
    silent, reports = Silent(), Reports(folder)
    write_config([(silent.url("a.bin"), 400000)], seeds_of(reports, silent))
    with running(Program(folder), silent, reports) as program:
        # Each click must be answered within ANSWER_LIMIT; a busy machine may
        # delay one screenshot, so the median decides and no click may take
        # a second (a wait on the network takes five or more).
        answers = []
        for name in ("Download", "Pause", "Resume", "Pause", "Resume"):
            took = answered_on_screen(program, lambda: program.click(ACTION_BUTTON), ACTION_AREA)
            print("  %s click answered after %s s" % (name, took), flush=True)
            answers.append(took if took is not None else 99.0)
            time.sleep(0.8)  # past the desktop's double-click time
        median = sorted(answers)[len(answers) // 2]
        if median > ANSWER_LIMIT or max(answers) > 1.0:
            fail("clicks not answered in time: %r" % answers)
        started = time.monotonic()
        program.click(CLOSE_BUTTON)
        box = program.wait_box("Stop", 2)
        took = time.monotonic() - started
        print("  close click answered after %.3f s" % took, flush=True)
        if not box or took > 1.0:  # the search itself takes a moment
            fail("the stop prompt took %.3f s" % took)
            return
        program.answer(box[0], "alt+n")
        if program.wait_end(3) != 0:
            fail("the program did not end within 1 s of the answer")


def two_quick_download_clicks_start_the_download_once(folder):
    # A starved machine may stamp the second press past the double-click
    # time: the program then rightly takes two clicks (Download, then Pause),
    # and that start proves nothing; only a real double click is judged.
    for attempt in range(3):
        files, reports = Files(), Reports(folder)
        files.files = {"a.bin": (pattern(1500000), "slow")}
        write_config([(files.url("a.bin"), 1500000)], seeds_of(reports))
        program = Program(folder)
        try:
            gap = program.double_click(ACTION_BUTTON)
            print("  presses %s ms apart" % gap, flush=True)
            if gap is None:
                fail("the double click was not delivered")
                return
            if gap >= DOUBLE_CLICK_MS:
                continue
            if program.wait_end(60) != 0:
                fail("a double click on Download did not lead to a whole download")
            elif open(program.downloads("a.bin"), "rb").read() != pattern(1500000):
                fail("the file is not whole after a double click on Download")
            return
        finally:
            program.kill()
            files.stop()
            reports.stop()
            shutil.rmtree(os.path.join(folder, "home"), ignore_errors=True)
            shutil.rmtree(os.path.join(folder, "state"), ignore_errors=True)
    fail("no two presses within %d ms in three starts" % DOUBLE_CLICK_MS)


def a_kill_during_a_download_is_resumed_byte_identical(folder):
    files, reports = Files(), Reports(folder)
    size = 6000000
    files.files = {"a.bin": (pattern(size), "slow")}
    write_config([(files.url("a.bin"), size)], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        # Long enough for the record the worker keeps while it runs.
        time.sleep(4.0)
        program.kill()
        state = os.path.join(folder, "state")
        if not [f for _, _, names in os.walk(state) for f in names if f == "resumer.xml"]:
            fail("no resume record while the download ran")
            return
        # The next start offers to resume: the resume button is where the
        # download button was, and it continues the file.
        program = Program(folder)
        asked = len(files.starts)
        program.click(ACTION_BUTTON)
        if program.wait_end(60) != 0:
            fail("the resumed download did not end with 0")
        elif not files.starts[asked:] or files.starts[asked] == 0:
            fail("the second start did not continue the file: %r" % files.starts)
        elif open(program.downloads("a.bin"), "rb").read() != pattern(size):
            fail("the resumed file is not byte-identical")


def files_whose_size_the_server_does_not_tell_arrive_whole(folder):
    # A stream without a length (with and without a configured size) and a
    # file whose first size query is answered 503.
    files, reports = Files(), Reports(folder)
    sizes = {"told.bin": 700000, "untold.bin": 300000, "busy.bin": 500000}
    files.files = {"told.bin": (pattern(sizes["told.bin"]), "chunked"),
                   "untold.bin": (pattern(sizes["untold.bin"]), "chunked"),
                   "busy.bin": (pattern(sizes["busy.bin"]), "busy-head")}
    write_config([(files.url("told.bin"), sizes["told.bin"]), (files.url("untold.bin"), 0),
                  (files.url("busy.bin"), sizes["busy.bin"])], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        ended = program.wait_end(60)
        if program.boxes("Error"):
            fail("an Error box for files of untold size")
        if ended != 0:
            fail("the download did not end with 0: %r" % ended)
            return
        for name, size in sizes.items():
            with open(program.downloads(name), "rb") as done:
                if done.read() != pattern(size):
                    fail("%s is not whole" % name)
        if files.heads.count("busy.bin") != 2:
            fail("the size query answered 503 was asked %d times" % files.heads.count("busy.bin"))
        ends = [r["report"]["Seed"] for r in reports.records() if r["endpoint"] == "postend"]
        if sorted(str(s.get("SeedStatus")) for s in ends) != ["20", "20", "20"]:
            fail("not three end reports 20: %r" % ends)


class Nginx:
    """Debian's nginx serving folder, as publishers do (exact Range replies);
    on a free port, or on port inside the network namespace that prefix
    enters (ip netns exec NAME)."""

    def __init__(self, folder, root, prefix=(), port=None):
        if port is None:
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
        self.port = port
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as out:
            out.write("daemon off; master_process off; pid %s/nginx.pid; error_log %s/error.log;\n"
                      "events { worker_connections 64; }\n"
                      "http { access_log off; client_body_temp_path %s/tmp; proxy_temp_path %s/tmp;"
                      " fastcgi_temp_path %s/tmp; uwsgi_temp_path %s/tmp; scgi_temp_path %s/tmp;"
                      " server { listen 127.0.0.1:%d; root %s; } }\n"
                      % ((folder,) * 7 + (self.port, root)))
        self.process = subprocess.Popen(list(prefix) + ["/usr/sbin/nginx", "-p", folder, "-c", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(self.process)
        probe = list(prefix) + ["bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/%d" % self.port]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(probe, stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("nginx did not start")

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)


def wait_for(predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read(path):
    try:
        with open(path, "rb") as content:
            return content.read()
    except OSError:
        return None


def log_says(folder, text):
    """Whether a log of the program's state folder holds text."""
    return any(text in (read(path) or b"").decode("utf-8", "replace")
               for path in glob.glob(os.path.join(folder, "state", "**", "*.log"),
                                     recursive=True))


def an_installed_game_plays_verifies_repairs_and_updates(folder):
    # A game packed with its manifest: installed by a download, then found
    # installed by the next start, verified, repaired, updated and played.
    game = os.path.join(folder, "game", "Tiny Game")
    os.makedirs(os.path.join(game, "bin"))
    os.makedirs(os.path.join(game, "data"))
    start = os.path.join(game, "bin", "start.sh")

    def version(text, noise_seed):
        with open(start, "w") as script:
            script.write('#!/bin/sh\necho %s > "$(dirname "$0")/../started"\n' % text)
        os.chmod(start, 0o755)
        with open(os.path.join(game, "data", "a.txt"), "w") as out:
            out.write("version %s\n" % text)
        with open(os.path.join(game, "data", "noise.bin"), "wb") as out:
            out.write(pattern(300000 + noise_seed))

    www = os.path.join(folder, "www")
    server = Nginx(os.path.join(folder, "nginx"), www)
    reports = Reports(folder)

    def pack(name, *more):
        subprocess.run([PACK, game, "--base-url", server.url(name), "--out",
                        os.path.join(www, name), "--version", name, "--execute", "bin/start.sh",
                        "--piece-size", "64k"] + list(more), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(os.path.join(www, name, "game.xml")) as packed:
            text = packed.read()
        # The report endpoints, outcomes included.
        seeds = seeds_of(reports) + [("postoutcome", reports.url("postoutcome"))]
        endpoints = "".join('<seed type="%s" url="%s"/>' % seed for seed in seeds)
        text = re.sub(r"<seeds>.*?</seeds>|<seeds/>", "", text, flags=re.S)
        text = text.replace("</files>", "</files><seeds>%s</seeds>" % endpoints, 1)
        with open(CONFIG, "w") as config:
            config.write(text)

    def outcomes():
        return [(str(r["report"]["Seed"].get("SeedStatus")), r["report"]["Seed"].get("ResultMessage"))
                for r in reports.records() if r["endpoint"] == "postoutcome"]

    version("one", 0)
    pack("1")
    program = Program(folder)
    installed = program.downloads("Tiny Game")
    program.click(ACTION_BUTTON)
    if program.wait_end(60) != 0:
        fail("the first install did not end with 0")
        return
    if not wait_for(lambda: read(os.path.join(installed, "started")) == b"one\n", 10):
        fail("the installed game did not start")
    if not glob.glob(os.path.join(folder, "state", "**", "install.xml"), recursive=True):
        fail("no install record after the install")

    # The next start finds it: Play, and Verify on the folder button.
    program = Program(folder)
    if not wait_for(lambda: log_says(folder, "Installed game version 1 in %s : Play" %
                                     program.downloads("")[:-1]), 10):
        fail("the next start did not offer Play for version 1")
    noise = os.path.join(installed, "data", "noise.bin")
    with open(noise, "r+b") as damaged:
        damaged.write(b"damaged")
    program.click(FOLDER_BUTTON)
    box = program.wait_box("Notice")
    if not box:
        fail("no box after a verification of a damaged game")
        return
    program.answer(box[0], "alt+y")
    if not wait_for(lambda: read(noise) == pattern(300000), 30):
        fail("the damaged file was not repaired")
    program.click(FOLDER_BUTTON)
    box = program.wait_box("Notice")
    if not box:
        fail("no box after a verification of the repaired game")
        return
    program.answer(box[0], "Return")
    if not wait_for(lambda: not program.boxes("Notice"), 5) or program.boxes("Error"):
        fail("the clean verification asked more")
    program.kill()

    # Version 2 published: Update, then Play starts the new version.
    version("two", 1)
    pack("2", "--updates-from", "1")
    program = Program(folder)
    if not wait_for(lambda: log_says(folder, " : Update"), 10):
        fail("the start did not offer the update to version 2")
    program.click(ACTION_BUTTON)
    if not wait_for(lambda: read(os.path.join(installed, "data", "a.txt")) == b"version two\n",
                    30):
        fail("the update did not arrive")
        return
    time.sleep(1.0)  # the button turns to Play
    program.click(ACTION_BUTTON)
    if program.wait_end(30) != 0:
        fail("Play did not end the program with 0")
    if not wait_for(lambda: read(os.path.join(installed, "started")) == b"two\n", 10):
        fail("Play did not start version 2")
    if read(noise) != pattern(300001):
        fail("the update left another noise.bin than version 2's")
    expected = [("70", "damaged"), ("71", "success"), ("70", "intact"), ("80", "success")]
    if not wait_for(lambda: all(o in outcomes() for o in expected), 10):
        fail("the outcomes of verify, repair and update were not reported: %r" % outcomes())
    reports.stop()


def folder_tree(root, leave_out=()):
    """Every file below root: its relative path, its bytes and whether it may
    be run."""
    tree = {}
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, root)
            if relative not in leave_out:
                tree[relative] = (read(path), os.access(path, os.X_OK))
    return tree


def a_channel_update_reaches_the_next_start(folder):
    # A downloader built with its channel's address, as a publisher ships it:
    # nginx serves the channel at that address (in a network namespace of
    # this case, where the address is free); version 1 is installed, version
    # 2 published to the channel, and the next start updates by a click to
    # exactly version 2's files, keeping the player's own file, then plays.
    nginx = "/usr/sbin/nginx"
    if os.geteuid() != 0 or not os.path.exists(nginx) or not shutil.which("ip"):
        print("skipped: needs root (a network namespace), ip and nginx", flush=True)
        return
    namespace = "twch%d" % os.getpid()
    subprocess.run(["ip", "netns", "add", namespace], check=True, timeout=30)
    try:
        subprocess.run(["ip", "-n", namespace, "link", "set", "lo", "up"], check=True, timeout=30)
        inside = ["ip", "netns", "exec", namespace]
        game = os.path.join(folder, "game", "Tiny Game")
        www = os.path.join(folder, "www")
        os.makedirs(www)
        os.chmod(folder, 0o755)
        Nginx(os.path.join(folder, "nginx"), www, inside,
              int(CHANNEL_BASE.rsplit(":", 1)[1]))
        reports = Reports(folder, inside)

        def version(text, files):
            shutil.rmtree(game, ignore_errors=True)
            for name, content in files.items():
                path = os.path.join(game, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(content)
            start = os.path.join(game, "bin", "start.sh")
            os.makedirs(os.path.dirname(start))
            with open(start, "w") as script:
                script.write('#!/bin/sh\necho %s > "$(dirname "$0")/../started"\n' % text)
            os.chmod(start, 0o755)
            subprocess.run([PACK, "publish", game, "--channel", "stable", "--version", text,
                            "--base-url", CHANNEL_BASE, "--out", www, "--execute",
                            "bin/start.sh", "--piece-size", "64k", "--service", reports.base()],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)

        noise = random.Random(18)
        kept, changed = noise.randbytes(200000), noise.randbytes(300000)
        version("one", {"data/same.bin": kept, "data/levels/\u00c4rger.dat": changed,
                        "data/old.txt": b"only in one\n", "data/a.txt": b"version one\n"})
        program = Program(folder, inside, CHANNEL_PROGRAM)
        installed = program.downloads("Tiny Game")
        program.click(ACTION_BUTTON)
        if program.wait_end(60) != 0:
            fail("the install of the channel's version 1 did not end with 0")
            return
        if not wait_for(lambda: read(os.path.join(installed, "started")) == b"one\n", 10):
            fail("the channel's version 1 did not start")
            return
        def action_area(shown):
            """The action button's pixels with the pointer off the window, or
            whether they are shown's."""
            xdotool("mousemove", "--sync", "1275", "1019")
            time.sleep(0.3)  # the button's hover drawing goes
            return program.area(ACTION_AREA) == shown if shown else program.area(ACTION_AREA)

        program = Program(folder, inside, CHANNEL_PROGRAM)
        if not wait_for(lambda: log_says(folder, "Installed game version one in") and
                        log_says(folder, " : Play"), 10):
            fail("the next start did not offer Play for the channel's version 1")
            return
        play = action_area(None)
        program.kill()

        changed = changed[:1000] + b"two" + changed[1003:]
        two = {"data/same.bin": kept, "data/levels/\u00c4rger.dat": changed,
               "data/levels/new.bin": noise.randbytes(100000), "data/a.txt": b"version two\n"}
        version("two", two)
        program = Program(folder, inside, CHANNEL_PROGRAM)
        if not wait_for(lambda: log_says(folder, " : Update"), 10):
            fail("the start after version 2 was published did not offer the update")
            return
        if action_area(play):
            fail("the Update button looks like the Play button")
        program.click(ACTION_BUTTON)
        wanted = folder_tree(game)
        if not wait_for(lambda: folder_tree(installed, ["started"]) == wanted, 30):
            got = folder_tree(installed, ["started"])
            fail("the update did not leave version 2's files: %r differ" %
                 sorted(set(got.items()) ^ set(wanted.items()))[:6])
            return
        if read(os.path.join(installed, "started")) != b"one\n":
            fail("the update touched a file the game made")
        if not wait_for(lambda: action_area(play), 10):
            fail("the window did not show Play after the update")
            return
        program.click(ACTION_BUTTON)
        if program.wait_end(30) != 0:
            fail("Play after the update did not end the program with 0")
        if not wait_for(lambda: read(os.path.join(installed, "started")) == b"two\n", 10):
            fail("Play after the update did not start version 2")
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
        subprocess.run(["ip", "netns", "del", namespace], timeout=30)


def resume_records(folder):
    state = os.path.join(folder, "state")
    return [os.path.join(d, f) for d, _, names in os.walk(state) for f in names
            if f == "resumer.xml"]


def end_statuses(reports):
    return [str(r["report"]["Seed"].get("SeedStatus")) for r in reports.records()
            if r["endpoint"] == "postend"]


def stop_with(program, keys):
    """The close button, then the stop prompt answered with keys."""
    program.click(CLOSE_BUTTON)
    box = program.wait_box("Stop", BOX_LIMIT)
    if not box:
        raise RuntimeError("no stop prompt")
    program.answer(box[0], keys)


def wait_file(program, name, size, limit=20):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        path = program.downloads(name)
        if os.path.exists(path) and os.path.getsize(path) >= size:
            return True
        time.sleep(0.05)
    return False


def a_stop_while_sizing_is_started_again(folder):
    # Yes while the size is still being asked: the record keeps no size for
    # the file, and the next start resumes it instead of refusing the disk.
    files, reports = Files(), Reports(folder)
    files.files = {"a.bin": (pattern(300000), "slow-head")}
    write_config([(files.url("a.bin"), 300000)], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        time.sleep(0.8)
        stop_with(program, "alt+y")
        done = program.wait_box("Shortcut Created", BOX_LIMIT)
        if not done:
            fail("Yes while sizing showed no shortcut notice")
            return
        program.answer(done[0], "Return")
        if program.wait_end(10) != 0:
            fail("the program did not end with 0 after Yes while sizing")
        records = resume_records(folder)
        if not records or 'file_size="-1"' in open(records[0]).read():
            fail("the record after a stop while sizing: %r" %
                 [open(r).read() for r in records])
        program = Program(folder)
        time.sleep(1.0)
        if program.boxes("Error"):
            fail("the start after a stop while sizing shows an Error box")
            return
        program.click(ACTION_BUTTON)
        if program.wait_end(60) != 0:
            fail("the resumed download did not end with 0")
        elif open(program.downloads("a.bin"), "rb").read() != pattern(300000):
            fail("the file is not whole after the second start")


def a_pause_and_resume_while_sizing_lets_the_download_run(folder):
    files, reports = Files(), Reports(folder)
    files.files = {"a.bin": (pattern(300000), "slow-head")}
    write_config([(files.url("a.bin"), 300000)], seeds_of(reports))
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        time.sleep(0.8)
        program.click(ACTION_BUTTON)  # Pause
        time.sleep(0.8)
        program.click(ACTION_BUTTON)  # Resume
        if program.wait_end(30) != 0:
            fail("a pause and resume while sizing left the download held")
        elif open(program.downloads("a.bin"), "rb").read() != pattern(300000):
            fail("the file is not whole after a pause and resume while sizing")


def stops_are_reported_before_the_end(folder):
    # Yes, No, and a pause then Yes: each start has its end reported, the
    # stop's (21) after its last transfer report, before the process ends.
    # The prompt holds the download still, so its pause is told (10) before
    # the stop (21).
    for keys, paused, expected in (("alt+y", False, ["10", "21"]), ("alt+n", False, ["10", "21"]),
                                   ("alt+y", True, ["10", "21"])):
        case_folder = os.path.join(folder, "%s-%s" % (keys, paused))
        os.makedirs(case_folder)
        files, reports = Files(), Reports(case_folder)
        files.files = {"a.bin": (pattern(400000), "stall")}
        write_config([(files.url("a.bin"), 400000)], seeds_of(reports))
        with running(Program(case_folder), files, reports) as program:
            program.click(ACTION_BUTTON)
            if not wait_file(program, "a.bin", 100000):
                fail("the download did not begin")
                return
            if paused:
                time.sleep(0.6)
                program.click(ACTION_BUTTON)
                time.sleep(1.0)
            stop_with(program, keys)
            if keys == "alt+y":
                done = program.wait_box("Shortcut Created", BOX_LIMIT)
                if not done:
                    fail("Yes showed no shortcut notice")
                    return
                program.answer(done[0], "Return")
            if program.wait_end(10) != 0:
                fail("the program did not end with 0 after %s" % keys)
            ends = end_statuses(reports)
            if ends != expected:
                fail("%s (paused %s): end reports %r, not %r" % (keys, paused, ends, expected))
            names = [r["endpoint"] for r in reports.records()]
            if len(names) < 2 or names[-2:] != ["postseed", "postend"]:
                fail("%s: the end is not after its last transfer report: %r" % (keys, names))
            seeds = [r for r in reports.records() if r["endpoint"] == "postseed"]
            got = sum(int(r["report"]["Seed"]["DownloadByte"]) for r in seeds)
            if keys == "alt+y" and got != os.path.getsize(program.downloads("a.bin")):
                fail("%s: transfer reports add up to %d, the file has %d" %
                     (keys, got, os.path.getsize(program.downloads("a.bin"))))


def game_zip(broken):
    stream = io.BytesIO()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("game/data.bin", pattern(200000))
    data = bytearray(stream.getvalue())
    if broken:
        data[1000] ^= 0xFF  # inside the member's bytes: its CRC fails
    return bytes(data)


def a_damaged_archive_is_fetched_again_at_the_next_start(folder):
    files, reports = Files(), Reports(folder)
    files.files = {"game.zip": (game_zip(True), "ok")}
    size = len(game_zip(False))
    write_config([(files.url("game.zip"), size)], seeds_of(reports),
                 '<action type="uncompress" target="game.zip"/>')
    with running(Program(folder), files, reports) as program:
        program.click(ACTION_BUTTON)
        box = program.wait_box("Error", 30)
        if not box:
            fail("no Error box for a damaged archive")
            return
        program.answer(box[0], "Return")
        if program.wait_end(10) != 0:
            fail("the program did not end with 0 after the damaged archive")
        if os.path.exists(program.downloads("game.zip")):
            fail("the damaged archive was kept")
        files.files = {"game.zip": (game_zip(False), "ok")}
        program = Program(folder)
        program.click(ACTION_BUTTON)
        if program.wait_end(60) != 0:
            fail("the second start did not end with 0")
        elif open(program.downloads("game/data.bin"), "rb").read() != pattern(200000):
            fail("the archive fetched again was not installed")
        if resume_records(folder):
            fail("a record is left after the installation")


def reports_of_a_slow_service_arrive_before_the_end(folder):
    # Every post takes 1.5 s: the queued reports are sent after the window
    # has gone, and the process ends once they are.
    files, reports = Files(), Reports(folder)
    slow = SlowReports(reports, 1.5)
    files.files = {"a.bin": (pattern(300000), "ok")}
    write_config([(files.url("a.bin"), 300000)], seeds_of(reports, slow))
    with running(Program(folder), files, slow, reports) as program:
        program.click(ACTION_BUTTON)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and program.alive() and program.window in \
                xdotool("search", "--onlyvisible", "--pid", str(program.process.pid)):
            time.sleep(0.05)
        hidden_alive = program.alive()
        print("  window gone after %.1f s, process alive: %s" %
              (30 - (deadline - time.monotonic()), hidden_alive), flush=True)
        if program.wait_end(40) != 0:
            fail("the program did not end with 0 with a slow report service")
        if not hidden_alive:
            fail("the process ended before the window was hidden and the reports sent")
        names = [r["endpoint"] for r in reports.records()]
        if names[:1] != ["poststart"] or names[-1:] != ["postend"] or \
                end_statuses(reports) != ["20"]:
            fail("the reports of a slow service: %r" % names)


def silent_and_endless_hosts_at_start_up_still_give_the_window(folder):
    # Control images from a host that never answers and one whose body never
    # ends, and an interval reply that never ends: the window comes within
    # the start-up's 20 s, with the plain controls, and the program stays small.
    silent, endless, reports = Silent(), Endless(), Reports(folder)
    images = {"download": silent.url("download.png"), "pause": silent.url("pause.png"),
              "resume": endless.url("resume.png")}
    seeds = [("getthrowinterval", endless.url("getthrowinterval"))] + seeds_of(reports)[1:]
    write_config([(silent.url("a.bin"), 1000)], seeds, images=images)
    started = time.monotonic()
    with running(Program(folder), silent, endless, reports) as program:
        took = time.monotonic() - started
        print("  the window came after %.1f s" % took, flush=True)
        if took > 20:
            fail("the window took %.1f s behind silent and endless hosts" % took)
        with open("/proc/%d/status" % program.process.pid) as status:
            resident = int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1)) // 1024
        print("  resident: %d MiB" % resident, flush=True)
        if resident > 400:
            fail("the program holds %d MiB after endless documents" % resident)


def ink_width(pixels, width):
    """Columns of an RGB area (bytes, rows of width pixels) that hold a pixel
    other than the area's most common colour: how wide its text is."""
    colours = [pixels[i:i + 3] for i in range(0, len(pixels), 3)]
    background = max(set(colours), key=colours.count)
    columns = {i % width for i, colour in enumerate(colours) if colour != background}
    return len(columns)


FILE_LABEL = fixtures.layout_place("kFileLabel")
FILE_AREA = FILE_LABEL[:2] + (FILE_LABEL[0] + FILE_LABEL[2], FILE_LABEL[1] + FILE_LABEL[3])
RATE_LABEL = fixtures.layout_place("kRateLabel")
RATE_AREA = RATE_LABEL[:2] + (RATE_LABEL[0] + RATE_LABEL[2], RATE_LABEL[1] + RATE_LABEL[3])

OUTAGE_NGINX = """
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log;
events {{ worker_connections 128; }}
http {{
    access_log off;
    client_body_temp_path {root}/tmp;
    proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp;
    scgi_temp_path {root}/tmp;
    server {{ listen 10.77.0.11:80; root {root}/www; limit_rate 128k; }}
}}
"""


def an_outage_of_a_minute_is_waited_for_then_the_game_installs(folder):
    # The file server behind a link of its own; the program and its report
    # service on the client's side; every packet of the server dropped for
    # 60 s in the middle of the download.
    netlink = os.path.join(fixtures.SOURCE, "tests", "support", "netlink.sh")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if os.geteuid() != 0 or not os.path.exists(nginx) or \
            not all(shutil.which(t) for t in ("vde_switch", "wirefilter", "nft", "ping")):
        print("skipped: needs root, nginx, vde_switch, wirefilter, nft and ping", flush=True)
        return
    name = "two%d" % os.getpid()
    link = os.path.join(folder, "link")
    root = os.path.join(folder, "nginx")
    os.makedirs(os.path.join(root, "www"))
    os.makedirs(os.path.join(root, "tmp"))
    os.chmod(folder, 0o755)
    size = 12 << 20
    content = os.urandom(size)
    with open(os.path.join(root, "www", "game.bin"), "wb") as out:
        out.write(content)
    with open(os.path.join(root, "nginx.conf"), "w") as conf:
        conf.write(OUTAGE_NGINX.format(root=root))
    subprocess.run([netlink, "up", name, link, "1", "5", "0"], check=True, timeout=60)
    server = None
    try:
        client = ["ip", "netns", "exec", name + "-c"]
        server = subprocess.Popen(["ip", "netns", "exec", name + "-s1", nginx, "-p", root,
                                   "-c", os.path.join(root, "nginx.conf"), "-g", "daemon off;"])
        started.append(server)
        deadline = time.monotonic() + 20
        while subprocess.run(client + ["bash", "-c", "exec 3<>/dev/tcp/10.77.0.11/80"],
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                fail("nginx did not come up behind the link")
                return
            time.sleep(0.2)
        reports = Reports(folder, client)
        write_config([("http://10.77.0.11/game.bin", size)], seeds_of(reports))
        program = Program(folder, client)
        before = program.area(FILE_AREA)
        program.click(ACTION_BUTTON)
        time.sleep(3)
        named = ink_width(program.area(FILE_AREA), FILE_LABEL[2])
        subprocess.run([netlink, "cut", name, "1"], check=True, timeout=30)
        cut = time.monotonic()
        seen = False
        while time.monotonic() - cut < 60:
            if program.boxes("Error"):
                fail("an Error box during the outage")
                break
            # The waiting text: wider than the file's name, with no rate beside it.
            if not seen and time.monotonic() - cut > 6:
                shown = program.area(FILE_AREA)
                if shown != before and ink_width(shown, FILE_LABEL[2]) > named + 40 and \
                        ink_width(program.area(RATE_AREA), RATE_LABEL[2]) == 0:
                    seen = True
            time.sleep(0.5)
        subprocess.run([netlink, "heal", name, "1"], check=True, timeout=30)
        if not seen:
            fail("the window never showed the waiting text without a rate (file label "
                 "%d columns wide before the outage)" % named)
        ended = program.wait_end(150)
        if program.boxes("Error"):
            fail("an Error box after the outage")
        if ended != 0:
            fail("the download did not end with 0 after the outage: %r" % ended)
        elif open(program.downloads("game.bin"), "rb").read() != content:
            fail("the file is not byte-identical after the outage")
    finally:
        if server is not None and server.poll() is None:
            server.terminate()
            server.wait()
        subprocess.run([netlink, "down", name, link], timeout=60)


for test in (a_failed_download_shows_one_box_and_reports_30,
             a_kill_during_a_download_is_resumed_byte_identical,
             close_requests_under_the_window_manager_ask_first,
             clicks_are_answered_while_nothing_answers,
             two_quick_download_clicks_start_the_download_once,
             files_whose_size_the_server_does_not_tell_arrive_whole,
             an_installed_game_plays_verifies_repairs_and_updates,
             a_channel_update_reaches_the_next_start,
             a_stop_while_sizing_is_started_again,
             a_pause_and_resume_while_sizing_lets_the_download_run,
             stops_are_reported_before_the_end,
             a_damaged_archive_is_fetched_again_at_the_next_start,
             reports_of_a_slow_service_arrive_before_the_end,
             silent_and_endless_hosts_at_start_up_still_give_the_window,
             an_outage_of_a_minute_is_waited_for_then_the_game_installs):
    # TIDEWELL_WM_CASE=name runs only the cases whose name holds it.
    if os.environ.get("TIDEWELL_WM_CASE", "") in test.__name__:
        case(test)
sys.exit(1 if failures else 0)

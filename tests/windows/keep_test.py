"""tidewell.exe under Wine as a player meets its refusal and its stop: the
texts of its real message boxes and of its window's folder field read back
with box_text.exe (a long folder shortened), the boxes answered by keys; a
stopped download's resume
record, and the desktop's shell link read back with lnk_read.exe, which
starts the program again to finish the download.

keep_test.py BUILD_FOLDER      (DISPLAY and WINEPREFIX set, as scripts/test-windows does)
"""
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import wine_program as wine
from wine_program import fixtures
from program_fixtures import Files, pattern, seeds_of, xdotool

BUILD = os.path.abspath(sys.argv[1])
HELPERS = os.path.join(BUILD, "tests", "windows")
CONFIG = wine.config_path(BUILD)
# The test copy's instance key: its compiled-in configuration location.
INSTANCE_KEY = hashlib.sha1(("Z:" + CONFIG).encode()).hexdigest()
# Wine would mirror each new desktop link as a desktop entry of its own.
ENV = dict(os.environ, WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "") +
           ";winemenubuilder.exe=d")

# The system languages a second copy is started in, and the language
# document's code each must choose.
LANGUAGES = [("C", "en"), ("de_DE.UTF-8", "de"), ("ko_KR.UTF-8", "ko")]

failures = []
started = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def message(code, key):
    """The language document's text of key in the language of code."""
    root = ElementTree.parse(os.path.join(fixtures.SOURCE, "demo", "language.xml")).getroot()
    for language in root.iter("lang"):
        if language.get("code") == code:
            for entry in language.iter("msg"):
                if entry.get("id") == key:
                    return entry.text
    raise RuntimeError("no %s text for %s" % (key, code))


def program(folder, command, env=ENV):
    found = wine.WineProgram(BUILD, folder, command=command, env=env)
    started.append(found)
    return found


def windows_of(process, name):
    # --all: every condition must hold, not any one of them.
    return xdotool("search", "--all", "--onlyvisible", "--pid", str(process.pid),
                   "--name", "^%s$" % name)


def box_of(process, caption):
    found = wine.wait_for(lambda: windows_of(process, caption), 10)
    return found[0] if found else None


def children(caption, wait_ms):
    """The (class, text) pairs of the controls of each window titled caption,
    as box_text.exe reads them; empty when none came within wait_ms."""
    result = subprocess.run(
        [wine.WINE, os.path.join(HELPERS, "box_text.exe"), caption, str(wait_ms)],
        capture_output=True, timeout=wait_ms / 1000 + 30)
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines() if line]


def box_texts(caption, wait_ms=10000):
    """The texts a message box shows, per box titled caption."""
    return [[text.replace("\r\n", "\n") for kind, text in box if kind == "Static" and text]
            for box in children(caption, wait_ms)]


def shown_folder():
    """The download folder the window shows (its one edit field)."""
    fields = [text for window in children(wine.TITLE, 10000)
              for kind, text in window if kind == "Edit"]
    return fields[0] if len(fields) == 1 else None


def read_link(path):
    result = subprocess.run([wine.WINE, os.path.join(HELPERS, "lnk_read.exe")] + [path],
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("lnk_read cannot read %r" % path)
    return json.loads(result.stdout.decode("utf-8"))


def shell_folder(name):
    """A folder as the shell names it (desktop, common_appdata), and where it
    is on this machine."""
    result = subprocess.run([wine.WINE, os.path.join(HELPERS, "lnk_read.exe"), "--folder", name],
                            capture_output=True, timeout=60)
    folder = json.loads(result.stdout.decode("utf-8"))
    result = subprocess.run([wine.WINE, "winepath", "-u", folder], capture_output=True,
                            text=True, timeout=60)
    return folder, result.stdout.strip()


def folders_opened():
    """(process id, folder) of each explorer.exe of this prefix that was
    asked to open a folder."""
    opened = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as line:
                words = line.read().decode("utf-8", "replace").split("\0")
            with open("/proc/%s/environ" % entry, "rb") as environ:
                variables = environ.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if "WINEPREFIX=" + wine.PREFIX in variables and len(words) > 1 and \
                words[0].lower().endswith("explorer.exe") and not words[1].startswith("/"):
            opened.append((int(entry), words[1]))
    return opened


def end_process(pid):
    """Ends a process the program started (the folder window), bounded."""
    os.kill(pid, signal.SIGTERM)
    if not wine.wait_for(lambda: not os.path.exists("/proc/%d/cmdline" % pid) or
                         open("/proc/%d/cmdline" % pid, "rb").read() == b"", 5):
        os.kill(pid, signal.SIGKILL)


def read_record(path):
    """The download folder and the entries (by url) of a resume record."""
    root = ElementTree.parse(path).getroot()
    entries = {entry.get("url"): entry.attrib for entry in root.iter("resume_file")}
    return root.findtext("download_dir"), entries


def case(function):
    folder = tempfile.mkdtemp()
    began = time.monotonic()
    try:
        print("case: " + function.__name__, flush=True)
        function(folder)
        print("  %.1f s" % (time.monotonic() - began), flush=True)
    except Exception as error:  # a case that breaks is a failure, not the end
        fail("%s: %r" % (function.__name__, error))
    finally:
        for each in started:
            each.kill()
        started.clear()
        shutil.rmtree(folder, ignore_errors=True)


def a_second_copy_shows_the_rerun_text_of_its_language(folder):
    exe = os.path.join(BUILD, "app", "tidewell.exe")
    first = program(folder, [exe])
    # The download folder the player is shown, in the system's own form.
    shown = shown_folder()
    if shown is None or not re.match(r"^[A-Za-z]:\\[^/]*$", shown):
        fail("the window shows the download folder as %r" % shown)
    for system_language, code in LANGUAGES:
        second = subprocess.Popen([wine.WINE, exe], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL,
                                  env=dict(ENV, LANG=system_language, LC_ALL=system_language))
        try:
            texts = box_texts("Error", 30000)
            if texts != [[message(code, "E_RERUN")]]:
                fail("%s: the second copy's box reads %r" % (system_language, texts))
            box = box_of(second, "Error")
            if box is None:
                fail("%s: no Error box of the second copy" % system_language)
                return
            wine.answer(box, "Return")
            second.wait(20)
        except subprocess.TimeoutExpired:
            fail("%s: the second copy did not end after its box was answered" % system_language)
            return
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        if not first.alive():
            fail("the first copy ended with the second")
            return
    print("  the second copy refused in %s" % ", ".join(code for _, code in LANGUAGES), flush=True)


def a_kept_download_resumes_from_its_shortcut_byte_identical(folder):
    files = Files()
    small, large = pattern(300000), pattern(8000000)[::-1]
    # The large file comes slowly enough to be stopped in the middle.
    files.files = {"a.bin": (small, "ok"), "b.bin": (large, "slow")}
    sources = {files.url("a.bin"): small, files.url("b.bin"): large}
    fixtures.write_config(CONFIG, [(url, len(content)) for url, content in sources.items()],
                          seeds_of(files))
    # A shortcut name beyond the ANSI code page, as a publisher may choose.
    name = "Weiterladen – Tidewell Démo ✓"
    with open(CONFIG, encoding="utf-8") as written:
        text = written.read()
    with open(CONFIG, "w", encoding="utf-8") as rewritten:
        rewritten.write(re.sub(r'(<ctrl id="resumer_name">)[^<]*', r"\g<1>" + name, text))
    # A file of the player's own already has that name: it is never
    # replaced, and the program's link takes the next free name.
    foreign, link_name = name + ".lnk", name + "-2.lnk"
    desktop_name, desktop = shell_folder("desktop")
    # The data folder: the program's in the all-users application data.
    data = os.path.join(shell_folder("common_appdata")[1], "QORVAN", "tidewell_under_test",
                        INSTANCE_KEY)
    record = os.path.join(data, "resumer.xml")
    # Wine links the prefix's desktop to the home folder: the test's
    # shortcuts stay inside the prefix.
    if os.path.islink(desktop):
        os.unlink(desktop)
    os.makedirs(desktop, exist_ok=True)
    for leftover in (record, os.path.join(desktop, link_name)):
        if os.path.exists(leftover):
            os.remove(leftover)
    with open(os.path.join(desktop, foreign), "wb") as own:
        own.write(b"the player's own file")
    shutil.rmtree(wine.DOWNLOADS, ignore_errors=True)
    try:
        first = program(folder, [wine.program_path(BUILD), "keep", "two words"])
        shown = shown_folder()
        if shown != wine.windows_path(wine.DOWNLOADS):
            fail("the window shows the download folder as %r" % shown)
        first.click(wine.ACTION_BUTTON)
        partial = os.path.join(wine.DOWNLOADS, "b.bin")
        if not wine.wait_for(
                lambda: os.path.exists(partial) and os.path.getsize(partial) >= 1000000, 60):
            fail("the download did not reach the middle of the second file")
            return
        first.click(wine.CLOSE_BUTTON)
        texts = box_texts("Stop")
        if texts != [[message("en", "S_ARE_YOU_SURE_MESSAGE")]]:
            fail("the stop prompt reads %r" % texts)
        box = box_of(first.process, "Stop")
        if box is None:
            fail("no stop prompt after the close button")
            return
        wine.answer(box, "alt+y")
        texts = box_texts("Shortcut Created")
        if texts != [[message("en", "S_ARE_YOU_SURE_MESSAGE_YES")]]:
            fail("the shortcut notice reads %r" % texts)
        box = box_of(first.process, "Shortcut Created")
        if box is None:
            fail("no shortcut notice after Yes")
            return
        wine.answer(box, "Return")
        if first.wait_end(20) != 0:
            fail("the program did not end with 0 after the stop")
            return

        if not os.path.exists(record):
            fail("no resume record in the data folder %s" % data)
            return
        recorded_folder, entries = read_record(record)
        kept = os.path.getsize(partial)
        if recorded_folder != shown:
            fail("the record names the download folder %r" % recorded_folder)
        # As the configuration lists them (the hash is the size there).
        expected = {files.url("a.bin"): ("g", "1", str(len(small)), len(small), len(small)),
                    files.url("b.bin"): ("g", "2", str(len(large)), len(large), kept)}
        recorded = {url: (e.get("group"), e.get("id"), e.get("hash"), int(e["file_size"]),
                          int(e["downloaded_size"])) for url, e in entries.items()}
        if recorded != expected or not 0 < kept < len(large):
            fail("the record holds %r, the disk %r" % (recorded, expected))
        links = sorted(n for n in os.listdir(desktop) if n.endswith(".lnk"))
        if links != sorted([link_name, foreign]):
            fail("the desktop holds %r" % links)
            return
        link = read_link(desktop_name + "\\" + link_name)
        print("  the shortcut: %r" % link, flush=True)
        if wine.windows_path(wine.program_path(BUILD)).lower() != link["path"].lower():
            fail("the shortcut starts %r" % link["path"])
        if link["argv"] != ["keep", "two words"] or \
                link["description"] != "Tidewell " + INSTANCE_KEY:
            fail("the shortcut carries %r" % link)

        # Started again as the shortcut starts it: the resume button stands
        # where the download button was, and continues the second file.
        asked = len(files.starts)
        second = program(folder, [link["path"]] + link["argv"])
        if shown_folder() != shown:
            fail("the resumed window shows the folder %r" % shown_folder())
        second.click(wine.ACTION_BUTTON)
        if second.wait_end(90) != 0:
            fail("the resumed download did not end with 0")
            return
        # With nothing to start, the shell opens the download folder.
        opened = wine.wait_for(lambda: [p for p, f in folders_opened() if f == shown], 10)
        for pid, _ in folders_opened():
            end_process(pid)
        if not opened:
            fail("the download folder was not opened at the end: %r" % folders_opened())
        # A large rest may come over several connections: one from the kept
        # byte, none before it.
        resumed = files.starts[asked:]
        if not resumed or min(resumed) != kept:
            fail("the resumed download asked from %r, not from %d on" % (resumed, kept))
        for url, content in sources.items():
            with open(os.path.join(wine.DOWNLOADS, url.rsplit("/", 1)[1]), "rb") as done:
                if done.read() != content:
                    fail("%s is not byte-identical after the resume" % url)
        # A finished download leaves neither record nor shortcut behind, and
        # the player's file as it was.
        if os.path.exists(record) or os.path.exists(os.path.join(desktop, link_name)):
            fail("the record or the shortcut stayed after the download ended")
        with open(os.path.join(desktop, foreign), "rb") as own:
            if own.read() != b"the player's own file":
                fail("the player's own file on the desktop was changed")
    finally:
        files.stop()
        os.remove(os.path.join(desktop, foreign))
        shutil.rmtree(wine.DOWNLOADS, ignore_errors=True)


def shortened(path, separator="\\", n=2):
    """path as the window's folder field shows a long one: up to the n-th
    separator, "...", and from the n-th separator counted from the end."""
    head = path[:[i for i, c in enumerate(path) if c == separator][n - 1] + 1]
    tail = path[[i for i, c in enumerate(path) if c == separator][-n]:]
    return head + "..." + tail


def a_resumed_window_opens_at_once_with_its_long_folder_shortened(folder):
    files = Files()
    files.files = {"a.bin": (pattern(1000), "ok")}
    fixtures.write_config(CONFIG, [(files.url("a.bin"), 1000)], seeds_of(files))
    long_folder = os.path.join(wine.DOWNLOADS, "Games", "Studio Name", "x" * 70, "Client", "Data")
    os.makedirs(long_folder)
    windows_folder = wine.windows_path(long_folder)
    data = os.path.join(shell_folder("common_appdata")[1], "QORVAN", "tidewell_under_test",
                        INSTANCE_KEY)
    # A fresh log: only this start's lines.
    shutil.rmtree(wine.DATA, ignore_errors=True)
    os.makedirs(data)
    record = os.path.join(data, "resumer.xml")
    with open(record, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?><resume><download_dir>%s</download_dir>'
                  '<resume_file group="g" url="%s" hash="1000" id="1" file_size="1000" '
                  'downloaded_size="0"/></resume>' % (windows_folder, files.url("a.bin")))
    try:
        opened = program(folder, [wine.program_path(BUILD)])
        # No web engine here: the page never loads, and the window shows
        # without waiting for it (the first starts of a new Wine prefix wait
        # for Wine's own services instead, up to 10 s).
        given_up = "Page not loaded within 10000 ms"
        if given_up in wine.program_log():
            fail("the window waited for its page")
        if not wine.wait_for(lambda: given_up in wine.program_log(), 30, 0.5):
            fail("the page was not given up while the window was up")
        print("  the window opened after %.1f s, the page given up later" % opened.opened_after,
              flush=True)
        shown = shown_folder()
        print("  %d characters shown as %r" % (len(windows_folder), shown), flush=True)
        if len(windows_folder) < 120 or shown != shortened(windows_folder) or \
                shown.count("...") != 1:
            fail("the folder %r is shown as %r" % (windows_folder, shown))
    finally:
        files.stop()
        if os.path.exists(record):
            os.remove(record)
        shutil.rmtree(wine.DOWNLOADS, ignore_errors=True)


started_at = time.monotonic()
for test in (a_second_copy_shows_the_rerun_text_of_its_language,
             a_resumed_window_opens_at_once_with_its_long_folder_shortened,
             a_kept_download_resumes_from_its_shortcut_byte_identical):
    case(test)
print("keep_test: %.1f s" % (time.monotonic() - started_at), flush=True)
sys.exit(1 if failures else 0)

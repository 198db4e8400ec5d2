"""tidewell.exe under Wine as a player meets it: the texts of its real
message boxes and of its window's folder field read back with box_text.exe,
the boxes answered by keys.

keep_test.py BUILD_FOLDER      (DISPLAY and WINEPREFIX set by the caller)
"""
import json
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BUILD = os.path.abspath(sys.argv[1])
WINE = "/usr/lib/wine/wine64"
HELPERS = os.path.join(BUILD, "tests", "windows")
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
    root = ElementTree.parse(os.path.join(SOURCE, "demo", "language.xml")).getroot()
    for language in root.iter("lang"):
        if language.get("code") == code:
            for entry in language.iter("msg"):
                if entry.get("id") == key:
                    return entry.text
    raise RuntimeError("no %s text for %s" % (key, code))


def xdotool(*args):
    result = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True)
    return result.stdout.split()


def start(program, *arguments, env=None):
    # Wine would mirror each new desktop link as a desktop entry of its own.
    env = dict(env or os.environ)
    env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";winemenubuilder.exe=d"
    process = subprocess.Popen([WINE, program] + list(arguments), env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(process)
    return process


def ended(process, limit):
    """The exit code once process ends within limit seconds, else None."""
    try:
        return process.wait(limit)
    except subprocess.TimeoutExpired:
        return None


def windows_of(process, name):
    # --all: every condition must hold, not any one of them.
    return xdotool("search", "--all", "--onlyvisible", "--pid", str(process.pid),
                   "--name", "^%s$" % name)


def wait_window(process, name, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and process.poll() is None:
        found = windows_of(process, name)
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def children(caption, wait_ms):
    """The (class, text) pairs of the controls of each window titled caption,
    as box_text.exe reads them; empty when none came within wait_ms."""
    result = subprocess.run([WINE, os.path.join(HELPERS, "box_text.exe"), caption, str(wait_ms)],
                            capture_output=True, timeout=wait_ms / 1000 + 30)
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines() if line]


def box_texts(caption, wait_ms):
    """The texts a message box shows, per box titled caption."""
    return [[text.replace("\r\n", "\n") for kind, text in box if kind == "Static" and text]
            for box in children(caption, wait_ms)]


def shown_folder():
    """The download folder the window shows (its one edit field)."""
    fields = [text for window in children(message("en", "S_TITLE"), 10000)
              for kind, text in window if kind == "Edit"]
    return fields[0] if len(fields) == 1 else None


def answer(box, keys):
    xdotool("windowfocus", "--sync", box)
    xdotool("key", "--clearmodifiers", keys)


def case(function):
    began = time.monotonic()
    try:
        print("case: " + function.__name__, flush=True)
        function()
        print("  %.1f s" % (time.monotonic() - began), flush=True)
    except Exception as error:  # a case that breaks is a failure, not the end
        fail("%s: %r" % (function.__name__, error))
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
        started.clear()


def a_second_copy_shows_the_rerun_text_of_its_language():
    program = os.path.join(BUILD, "app", "tidewell.exe")
    first = start(program)
    if wait_window(first, message("en", "S_TITLE"), 60) is None:
        fail("the first copy opened no window")
        return
    # The download folder the player is shown, in the system's own form.
    folder = shown_folder()
    if folder is None or not re.match(r"^[A-Za-z]:\\[^/]*$", folder):
        fail("the window shows the download folder as %r" % folder)
    for system_language, code in LANGUAGES:
        second = start(program, env=dict(os.environ, LANG=system_language, LC_ALL=system_language))
        texts = box_texts("Error", 30000)
        if texts != [[message(code, "E_RERUN")]]:
            fail("%s: the second copy's box reads %r" % (system_language, texts))
        box = wait_window(second, "Error", 10)
        if box is None:
            fail("%s: no Error box of the second copy" % system_language)
            return
        answer(box, "Return")
        if ended(second, 20) is None:
            fail("%s: the second copy did not end after its box was answered" % system_language)
            return
        if first.poll() is not None:
            fail("the first copy ended with the second")
            return
    print("  the second copy refused in %s" % ", ".join(code for _, code in LANGUAGES), flush=True)


started_at = time.monotonic()
for test in (a_second_copy_shows_the_rerun_text_of_its_language,):
    case(test)
print("keep_test: %.1f s" % (time.monotonic() - started_at), flush=True)
sys.exit(1 if failures else 0)

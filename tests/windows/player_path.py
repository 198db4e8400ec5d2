"""The Windows program as a player meets it, under Wine on the caller's X
display with a window manager: a publisher packs a game with tidewell-pack
into a split archive, the program (its game configuration compiled in as a
file of the build folder) starts on it, finds the first piece partly present
and asks to resume (answered by keys), downloads the pieces from a local
server, joins and extracts them and starts the game's .cmd, which leaves a
marker; the report service built for this machine decrypts what it reported.

player_path.py BUILD_FOLDER REPORT_SERVICE PACK KEY
(DISPLAY and WINEPREFIX set, as scripts/test-windows does)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import wine_program as wine
from wine_program import fixtures

BUILD, REPORT_SERVICE, PACK, KEY = sys.argv[1:5]
# Bytes of the first piece already in the download folder before the start.
PRESENT = 300000

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def make_game(folder):
    """A game folder whose data does not compress, so that it packs into
    three pieces; its start script writes where it ran to a marker."""
    noise = random.Random(11)
    write(os.path.join(folder, "start.cmd"),
          b'@echo off\r\ncd > "%~dp0marker.txt"\r\n')
    # What the packer checks for the Linux program; Windows starts it anyway.
    os.chmod(os.path.join(folder, "start.cmd"), 0o755)
    write(os.path.join(folder, "data", "world.pak"), noise.randbytes(2600000))
    write(os.path.join(folder, "data", "levels", "one.map"), noise.randbytes(40000))
    write(os.path.join(folder, "readme.txt"), b"A game for the test.\r\n" * 100)
    write(os.path.join(folder, "empty.cfg"), b"")


def files_below(folder):
    """Relative path -> content of every file below folder."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as content:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = content.read()
    return found


def check_reports(reports, pieces, group):
    """Per piece in order, under one status key: a start (resumed for the
    first), transfers that add up to what was fetched, and a successful end;
    nothing failed."""
    records = reports.records()
    if not records:
        fail("the report service received no report")
        return
    last = -1
    for n, (url, size) in enumerate(pieces):
        mine = [(i, r) for i, r in enumerate(records)
                if r["report"]["ActionInfo"].get("FileURL") == url]
        starts = [(i, r["report"]["Seed"]) for i, r in mine if r["endpoint"] == "poststart"]
        transfers = [(i, r["report"]["Seed"]) for i, r in mine if r["endpoint"] == "postseed"]
        ends = [(i, r["report"]["Seed"]) for i, r in mine if r["endpoint"] == "postend"]
        if len(starts) != 1 or len(ends) != 1 or not transfers:
            fail("piece %d: %d starts, %d transfers, %d ends" %
                 (n + 1, len(starts), len(transfers), len(ends)))
            continue
        keys = {r.get("key") for _, r in mine}
        if len(keys) != 1 or not next(iter(keys)):
            fail("piece %d: its reports carry the status keys %r" % (n + 1, keys))
        (first, start), (end_at, end) = starts[0], ends[0]
        fetched = size - PRESENT if n == 0 else size
        kind = "2" if n == 0 else "1"
        if start.get("SeedStatus") != kind or start.get("FileByte") != str(size):
            fail("piece %d: start %r, not kind %s of %d bytes" % (n + 1, start, kind, size))
        if not start.get("OSInfo", "").startswith("Windows"):
            fail("piece %d: the start names the system %r" % (n + 1, start.get("OSInfo")))
        if sum(int(t["DownloadByte"]) for _, t in transfers) != fetched:
            fail("piece %d: the transfers add up to %d bytes, not %d" %
                 (n + 1, sum(int(t["DownloadByte"]) for _, t in transfers), fetched))
        if (end.get("SeedStatus"), end.get("ResultCode"), end.get("ResultMessage")) != (
                "20", 1, "success"):
            fail("piece %d: end %r" % (n + 1, end))
        at = [i for i, _ in transfers]
        if not (last < first < min(at) and max(at) < end_at):
            fail("piece %d: its reports are out of order" % (n + 1))
        last = end_at
        if any(r["report"]["ActionInfo"].get("ContectGroupCode") != group for _, r in mine):
            fail("piece %d: a report names another group than %s" % (n + 1, group))
    print("  %d reports decrypted by the service" % len(records), flush=True)
    unknown = [r for r in records if r["report"]["ActionInfo"].get("FileURL") not in
               [url for url, _ in pieces]]
    if unknown:
        fail("reports about no configured file: %r" % unknown)


def the_player_installs_a_split_game(folder):
    game = os.path.join(folder, "source", "Game")
    publish = os.path.join(folder, "publish")
    make_game(game)
    files = fixtures.Files()
    reports = fixtures.Reports(folder, REPORT_SERVICE, KEY)
    program = None
    try:
        packed = subprocess.run([PACK, game, "--base-url", files.url("").rstrip("/"),
                                 "--out", publish, "--piece-size", "1M", "--execute",
                                 "start.cmd", "--service", reports.base()],
                                capture_output=True, text=True, timeout=60)
        if packed.returncode != 0:
            fail("tidewell-pack failed: " + packed.stderr)
            return
        files.serve_folder(publish)
        root = ElementTree.parse(os.path.join(publish, "game.xml")).getroot()
        pieces = [(f.get("url"), int(f.get("hash"))) for f in root.iter("file")]
        group = next(root.iter("file")).get("group")
        if len(pieces) < 2:
            fail("the game packed into %d pieces, not a split archive" % len(pieces))
            return
        config = wine.config_path(BUILD)
        os.makedirs(os.path.dirname(config), exist_ok=True)
        shutil.copyfile(os.path.join(publish, "game.xml"), config)

        # A fresh machine for this program: no resume record, and in the
        # default download folder only a part of the first piece.
        shutil.rmtree(wine.DATA, ignore_errors=True)
        downloads = wine.DOWNLOADS
        shutil.rmtree(downloads, ignore_errors=True)
        first_piece = pieces[0][0].rsplit("/", 1)[1]
        write(os.path.join(downloads, first_piece), files.files[first_piece][0][:PRESENT])

        program = wine.WineProgram(BUILD, folder)
        print("  the window opened after %.1f s" % program.opened_after, flush=True)
        print("  note: Wine here has no Gecko, so the web view shows no page; "
              "its area is not checked", flush=True)
        program.click(wine.ACTION_BUTTON)
        box = wine.wait_for(lambda: wine.named_windows("Resume"), 20)
        if not box:
            fail("the partly present piece brought no Resume box")
            return
        wine.answer(box[0], "alt+y")
        clicked = time.monotonic()

        # The download, the extraction and the start of the game end the program.
        outcome = wine.wait_for(lambda: not program.alive() or wine.named_windows("Error"),
                                120, 0.2)
        if isinstance(outcome, list):
            fail("an Error box came up instead of the installation; the program's log:\n" +
                 wine.program_log())
            wine.answer(outcome[0], "Return")
            return
        if outcome is None or program.wait_end(10) != 0:
            fail("the program did not end with 0 within 120 s of the answer")
            return
        print("  download, extraction and start took %.1f s" % (time.monotonic() - clicked),
              flush=True)
        marker = os.path.join(downloads, "Game", "marker.txt")
        if not wine.wait_for(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 30):
            fail("the game's start script left no marker")
        else:
            with open(marker, "rb") as text:
                ran_in = text.read().decode().strip()
            expected = wine.windows_path(os.path.join(downloads, "Game"))
            if ran_in.casefold() != expected.casefold():
                fail("the game started in %r, not in its folder %r" % (ran_in, expected))
        installed = files_below(downloads)
        installed.pop("Game/marker.txt", None)
        source = {"Game/" + name: data for name, data in files_below(game).items()}
        if installed != source:
            fail("the installed files differ from the game: extra %r, missing %r, changed %r" % (
                sorted(set(installed) - set(source)), sorted(set(source) - set(installed)),
                sorted(n for n in set(source) & set(installed) if source[n] != installed[n])))
        if (first_piece, PRESENT) not in files.asked:
            fail("the first piece was not continued from byte %d: %r" % (PRESENT, files.asked))
        check_reports(reports, pieces, group)
    finally:
        if program is not None:
            program.kill()
        files.stop()
        reports.stop()


def case(function):
    folder = tempfile.mkdtemp()
    started = time.monotonic()
    try:
        print("case: " + function.__name__, flush=True)
        function(folder)
    except Exception as error:  # a case that breaks is a failure, not the end
        fail("%s: %r" % (function.__name__, error))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        print("  the case took %.1f s" % (time.monotonic() - started), flush=True)


case(the_player_installs_a_split_game)
sys.exit(1 if failures else 0)

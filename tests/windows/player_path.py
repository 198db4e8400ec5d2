"""The Windows program as a player meets it, under Wine on the caller's X
display with a window manager: a publisher packs a game with tidewell-pack
into a split archive; the program (its game configuration compiled in as a
file of the build folder) downloads the pieces from a local server, driven by
clicks on its window and keys in its boxes, joins and extracts them and starts
the game's .cmd (its Windows program; the Linux one of the same configuration
must not run), which leaves a marker; the report service built for this
machine decrypts what the program reported. One start finds the first piece
partly present and resumes it through its box; one pauses and resumes.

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
    # The Linux program of the same configuration, which must not run here.
    write(os.path.join(folder, "start.sh"), b'#!/bin/sh\ntouch "$(dirname "$0")/linux-marker"\n')
    os.chmod(os.path.join(folder, "start.sh"), 0o755)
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


# The life of a piece in its start and end reports: what a piece fetched in
# one go from the first byte reports.
WHOLE = [("poststart", "1"), ("postend", "20")]


def check_reports(reports, pieces, group, lives, fetched):
    """Per piece in order: its start and end reports as lives[n] lists them
    (a successful end last), transfers between them that add up to
    fetched[n] bytes; every report under a status key; nothing else."""
    records = reports.records()
    print("  %d reports decrypted by the service" % len(records), flush=True)
    last = -1
    for n, (url, size) in enumerate(pieces):
        mine = [(i, r) for i, r in enumerate(records)
                if r["report"]["ActionInfo"].get("FileURL") == url]
        life = [(r["endpoint"], r["report"]["Seed"].get("SeedStatus")) for _, r in mine
                if r["endpoint"] != "postseed"]
        if life != lives[n]:
            fail("piece %d: its starts and ends %r, not %r" % (n + 1, life, lives[n]))
            continue
        transfers = [r["report"]["Seed"] for _, r in mine if r["endpoint"] == "postseed"]
        if sum(int(t["DownloadByte"]) for t in transfers) != fetched[n]:
            fail("piece %d: the transfers add up to %d bytes, not %d" %
                 (n + 1, sum(int(t["DownloadByte"]) for t in transfers), fetched[n]))
        for _, r in mine:
            seed = r["report"]["Seed"]
            if r["endpoint"] == "poststart" and (
                    seed.get("FileByte") != str(size) or
                    not seed.get("OSInfo", "").startswith("Windows")):
                fail("piece %d: a start of %s bytes on %r" %
                     (n + 1, seed.get("FileByte"), seed.get("OSInfo")))
            if r["endpoint"] == "postend" and (seed.get("ResultCode"), seed.get(
                    "ResultMessage")) != {"20": (1, "success"), "10": (-1, "")}[
                        seed.get("SeedStatus")]:
                fail("piece %d: end %r" % (n + 1, seed))
            if not r.get("key") or r["report"]["ActionInfo"].get("ContectGroupCode") != group:
                fail("piece %d: a report without a status key or of another group: %r" %
                     (n + 1, r))
        if mine[0][1]["endpoint"] != "poststart" or mine[0][0] < last:
            fail("piece %d: its reports do not follow the previous piece's" % (n + 1))
        last = mine[-1][0]
    unknown = [r for r in records if r["report"]["ActionInfo"].get("FileURL") not in
               [url for url, _ in pieces]]
    if unknown:
        fail("reports about no configured file: %r" % unknown)


class Publication:
    """A game packed by tidewell-pack, served from a local server, with the
    report service the configuration names; the test copy's configuration is
    its game.xml, and the program's data and download folders are fresh."""

    def __init__(self, folder):
        self.folder = folder
        self.game = os.path.join(folder, "source", "Game")
        publish = os.path.join(folder, "publish")
        make_game(self.game)
        self.files = fixtures.Files()
        self.reports = fixtures.Reports(folder, REPORT_SERVICE, KEY)
        packed = subprocess.run([PACK, self.game, "--base-url", self.files.url("").rstrip("/"),
                                 "--out", publish, "--piece-size", "1M", "--execute-windows",
                                 "start.cmd", "--execute-linux", "start.sh",
                                 "--service", self.reports.base()],
                                capture_output=True, text=True, timeout=60)
        if packed.returncode != 0:
            self.stop()
            raise RuntimeError("tidewell-pack failed: " + packed.stderr)
        self.files.serve_folder(publish)
        root = ElementTree.parse(os.path.join(publish, "game.xml")).getroot()
        self.pieces = [(f.get("url"), int(f.get("hash"))) for f in root.iter("file")]
        self.group = next(root.iter("file")).get("group")
        self.first = self.pieces[0][0].rsplit("/", 1)[1]
        config = wine.config_path(BUILD)
        os.makedirs(os.path.dirname(config), exist_ok=True)
        shutil.copyfile(os.path.join(publish, "game.xml"), config)
        shutil.rmtree(wine.DATA, ignore_errors=True)
        shutil.rmtree(wine.DOWNLOADS, ignore_errors=True)

    def stop(self):
        self.files.stop()
        self.reports.stop()


def started(publication):
    program = wine.WineProgram(BUILD, publication.folder)
    # Wine here has no web engine (no Gecko): the page never loads, and the
    # window must not wait for it (keep_test.py checks that).
    print("  the window opened after %.1f s, its page area empty" % program.opened_after,
          flush=True)
    return program


def installed(program, publication, since):
    """Waits for the download, the extraction and the start of the game, and
    checks what they left; false when the program did not get that far."""
    outcome = wine.wait_for(lambda: not program.alive() or wine.named_windows("Error"), 120,
                            0.2)
    if isinstance(outcome, list):
        fail("an Error box came up instead of the installation; the program's log:\n" +
             wine.program_log())
        wine.answer(outcome[0], "Return")
        return False
    if outcome is None or program.wait_end(10) != 0:
        fail("the program did not end with 0 within 120 s")
        return False
    print("  download, extraction and start took %.1f s" % (time.monotonic() - since),
          flush=True)
    marker = os.path.join(wine.DOWNLOADS, "Game", "marker.txt")
    if not wine.wait_for(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 30):
        fail("the game's start script left no marker")
    else:
        with open(marker, "rb") as text:
            ran_in = text.read().decode().strip()
        expected = wine.windows_path(os.path.join(wine.DOWNLOADS, "Game"))
        if ran_in.casefold() != expected.casefold():
            fail("the game started in %r, not in its folder %r" % (ran_in, expected))
    if os.path.exists(os.path.join(wine.DOWNLOADS, "Game", "linux-marker")):
        fail("the configuration's Linux program ran under Windows")
    found = files_below(wine.DOWNLOADS)
    found.pop("Game/marker.txt", None)
    source = {"Game/" + name: data for name, data in files_below(publication.game).items()}
    if found != source:
        fail("the installed files differ from the game: extra %r, missing %r, changed %r" % (
            sorted(set(found) - set(source)), sorted(set(source) - set(found)),
            sorted(n for n in set(source) & set(found) if source[n] != found[n])))
    return True


def the_player_installs_a_split_game(folder):
    """The first piece is partly in the download folder: the Resume box,
    answered Yes by keys, continues it from its last byte."""
    publication = Publication(folder)
    program = None
    try:
        first = publication.files.files[publication.first][0]
        write(os.path.join(wine.DOWNLOADS, publication.first), first[:PRESENT])
        program = started(publication)
        program.click(wine.ACTION_BUTTON)
        box = wine.wait_for(lambda: wine.named_windows("Resume"), 20)
        if not box:
            fail("the partly present piece brought no Resume box")
            return
        wine.answer(box[0], "alt+y")
        if not installed(program, publication, time.monotonic()):
            return
        if (publication.first, PRESENT) not in publication.files.asked:
            fail("the first piece was not continued from byte %d: %r" %
                 (PRESENT, publication.files.asked))
        sizes = [size for _, size in publication.pieces]
        check_reports(publication.reports, publication.pieces, publication.group,
                      [[("poststart", "2"), ("postend", "20")]] + [WHOLE] * (len(sizes) - 1),
                      [sizes[0] - PRESENT] + sizes[1:])
    finally:
        if program is not None:
            program.kill()
        publication.stop()


def the_player_pauses_and_resumes_with_clicks(folder):
    """Pause while the first piece arrives: nothing more is written until
    Resume, which goes on with the same transfer."""
    publication = Publication(folder)
    program = None
    try:
        first = publication.files.files[publication.first][0]
        publication.files.files[publication.first] = (first, "held")
        piece = os.path.join(wine.DOWNLOADS, publication.first)
        program = started(publication)
        program.click(wine.ACTION_BUTTON)
        if not wine.wait_for(lambda: os.path.exists(piece) and os.path.getsize(piece) >= 100000,
                             20):
            fail("the first piece did not begin to arrive")
            return
        time.sleep(1.0)  # past the system's double-click time
        program.click(wine.ACTION_BUTTON)
        paused = wine.wait_for(lambda: [r for r in publication.reports.records()
                                        if r["endpoint"] == "postend"], 10)
        if not paused:
            fail("Pause sent no end report")
            return
        publication.files.release.set()
        size = os.path.getsize(piece)
        time.sleep(1.5)
        if os.path.getsize(piece) != size:
            fail("the paused download went on writing (%d, then %d bytes)" %
                 (size, os.path.getsize(piece)))
        program.click(wine.ACTION_BUTTON)
        if not installed(program, publication, time.monotonic()):
            return
        if [name for name, _ in publication.files.asked].count(publication.first) != 1:
            fail("the first piece was asked again: %r" % publication.files.asked)
        sizes = [size for _, size in publication.pieces]
        check_reports(publication.reports, publication.pieces, publication.group,
                      [[("poststart", "1"), ("postend", "10"), ("poststart", "2"),
                        ("postend", "20")]] + [WHOLE] * (len(sizes) - 1), sizes)
    finally:
        if program is not None:
            program.kill()
        publication.files.release.set()
        publication.stop()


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
case(the_player_pauses_and_resumes_with_clicks)
sys.exit(1 if failures else 0)

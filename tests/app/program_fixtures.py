"""What the tests of the built program share, on Linux and under Wine: a file
server with range requests, a server that never answers, the real report
service, the game configuration they write, and the window's layout.
"""
import contextlib
import http.server
import json
import os
import re
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pattern(size):
    return bytes((i * 7) % 251 for i in range(size))


def layout_place(name):
    """(left, top, width, height) of a row of the window's layout table; a
    size of -1 is that of the control's picture."""
    with open(os.path.join(SOURCE, "window", "download_window_helper.h")) as header:
        match = re.search(r"LayoutPlace %s\{(-?\d+), (-?\d+), (-?\d+), (-?\d+)\}" % name,
                          header.read())
    if match is None:
        raise RuntimeError("no layout place " + name)
    return tuple(int(n) for n in match.groups())


def inside(place, dx, dy):
    """A point dx, dy inside a layout place."""
    return (place[0] + dx, place[1] + dy)


class LocalServer(http.server.ThreadingHTTPServer):
    """An HTTP server on 127.0.0.1, serving on its own thread until stop."""

    daemon_threads = True

    def __init__(self, handler):
        self.closing = threading.Event()
        super().__init__(("127.0.0.1", 0), handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server_address[1], name)

    def stop(self):
        self.closing.set()
        self.shutdown()
        self.server_close()


class Files(LocalServer):
    """Serves named files with range requests; each path has a behaviour."""

    def __init__(self):
        self.files = {}
        self.starts = []  # the first byte asked by each GET
        self.asked = []  # (name, first byte) of each GET
        self.heads = []  # the name of each HEAD
        self.agents = set()  # the User-Agent of every request
        # A closed range (bytes=N-M) is answered whole to its end unless this
        # is set, as the program tests' pacing relies on.
        self.closed_ranges = False
        self.release = threading.Event()  # lets "held" files go on
        super().__init__(FileHandler)

    def serve_folder(self, folder, behaviour="ok"):
        """Every file of folder under its name."""
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as content:
                    self.files[name] = (content.read(), behaviour)


class FileHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, head_only):
        self.server.agents.add(self.headers.get("User-Agent", ""))
        name = self.path.lstrip("/")
        entry = self.server.files.get(name)
        if entry is None:
            self.send_error(404)
            return
        content, behaviour = entry
        if head_only:
            self.server.heads.append(name)
        if behaviour == "slow-head" and head_only:
            # A size query that takes its time (the program stays sizing).
            self.server.closing.wait(3)
        if behaviour == "fail" or (behaviour == "busy-head" and head_only and
                                   self.server.heads.count(name) == 1):
            self.send_response(500 if behaviour == "fail" else 503)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behaviour == "chunked":
            # As a server that streams: no length, no ranges, chunks.
            self.send_response(200)
            if not head_only:
                self.server.starts.append(0)
                self.server.asked.append((name, 0))
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if not head_only:
                try:
                    step = 65536
                    for at in range(0, len(content), step):
                        part = content[at:at + step]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    pass
            return
        first, last = 0, len(content) - 1
        match = re.match(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if match:
            first = int(match.group(1))
            if match.group(2) and self.server.closed_ranges:
                last = min(last, int(match.group(2)))
        body = content[first:last + 1]
        if not head_only:
            self.server.starts.append(first)
            self.server.asked.append((name, first))
        self.send_response(206 if match else 200)
        if match:
            self.send_header("Content-Range",
                             "bytes %d-%d/%d" % (first, last, len(content)))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if head_only:
            return
        try:
            if behaviour == "stall":
                # The first bytes, then nothing until the test ends.
                self.wfile.write(body[:100000])
                self.wfile.flush()
                self.server.closing.wait(120)
                return
            if behaviour == "held":
                # The first bytes, then the rest once the test releases it.
                self.wfile.write(body[:100000])
                self.wfile.flush()
                self.server.release.wait(60)
                body = body[100000:]
            step = 65536
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                if behaviour == "slow":
                    time.sleep(0.05)
        except OSError:
            pass

    def do_GET(self):
        self.reply(False)

    def do_HEAD(self):
        self.reply(True)


class Silent:
    """Accepts connections and never answers."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(64)
        self.held = []
        threading.Thread(target=self.hold, daemon=True).start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.socket.getsockname()[1], name)

    def hold(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.held.append(connection)

    def stop(self):
        self.socket.close()
        for connection in self.held:
            connection.close()


class Endless(LocalServer):
    """Answers every request with a body that never ends (chunks of zeros)."""

    def __init__(self):
        super().__init__(EndlessHandler)


class EndlessHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"%x\r\n%s\r\n" % (65536, bytes(65536))
        try:
            while not self.server.closing.is_set():
                self.wfile.write(chunk)
        except OSError:
            pass


class Reports:
    """The real report service (built for this machine), writing what it
    decrypts to a log."""

    def __init__(self, folder, service, key, prefix=()):
        """prefix: a command that runs the service (ip netns exec NAME)."""
        self.log = os.path.join(folder, "reports.jsonl")
        self.process = subprocess.Popen(
            list(prefix) + [service, "--key", key, "--log", self.log, "--interval", "0"],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = int(re.search(r"(\d+)\s*$", line).group(1))

    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, name):
        return "%s/%s" % (self.base(), name)

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as lines:
            return [json.loads(line) for line in lines if line.strip()]

    def stop(self):
        self.process.kill()
        self.process.wait()


def write_config(config, files, seeds, actions="", images=None):
    """The demo's configuration with other files, report endpoints and
    actions (none by default), written to config; images maps control ids to
    image urls."""
    with open(os.path.join(SOURCE, "demo", "game.xml")) as demo:
        text = demo.read()
    listed = "".join('<file group="g" id="%d" url="%s" hash="%d"/>' % (n, url, size)
                     for n, (url, size) in enumerate(files, 1))
    text = re.sub(r"<files>.*?</files>", "<files>" + listed + "</files>", text, flags=re.S)
    text = re.sub(r"<actions>.*?</actions>", "<actions>" + actions + "</actions>", text,
                  flags=re.S)
    endpoints = "".join('<seed type="%s" url="%s"/>' % (kind, url) for kind, url in seeds)
    text = re.sub(r"<seeds>.*?</seeds>", "<seeds>" + endpoints + "</seeds>", text, flags=re.S)
    for control, url in (images or {}).items():
        text = text.replace('<ctrl id="%s"' % control, '<ctrl id="%s" img="%s"' % (control, url))
    os.makedirs(os.path.dirname(config), exist_ok=True)
    with open(config, "w") as out:
        out.write(text)


class SlowReports(http.server.ThreadingHTTPServer):
    """A report service that takes its time: every request waits delay
    seconds, then goes on to the real service."""

    daemon_threads = True

    def __init__(self, reports, delay):
        self.reports, self.delay = reports, delay
        super().__init__(("127.0.0.1", 0), SlowHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server_address[1], name)

    def stop(self):
        self.shutdown()
        self.server_close()


class SlowHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        time.sleep(self.server.delay)
        request = urllib.request.Request(self.server.reports.base() + self.path, data=body,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                status, answer = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            status, answer = error.code, error.read()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def seeds_of(service, silent=None):
    """The report endpoints; with silent, all but the start-up one never answer."""
    names = ["getseedkey", "poststart", "postseed", "postend"]
    target = silent if silent is not None else service
    return [("getthrowinterval", service.url("getthrowinterval"))] + [
        (name, target.url(name)) for name in names]


def xdotool(*args):
    result = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True)
    return result.stdout.split()


@contextlib.contextmanager
def running(program, *servers):
    """The started program, killed and its servers stopped however the case ends."""
    try:
        yield program
    finally:
        program.kill()
        for server in servers:
            server.stop()


class StartedProgram:
    """What every test program wrapper asks of its process (self.process)."""

    def alive(self):
        return self.process.poll() is None

    def wait_end(self, limit):
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

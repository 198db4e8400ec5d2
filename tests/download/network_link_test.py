#!/usr/bin/env python3
"""The download worker on a delayed, lossy link (network namespaces made here).

  network_link_test.py SEGMENT_CHILD NETLINK_SH

Two servers behind vde wirefilter links (20 ms each way, 1% loss), nginx on
each, the worker (tidewell_segment_child) on the client host:
  - a file over several connections arrives byte-identical;
  - a mirror that dies mid-file (its packets dropped) is left for the other;
  - a location that answers 500 is left for its mirror;
  - a location that trickles (never silent) is left for its mirror;
  - a server that ignores ranges gets the file over one connection;
  - kill -9 at seeded moments with segments in flight, then a resume that
    asks for no recorded byte again and ends byte-identical.
Exit 77 (skipped) without root or without the tools. A failure prints its seed.
"""
import os
import queue
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
SIZE = 24 << 20
CLIENT_TIMEOUT = 120


def log(*parts):
    print(*parts, flush=True)


def skip(reason):
    log("skipped:", reason)
    sys.exit(SKIP)


class Link:
    def __init__(self, netlink, folder):
        self.netlink = netlink
        self.name = "twl%d" % os.getpid()
        self.folder = folder
        self.up = False

    def __enter__(self):
        subprocess.run([self.netlink, "up", self.name, self.folder + "/link", "2", "10", "1"],
                       check=True, timeout=60)
        self.up = True
        return self

    def __exit__(self, *exc):
        subprocess.run([self.netlink, "down", self.name, self.folder + "/link"], timeout=60)

    def on(self, host, command):
        return ["ip", "netns", "exec", "%s-%s" % (self.name, host)] + command

    def cut(self, host):
        subprocess.run([self.netlink, "cut", self.name, str(host)], check=True, timeout=30)

    def heal(self, host):
        subprocess.run([self.netlink, "heal", self.name, str(host)], check=True, timeout=30)


NGINX_CONF = """
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log;
events {{ worker_connections 128; }}
http {{
    log_format ranges '$uri $status $body_bytes_sent "$http_range" $connection';
    access_log {root}/access.log ranges;
    client_body_temp_path {root}/tmp;
    proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp;
    scgi_temp_path {root}/tmp;
    server {{
        listen {address}:80;
        root {www};
        location /norange/ {{ alias {www}/files/; max_ranges 0; }}
        location /fail/ {{ return 500; }}
        # Paced so that a cut soon after the start lands mid-file (at full
        # speed the file may be over by then, or all but its last segment).
        location /paced/ {{ alias {www}/files/; limit_rate 512k; }}
        # Slow enough per connection that two kills, each soon after the
        # worker's record (written at the start, then every 3 s) first holds
        # bytes of its run, land mid-file.
        location /slow/ {{ alias {www}/files/; limit_rate 128k; }}
        location /trickle/ {{ alias {www}/files/; limit_rate 8k; }}
    }}
    # The connections nginx holds, for the test on the host outside.
    server {{
        listen unix:{root}/status.sock;
        access_log off;
        location / {{ stub_status; }}
    }}
}}
"""


class Nginx:
    def __init__(self, link, host, address, www, root):
        os.makedirs(root + "/tmp", exist_ok=True)
        with open(root + "/nginx.conf", "w") as conf:
            conf.write(NGINX_CONF.format(root=root, address=address, www=www))
        self.root = root
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            link.on(host, [nginx, "-p", root, "-c", root + "/nginx.conf", "-g", "daemon off;"]))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def requests(self, path):
        """(status, bytes, range, connection) of every logged request for path."""
        time.sleep(0.3)  # nginx logs after the reply
        rows = []
        with open(self.root + "/access.log") as lines:
            for line in lines:
                match = re.match(r'(\S+) (\d+) (\d+) "([^"]*)" (\d+)', line)
                if match and match.group(1) == path:
                    rows.append((int(match.group(2)), int(match.group(3)), match.group(4),
                                 int(match.group(5))))
        return rows

    def forget(self):
        open(self.root + "/access.log", "w").close()

    def settle(self):
        """Waits (bounded) until nginx holds no connection but the one that
        asks: it logs a killed client's requests once it notices the client
        is gone, which a connection held back by limit_rate can take a while
        to do."""
        deadline = time.time() + 60
        while True:
            with socket.socket(socket.AF_UNIX) as status:
                status.settimeout(10)
                status.connect(self.root + "/status.sock")
                status.sendall(b"GET / HTTP/1.0\r\n\r\n")
                reply = b""
                while chunk := status.recv(4096):
                    reply += chunk
            active = re.search(rb"Active connections: (\d+)", reply)
            if active and int(active.group(1)) <= 1:
                return
            if time.time() > deadline:
                raise AssertionError("nginx still holds connections: %r" % reply)
            time.sleep(0.2)


def child_command(link, child, folder, url, mirrors=()):
    return link.on("c", [child, folder, url, str(SIZE), "http://10.77.0.12/probe.xml"] +
                   list(mirrors))


def run_child(link, child, folder, url, mirrors=(), watch=None):
    process = subprocess.Popen(child_command(link, child, folder, url, mirrors),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if watch is not None:
        watch(process)
    out, _ = process.communicate(timeout=CLIENT_TIMEOUT)
    return process.returncode, "(exit %d) %s" % (process.returncode, out)


def run_killed(link, child, folder, url, extra):
    """Runs the child and kills it (-9) extra seconds after its record first
    holds bytes it fetched itself, however long it took to start; its output."""
    process = subprocess.Popen(child_command(link, child, folder, url),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line)
        lines.put(None)
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    out = []
    start = None
    deadline = time.time() + CLIENT_TIMEOUT
    try:
        while True:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                raise AssertionError("no record of new bytes in time: " + "".join(out))
            if line is None:
                raise AssertionError("the child ended before its kill: " + "".join(out))
            out.append(line)
            resumed = re.match(r"resumed (\d+)", line)
            if resumed:
                start = int(resumed.group(1))
            saved = re.match(r"saved (\d+)", line)
            if saved and start is not None and int(saved.group(1)) > start:
                break
        time.sleep(extra)
    finally:
        # ip netns exec runs the child in its place (exec), so this is the child.
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=30)
        reader.join(timeout=30)
    while not lines.empty():
        out.append(lines.get() or "")
    return "".join(out)


def expect_file(folder, name, expected, what):
    with open(os.path.join(folder, name), "rb") as got:
        if got.read() != expected:
            raise AssertionError(what + ": the file differs from the server's")


def recorded_ranges(folder):
    """The byte ranges the record says are stored: [(first, end)]."""
    path = os.path.join(folder, "resumer.xml")
    if not os.path.exists(path):
        return []
    text = open(path).read()
    ranges = []
    done = re.search(r'downloaded_size="(\d+)"', text)
    if done and int(done.group(1)) > 0:
        ranges.append((0, int(done.group(1))))
    for offset, size in re.findall(r'<segment offset="(\d+)" size="(\d+)"/>', text):
        ranges.append((int(offset), int(offset) + int(size)))
    return ranges


def asked_ranges(rows):
    asked = []
    for status, _, header, _ in rows:
        match = re.match(r"bytes=(\d+)-(\d+)", header)
        if match:
            asked.append((int(match.group(1)), int(match.group(2)) + 1))
    return asked


def main():
    if len(sys.argv) != 3:
        log("usage: network_link_test.py SEGMENT_CHILD NETLINK_SH")
        return 64
    child, netlink = sys.argv[1:]
    if os.geteuid() != 0:
        skip("network namespaces need root")
    for tool in ("vde_switch", "wirefilter", "nft", "ping"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed (scripts/bootstrap installs it)")
    if shutil.which("nginx") is None and not os.path.exists("/usr/sbin/nginx"):
        skip("nginx is not installed (scripts/bootstrap installs it)")
    seed = int(os.environ.get("TIDEWELL_TEST_SEED", random.randrange(1 << 30)))
    log("seed", seed)
    chance = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="tidewell-link-")
    os.chmod(folder, 0o755)
    www = folder + "/www"
    os.makedirs(www + "/files")
    content = os.urandom(SIZE)
    with open(www + "/files/game.bin", "wb") as out:
        out.write(content)
    with open(www + "/probe.xml", "w") as out:
        out.write("<probe/>")
    servers = []
    try:
        with Link(netlink, folder) as link:
            servers = [Nginx(link, "s1", "10.77.0.11", www, folder + "/nginx1"),
                       Nginx(link, "s2", "10.77.0.12", www, folder + "/nginx2")]
            deadline = time.time() + 20
            while subprocess.run(link.on("c", ["bash", "-c",
                                               "exec 3<>/dev/tcp/10.77.0.12/80"]),
                                 stderr=subprocess.DEVNULL).returncode != 0:
                if time.time() > deadline:
                    raise AssertionError("nginx did not come up on the servers")
                time.sleep(0.2)
            cases = 0

            began = time.time()

            def fresh(name):
                # When each case begins: a slow one shows under load.
                log("case %s at %.1f s" % (name, time.time() - began))
                target = os.path.join(folder, name)
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)
                for server in servers:
                    server.forget()
                return target

            # Several connections, byte-identical.
            target = fresh("several")
            code, out = run_child(link, child, target, "http://10.77.0.11/files/game.bin")
            assert code == 0, "several connections: " + out
            expect_file(target, "game.bin", content, "several connections")
            rows = servers[0].requests("/files/game.bin")
            connections = {row[3] for row in rows}
            assert all(row[0] == 206 for row in rows), rows
            assert len(connections) > 1, "one connection only: %s" % rows
            cases += 1

            # A mirror that dies mid-file.
            target = fresh("dying")

            def cut_first(process):
                time.sleep(0.6)
                link.cut(1)
            try:
                code, out = run_child(link, child, target, "http://10.77.0.11/paced/game.bin",
                                      ["http://10.77.0.12/paced/game.bin"], watch=cut_first)
            finally:
                link.heal(1)
            assert code == 0, "dying mirror: " + out
            expect_file(target, "game.bin", content, "dying mirror")
            assert servers[1].requests("/paced/game.bin"), "the other mirror was never asked"
            cases += 1

            # A location that answers 500.
            target = fresh("failing")
            code, out = run_child(link, child, target, "http://10.77.0.11/fail/game.bin",
                                  ["http://10.77.0.12/files/game.bin"])
            assert code == 0, "500 and a mirror: " + out
            expect_file(target, "game.bin", content, "500 and a mirror")
            cases += 1

            # A location that trickles: its segments would hold the file for
            # minutes (8 KiB/s each), past the client's bound.
            target = fresh("trickling")
            code, out = run_child(link, child, target, "http://10.77.0.11/trickle/game.bin",
                                  ["http://10.77.0.12/files/game.bin"])
            assert code == 0, "trickling location and a mirror: " + out
            expect_file(target, "game.bin", content, "trickling location and a mirror")
            assert servers[0].requests("/trickle/game.bin"), \
                "the trickling location was never asked"
            cases += 1

            # A server that ignores ranges.
            target = fresh("norange")
            code, out = run_child(link, child, target, "http://10.77.0.11/norange/game.bin")
            assert code == 0, "ranges ignored: " + out
            expect_file(target, "game.bin", content, "ranges ignored")
            assert any(row[0] == 200 and row[1] == SIZE
                       for row in servers[0].requests("/norange/game.bin")), "no whole reply"
            cases += 1

            # kill -9 with segments in flight, then a resume.
            target = fresh("killed")
            for kill in range(2):
                extra = chance.uniform(0, 1)
                log("kill -9 %.2f s after the record holds bytes of this run" % extra)
                log(run_killed(link, child, target, "http://10.77.0.11/slow/game.bin",
                               extra).strip())
            recorded = recorded_ranges(target)
            for server in servers:
                server.settle()
                server.forget()
            code, out = run_child(link, child, target, "http://10.77.0.11/slow/game.bin")
            assert code == 0, "resumed after kill -9: " + out
            expect_file(target, "game.bin", content, "resumed after kill -9")
            for first, end in asked_ranges(servers[0].requests("/slow/game.bin")):
                for kept_first, kept_end in recorded:
                    assert end <= kept_first or first >= kept_end, \
                        "asked %d-%d again, recorded %s; %s" % (first, end, recorded, out)
            log("recorded before the resume:", recorded)
            assert len(recorded) > 1, "no segment past the prefix was recorded: %s" % recorded
            cases += 1
            log("%d passed, 0 failed" % cases)
    except Exception:
        log("failed with seed", seed, "(TIDEWELL_TEST_SEED=%d repeats it)" % seed)
        raise
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

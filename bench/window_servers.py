"""Servers for bench/window.sh: the demo game's files, optionally stalling once,
and a report endpoint that accepts connections and never answers.

window_servers.py files PORT_FILE [STALL_SECONDS]
window_servers.py silent PORT_FILE
Writes the port it listens on to PORT_FILE, then serves until killed.
"""
import http.server
import importlib.machinery
import importlib.util
import os
import socket
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
loader = importlib.machinery.SourceFileLoader("demo_serve", os.path.join(ROOT, "demo", "serve"))
spec = importlib.util.spec_from_loader("demo_serve", loader)
demo = importlib.util.module_from_spec(spec)
loader.exec_module(demo)


def announce(port):
    with open(sys.argv[2] + ".tmp", "w") as out:
        out.write(str(port))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])


def files(stall):
    demo.use_folder(demo.FILES)
    demo.make_files(os.environ.get("TIDEWELL_PACK", demo.PACK))
    demo.Handler.rate = 0  # as fast as the machine goes: the bench is about the window
    stalled = threading.Event()

    class Stalling(demo.Handler):
        def do_GET(self):
            if stall > 0 and not stalled.is_set():
                # The first transfer sends its head, then nothing for a while.
                stalled.set()
                original = self.wfile.write
                sent = [0]

                def write(chunk):
                    if sent[0] < 200000 <= sent[0] + len(chunk):
                        self.wfile.flush()
                        time.sleep(stall)
                    sent[0] += len(chunk)
                    return original(chunk)

                self.wfile.write = write
            demo.Handler.do_GET(self)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stalling)
    server.daemon_threads = True
    announce(server.server_address[1])
    server.serve_forever()


def silent():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


if sys.argv[1] == "files":
    files(float(sys.argv[3]) if len(sys.argv) > 3 else 0)
else:
    silent()

"""Pieces of the loopback HTTP servers that the harness tests start on 127.0.0.1, and the run of a
test script beside them."""
import os
import socketserver
import subprocess
import threading


def read_head(request):
    """Reads from the socket until the end of the request's head; None when the client left first."""
    raw = b""
    while b"\r\n\r\n" not in raw:
        chunk = request.recv(65536)
        if not chunk:
            return None
        raw += chunk
    return raw


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler):
    """A server on a free port of 127.0.0.1, answering in threads of its own until the test ends."""
    server = Server(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def respond(wfile, code, body):
    """A plain-text answer with its status and length, after which the connection closes."""
    head = f"HTTP/1.1 {code} X\r\nContent-Type: text/plain\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    wfile.write(head.encode("latin-1") + body)


def run_script(tav, folder, home, text):
    """Runs the text as main.tav in the folder with that HOME: its output and errors, as one text."""
    with open(os.path.join(folder, "main.tav"), "w") as f:
        f.write(text + "\n")
    env = dict(os.environ, HOME=home)
    done = subprocess.run([tav, "main.tav"], cwd=folder, env=env, capture_output=True, text=True, timeout=600)
    return (done.stdout + done.stderr).rstrip("\n")

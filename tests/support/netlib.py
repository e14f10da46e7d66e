"""Loopback helpers of the Python tests and benchmarks: free ports, servers started and waited
for, the client's HTTP exchange with the news server, and lighttpd serving ranvcgi.

Import it with the folder on the path:
    sys.path.insert(0, os.path.join(TOP, "tests", "support"))
    import netlib
"""
import http.client
import os
import socket
import subprocess
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_LIGHTTPD = os.path.join(TOP, "server", "run-lighttpd.sh")
BANNER = b"RANVISTA 50\r\n"


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on at the moment of asking."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc=None, what="the server", timeout=15):
    """Returns once 127.0.0.1:`port` takes a connection; RuntimeError if `proc` ends first or the
    time runs out."""
    end = time.monotonic() + timeout
    while True:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("%s ended with status %s" % (what, proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > end:
                raise RuntimeError("%s does not listen on %d" % (what, port))
            time.sleep(0.05)


def stop(proc, timeout=10):
    """Ends a server started here: SIGTERM, then SIGKILL if it has not ended within `timeout`."""
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_server(argv, port, what, env=None, log=None, timeout=20):
    """Starts `argv` (with `env` added to this process's environment) and waits until it listens
    on `port`. Its output goes to the file `log` (written anew) or nowhere; a start that fails
    stops it and says so with the log's end."""
    out = open(log, "wb") if log else subprocess.DEVNULL
    try:
        proc = subprocess.Popen(argv, env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
    finally:
        if log:
            out.close()   # the child holds its own copy
    try:
        wait_listening(port, proc, what, timeout)
    except RuntimeError as e:
        stop(proc)
        tail = ""
        if log:
            with open(log, "rb") as f:
                tail = ": " + f.read()[-2000:].decode("utf-8", "replace")
        raise RuntimeError(str(e) + tail) from None
    return proc


def start_lighttpd(ranvcgi, port, env=None, fastcgi=False, log=None, timeout=20):
    """lighttpd serving `ranvcgi` on 127.0.0.1:`port` through server/run-lighttpd.sh (as CGI, or as
    FastCGI with `fastcgi`), listening; `env` holds its RANVCGI_ settings."""
    argv = [RUN_LIGHTTPD] + (["--fastcgi"] if fastcgi else []) + [ranvcgi, str(port)]
    return start_server(argv, port, "lighttpd", env, log, timeout)


def exchange(port, request, timeout=30):
    """Sends the request's bytes on one connection and reads the answer until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk


def client_request(query):
    """The request line of a query as the client sends it (HTTP/1.0, no header)."""
    return b"GET /ranvcgi.exe?%s HTTP/1.0\r\n\r\n" % query.encode()


def split_answer(data):
    """An HTTP answer's status (a number), headers ({lower-case name: value}, bytes) and body."""
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(b":") for l in lines[1:])}
    return status, headers, body


def fetch(port, path, timeout=30, headers=()):
    """One HTTP/1.0 request for `path` with a Host header and the header lines `headers` (each
    b"Name: value"), read to the close: status, headers, body."""
    extra = b"".join(h + b"\r\n" for h in headers)
    return split_answer(exchange(port, b"GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n%s\r\n" % (path.encode(), extra),
                                 timeout))


def ask(port, query, timeout=10):
    """The body after the banner of the answer to `query`, asked as the client asks; AssertionError
    unless the answer is a 200 with the banner."""
    data = exchange(port, client_request(query), timeout)
    status, _, body = split_answer(data)
    assert status == 200 and body.startswith(BANNER), (query, data[:200])
    return body[len(BANNER):]


class Session:
    """One keep-alive HTTP/1.1 connection that asks queries one after another, as a load's
    client does (the program itself closes after each answer: ask() above)."""

    def __init__(self, port, timeout=30):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)

    def ask(self, query, headers=None):
        """The body after the banner; RuntimeError for an answer without it."""
        self.conn.request("GET", "/ranvcgi.exe?" + query, headers=headers or {})
        body = self.conn.getresponse().read()
        if not body.startswith(BANNER):
            raise RuntimeError("no banner for %s: %r" % (query, body[:80]))
        return body[len(BANNER):]

    def close(self):
        self.conn.close()

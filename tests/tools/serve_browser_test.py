#!/usr/bin/env python3
"""ffrender --serve in a real browser: headless Chromium driven over its DevTools protocol.

Checks the page's parameter panel, a slider's effect on the shown frame, the command line the
page gives (run through ffrender, it must write the page's frame byte for byte), the Render
button, and the server's refusals (paths outside the output folder, malformed requests).

Usage: serve_browser_test.py FFRENDER [--screenshot PNG --size WxH]
Exit status 77 (skipped) when chromium or python3-websocket is missing.
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

try:
    import websocket
except ImportError:
    print("skipped: python3-websocket is not installed")
    sys.exit(77)

TIMEOUT = 120.0


def default_env():
    """The environment less FX_DEMO_CLOCK: ffrender's own default clock (the host time), as in a user's shell."""
    return {k: v for k, v in os.environ.items() if k != "FX_DEMO_CLOCK"}


def fail(message):
    raise AssertionError(message)


def decode_png(data):
    """8-bit RGB or RGBA PNG → (width, height, channels, pixel bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace:
        fail("unexpected PNG layout %r" % (header,))
    channels = 4 if color == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up, corner = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out += row
        previous = row
    return width, height, channels, bytes(out)


def wait_for(what, check, timeout=TIMEOUT, interval=0.2):
    end = time.time() + timeout
    while time.time() < end:
        value = check()
        if value:
            return value
        time.sleep(interval)
    fail("timed out waiting for " + what)


class Server:
    def __init__(self, ffrender, args, env):
        self.process = subprocess.Popen([ffrender, "--serve", "--listen", "127.0.0.1:0"] + args, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "serving http://127.0.0.1:" not in line:
            fail("no address line from ffrender --serve: %r %s" % (line, self.process.stderr.read()))
        self.url = line.split("serving ")[1].split()[0]
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))

    def request(self, method, path, body=None, timeout=TIMEOUT):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        connection.putrequest(method, path, skip_accept_encoding=True)
        if body is not None:
            connection.putheader("Content-Type", "application/json")
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders()
        if body is not None:
            connection.send(body)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    def json(self, path, body=None):
        status, _, data = self.request("POST" if body is not None else "GET", path,
                                       None if body is None else json.dumps(body).encode())
        if status != 200:
            fail("%s answered %d: %s" % (path, status, data[:200]))
        return json.loads(data)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=60)
        return code, self.process.stderr.read()


class Browser:
    def __init__(self, profile, width, height):
        chromium = shutil.which("chromium")
        if not chromium:
            print("skipped: chromium is not installed")
            sys.exit(77)
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", "--remote-allow-origins=*",
             "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        wait_for("chromium's DevTools port", lambda: os.path.exists(port_file) and os.path.getsize(port_file) > 0)
        port = int(open(port_file).read().split()[0])
        targets = json.loads(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=30).read())
        page = [t for t in targets if t["type"] == "page"][0]
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=TIMEOUT)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    fail("%s: %s" % (method, message["error"]))
                return message["result"]

    def eval(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            fail("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(timeout=30)


CANVAS_HASH = """(() => { const c = document.getElementById('view');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let h = 2166136261; for (let i = 0; i < d.length; i++) h = Math.imul(h ^ d[i], 16777619) >>> 0; return h; })()"""


def shown():
    return "JSON.stringify(window.veyPage)"


def check_page(server, browser, tmp, frames):
    info = server.json("/api/info")
    browser.call("Page.navigate", url=server.url)
    wait_for("the first frame on the page", lambda: browser.eval("window.veyPage && window.veyPage.ready"))

    # The panel: one section per group the plugin answered, each parameter in its own group.
    panel = browser.eval("""[...document.querySelectorAll('#params section.group')].map(s =>
        [s.dataset.group, [...s.querySelectorAll('[data-name]')].map(e => e.dataset.name)])""")
    expected = []
    for p in info["params"]:
        if not expected or expected[-1][0] != p["group"]:
            expected.append([p["group"], []])
        expected[-1][1].append(p["name"])
    if panel != expected:
        fail("the panel's groups %r differ from the plugin's %r" % (panel, expected))
    if not any(group for group, _ in panel):
        fail("the plugin answered no parameter group")
    options = browser.eval("[...document.querySelector('select[data-name=\"Scope\"]').options].map(o => o.text)")
    if options != next(p["labels"] for p in info["params"] if p["name"] == "Scope"):
        fail("the Scope menu shows %r" % options)

    # Pause, then wait for the exact frame.
    browser.eval("document.getElementById('play').click()")
    exact = lambda: json.loads(browser.eval(shown()))
    before = wait_for("an exact paused frame", lambda: (lambda s: s if s["exact"] else None)(exact()))
    hash_before = browser.eval(CANVAS_HASH)

    # A slider moved on the page changes the frame shown.
    browser.eval("""(() => { const s = document.querySelector('input[data-name="Hue"]');
        s.value = '0.1'; s.dispatchEvent(new Event('input')); })()""")
    after = wait_for("the frame after moving Hue", lambda: (lambda s: s if s["exact"] and s["shownVersion"] > before[
        "shownVersion"] else None)(exact()))
    if browser.eval(CANVAS_HASH) == hash_before:
        fail("moving Hue left the shown frame unchanged")
    frame = after["frame"]

    # The command line reproduces the frame: run it, compare with the page's frame at full size.
    command = wait_for("the command line for the paused frame", lambda: (lambda t: t if "--frames %d " % (
        frame + 1) in t and "Hue=0.1" in t else None)(browser.eval("document.getElementById('command').textContent")))
    status, headers, full = server.request("GET", "/api/full.png")
    if status != 200 or headers.get("X-Frame") != str(frame) or headers.get("X-Exact") != "1":
        fail("the full-size frame: %d %r" % (status, headers))
    work = os.path.join(tmp, "command")
    os.makedirs(work)
    subprocess.run(["sh", "-c", command], cwd=work, check=True, env=default_env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = open(os.path.join(work, "out", "frame_%04d.png" % frame), "rb").read()
    if decode_png(written) != decode_png(full):
        fail("the command line's frame %d differs from the page's" % frame)
    print("command line reproduces frame %d: %s" % (frame, command))

    # Another tab (here a script) changes a setting: every page shares it and shows it.
    server.json("/api/settings", {"values": {"Glow": 0.125}})
    wait_for("the page to show another tab's change", lambda: browser.eval(
        "document.querySelector('input[data-name=\"Glow\"]').value") == "0.125")

    # The Render button renders the clip into a new folder below --out; the page links it.
    browser.eval("document.getElementById('render').click()")
    result = wait_for("the page's render", lambda: (lambda r: r if r["id"] and not r["running"] else None)(
        server.json("/api/render")), interval=0.5)
    if not result["ok"] or result["written"] != frames:
        fail("the render: %r" % result)
    folder = os.path.join(tmp, "out", "render-001")
    names = sorted(n for n in os.listdir(folder) if n.startswith("frame_"))
    if names != ["frame_%04d.png" % i for i in range(frames)] or "contact.png" not in os.listdir(folder):
        fail("the render folder holds %r" % sorted(os.listdir(folder)))
    links = wait_for("the render's links", lambda: browser.eval(
        "[...document.querySelectorAll('#renderLinks a')].map(a => a.getAttribute('href'))"))
    if "renders/1/contact.png" not in links or "renders/1/frame/0.png" not in links:
        fail("the page links %r" % links)
    status, _, data = server.request("GET", "/renders/1/frame/%d.png" % (frames - 1))
    if status != 200 or data != open(os.path.join(folder, names[-1]), "rb").read():
        fail("the last frame of the render is not served (%d)" % status)


def check_refusals(server, tmp):
    secret = os.path.join(tmp, "secret.txt")
    with open(secret, "w") as f:
        f.write("not for the page")
    outside_before = sorted(os.listdir(tmp))
    paths = ["/renders/1/../../secret.txt", "/../secret.txt", "/%2e%2e/secret.txt", "/renders/1/frame/..%2f..%2f..%2fsecret.txt",
             "/renders/1/frame/-1.png", "/renders/0/contact.png", "/renders/99999/contact.png", "/renders/1/secret.txt",
             "/api/state?frame=../secret.txt", "/api/frame?after=-1"]
    for path in paths:
        status, _, data = server.request("GET", path)
        if not 400 <= status < 500 or b"not for the page" in data:
            fail("%s answered %d" % (path, status))
    malformed = [("POST", "/api/settings", b"{bad json"), ("POST", "/api/settings", b"[1, 2]"),
                 ("POST", "/api/settings", b'{"values": {"No Such Parameter": 1}}'),
                 ("POST", "/api/settings", b'{"values": {"Hue": 7}}'),
                 ("POST", "/api/settings", b'{"values": {"Scope": "No Such Label"}}'),
                 ("POST", "/api/settings", b'{"frame": 100000}'), ("POST", "/api/settings", b'{"path": "/etc"}'),
                 ("POST", "/api/settings", b'{"values": {"Hue": 0.5}, "pad": "' + b"x" * 40000 + b'"}'),
                 ("POST", "/api/render", b"{}"), ("DELETE", "/api/settings", None), ("PUT", "/", b"x")]
    for method, path, body in malformed:
        status, _, _ = server.request(method, path, body)
        if not 400 <= status < 500:
            fail("%s %s with %r answered %d" % (method, path, (body or b"")[:40], status))
    if server.json("/api/state")["values"]["Hue"] == 0.5:
        fail("a refused request changed the settings")
    if sorted(os.listdir(tmp)) != outside_before:
        fail("files appeared outside the output folder: %r" % sorted(os.listdir(tmp)))


LATENCY = """(async () => { const s = document.querySelector('input[data-name="Hue"]'); const v0 = veyPage.version;
  const t0 = performance.now(); s.value = String(%f); s.dispatchEvent(new Event('input'));
  while (!(veyPage.version > v0 && veyPage.shownVersion >= veyPage.version)) await new Promise(r => setTimeout(r, 1));
  return performance.now() - t0; })()"""


def measure(server, browser):
    browser.call("Page.navigate", url=server.url)
    wait_for("the page", lambda: browser.eval("window.veyPage && window.veyPage.drawn > 10"))
    times = []
    for i in range(12):
        times.append(browser.eval(LATENCY % ((i * 0.37) % 1.0)))
        time.sleep(0.3)
    drawn = browser.eval("veyPage.drawn")
    time.sleep(10)
    rate = (browser.eval("veyPage.drawn") - drawn) / 10.0
    times.sort()
    print("slider change to new frame shown: median %.0f ms, min %.0f ms, max %.0f ms (%d changes); "
          "frames shown per second while playing: %.1f" % (times[len(times) // 2], times[0], times[-1], len(times), rate))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ffrender")
    parser.add_argument("--screenshot", help="only take a screenshot of the page into this file")
    parser.add_argument("--size", default="160x90")
    parser.add_argument("--measure", action="store_true",
                        help="only print the time from a slider change to the new frame shown, and the frame rate")
    parser.add_argument("--param", action="append", default=[], help="more --param for the server")
    args = parser.parse_args()
    frames = 12
    tmp = tempfile.mkdtemp(prefix="ffrender-serve-")
    env = default_env()
    serve_args = ["--size", args.size, "--param", "Scope=Person", "--out", os.path.join(tmp, "out")]
    for p in args.param:
        serve_args += ["--param", p]
    if not args.screenshot and not args.measure:
        serve_args += ["--frames", str(frames)]
    server = Server(args.ffrender, serve_args, env)
    browser = None
    try:
        browser = Browser(os.path.join(tmp, "profile"), 1400, 900)
        if args.screenshot:
            browser.call("Page.navigate", url=server.url)
            wait_for("the page", lambda: browser.eval("window.veyPage && window.veyPage.drawn > 20"))
            png = browser.call("Page.captureScreenshot", format="png")["data"]
            import base64
            with open(args.screenshot, "wb") as f:
                f.write(base64.b64decode(png))
            return 0
        if args.measure:
            return measure(server, browser)
        check_page(server, browser, tmp, frames)
        check_refusals(server, tmp)
        code, errors = server.stop()
        if code != 0 or "ffrender: stopped" not in errors:
            fail("SIGTERM: exit %d, %s" % (code, errors))
        print("ok")
        return 0
    finally:
        if browser:
            browser.close()
        if server.process.poll() is None:
            server.process.kill()
            server.process.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

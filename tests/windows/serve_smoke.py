#!/usr/bin/env python3
"""A small client for ffrender --serve on another system (ffrender.exe under Wine): starts the
server, fetches the page and one frame, checks that a malformed request is refused, then stops it.

Usage: serve_smoke.py INDEX_HTML COMMAND...   (COMMAND starts ffrender --serve --listen 127.0.0.1:0)
"""
import json
import subprocess
import sys
import threading
import urllib.error
import urllib.request


def main():
    index, command = sys.argv[1], sys.argv[2:]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.append(server.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout=180)
    try:
        if not lines or "serving http://127.0.0.1:" not in lines[0]:
            print("no address line from the server: %r" % lines)
            return 1
        url = lines[0].split("serving ")[1].split()[0]
        print(lines[0].strip())
        page = urllib.request.urlopen(url, timeout=60).read()
        if page != open(index, "rb").read():
            print("the page differs from %s" % index)
            return 1
        info = json.loads(urllib.request.urlopen(url + "api/info", timeout=60).read())
        frame = urllib.request.urlopen(url + "api/frame?after=0", timeout=120)
        png = frame.read()
        if frame.status != 200 or png[:8] != b"\x89PNG\r\n\x1a\n":
            print("no PNG frame (status %d)" % frame.status)
            return 1
        try:
            urllib.request.urlopen(urllib.request.Request(url + "api/settings", data=b"{bad", method="POST"),
                                   timeout=60)
            print("a malformed request was accepted")
            return 1
        except urllib.error.HTTPError as error:
            if error.code != 400:
                print("a malformed request got %d" % error.code)
                return 1
        print("page %d bytes, %d parameters, frame %s: %d bytes of PNG, malformed request refused" %
              (len(page), len(info["params"]), frame.headers["X-Frame"], len(png)))
        return 0
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())

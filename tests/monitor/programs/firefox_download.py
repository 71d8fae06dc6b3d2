#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Firefox (headless) downloading into a folder, driven through its Marionette protocol.

    firefox_download.py FOLDER URL[@cancel=SECONDS] ...

Starts firefox-esr headless with a fresh profile that saves every download into FOLDER without
asking, opens each URL in turn as a download and waits for it to end (finished, failed or, with
@cancel=SECONDS, cancelled that long after it started), printing one line per download:
"done NAME", "failed NAME" or "cancelled NAME". Ends Firefox when all are over. Exit status 2
when Firefox is not installed (printed as "skip REASON"), 1 when it does not start ("error:
REASON").
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PREFS = {
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    "browser.download.always_ask_before_handling_new_types": False,
    "browser.download.start_downloads_in_tmp_dir": False,
    "browser.download.panel.shown": True,
    "browser.download.manager.addToRecentDocs": False,
    "browser.helperApps.neverAsk.saveToDisk": "application/pdf,application/octet-stream",
    "pdfjs.disabled": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "extensions.update.enabled": False,
    "browser.newtabpage.enabled": False,
    "marionette.port": 0,
}

# Marionette runs this in the browser's chrome: the state of every download, by file name.
STATE_SCRIPT = """
const [done] = arguments;
const { Downloads } = ChromeUtils.importESModule("resource://gre/modules/Downloads.sys.mjs");
Downloads.getList(Downloads.ALL).then(list => list.getAll()).then(all => done(all.map(d => ({
  name: PathUtils.filename(d.target.path), succeeded: d.succeeded, stopped: d.stopped,
  canceled: d.canceled, error: d.error ? String(d.error.message || d.error) : null,
  bytes: d.currentBytes, url: d.source.url }))));
"""
CANCEL_SCRIPT = """
const [url, done] = arguments;
const { Downloads } = ChromeUtils.importESModule("resource://gre/modules/Downloads.sys.mjs");
Downloads.getList(Downloads.ALL).then(list => list.getAll()).then(async all => {
  for (const d of all) if (d.source.url == url) { await d.cancel(); await d.removePartialData(); }
  done(true);
});
"""


class Marionette:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buf = b""
        self.id = 0
        self._read()  # the greeting

    def _read(self):
        while b":" not in self.buf:
            self.buf += self._recv()
        length, _, rest = self.buf.partition(b":")
        length = int(length)
        while len(rest) < length:
            rest += self._recv()
        self.buf = rest[length:]
        return json.loads(rest[:length])

    def _recv(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("Marionette closed the connection")
        return data

    def call(self, name, params=None):
        self.id += 1
        msg = json.dumps([0, self.id, name, params or {}]).encode()
        self.sock.sendall(str(len(msg)).encode() + b":" + msg)
        while True:
            reply = self._read()
            if reply[0] == 1 and reply[1] == self.id:
                if reply[2]:
                    raise RuntimeError("%s: %s" % (name, reply[2]))
                return reply[3]


def main():
    # Ended by the suite: the browser goes too (the finally clauses run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 64
    folder = os.path.abspath(sys.argv[1])
    firefox = shutil.which("firefox-esr") or shutil.which("firefox")
    if not firefox:
        print("skip firefox-esr is not installed", flush=True)
        return 2
    profile = tempfile.mkdtemp(prefix="pv-firefox-")
    try:
        prefs = dict(PREFS, **{"browser.download.dir": folder})
        with open(os.path.join(profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # (Marionette's chrome context, which tells and cancels downloads, needs system access.)
        args = [firefox, "--headless", "--marionette", "--remote-allow-system-access", "--no-remote",
                "--profile", profile, "about:blank"]
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return drive(proc, profile, folder)
        finally:
            proc.terminate()
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def drive(proc, profile, folder):
    port_file = os.path.join(profile, "MarionetteActivePort")
    deadline = time.time() + 60
    while not os.path.exists(port_file):
        if proc.poll() is not None or time.time() > deadline:
            print("error: firefox-esr did not start (status %s)" % proc.poll(), flush=True)
            return 1
        time.sleep(0.1)
    time.sleep(0.2)
    with open(port_file) as f:
        m = Marionette(int(f.read().strip()))
    m.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "none"}}})
    for arg in sys.argv[2:]:
        url, _, option = arg.partition("@")
        cancel_after = float(option.split("=", 1)[1]) if option.startswith("cancel=") else None
        m.call("Marionette:SetContext", {"value": "content"})
        # (A navigation to a download never ends as a page load: the script returns at once.)
        m.call("WebDriver:ExecuteScript", {"script": "window.location.href = arguments[0];", "args": [url]})
        m.call("Marionette:SetContext", {"value": "chrome"})
        started = time.time()
        result = None
        while result is None and time.time() - started < 60:
            time.sleep(0.1)
            states = m.call("WebDriver:ExecuteAsyncScript", {"script": STATE_SCRIPT, "args": []})["value"]
            mine = [s for s in states if s["url"] == url]
            if not mine:
                continue
            s = mine[-1]
            if cancel_after is not None and time.time() - started >= cancel_after and not s["stopped"]:
                m.call("WebDriver:ExecuteAsyncScript", {"script": CANCEL_SCRIPT, "args": [url]})
                result = "cancelled " + s["name"]
            elif s["succeeded"]:
                result = "done " + s["name"]
            elif s["stopped"]:
                result = ("cancelled " if s["canceled"] else "failed ") + s["name"]
        print(result or "timeout " + url, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

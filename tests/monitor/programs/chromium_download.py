#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Chromium (headless) downloading into a folder, driven through chromium-driver (Selenium).

    chromium_download.py FOLDER URL[@cancel=SECONDS] ...

Starts Chromium headless with a fresh profile whose downloads go into FOLDER without asking, and
opens each URL in turn as a download, waiting for it to end before the next. Prints one line per
download: "done NAME", "failed NAME" or, with URL@cancel=SECONDS (cancelled that long after it
started), "cancelled NAME", the state Chromium's download list gives. Exit status 2
when Chromium, its driver or Selenium is not installed (printed as "skip REASON"), 1 when
Chromium does not start ("error: REASON").
"""
import os
import shutil
import signal
import sys
import tempfile
import time


def main():
    # Ended by the suite: the browser goes too (the finally clauses run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 64
    folder = os.path.abspath(sys.argv[1])
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("skip python3-selenium is not installed", flush=True)
        return 2
    driver_path = shutil.which("chromedriver")
    browser = shutil.which("chromium")
    if not driver_path or not browser:
        print("skip chromium or chromium-driver is not installed", flush=True)
        return 2
    profile = tempfile.mkdtemp(prefix="pv-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for arg in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                "--disable-background-networking", "--disable-component-update", "--no-first-run",
                "--disable-sync", "--disable-extensions", "--no-default-browser-check",
                "--password-store=basic", "--user-data-dir=" + profile):
        options.add_argument(arg)
    # Without its sandbox: Chromium refuses to start as root with it, and in containers it may
    # lack the namespaces it needs; it only ever loads the suite's own local pages here.
    options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": folder,
        "download.prompt_for_download": False,
        "download.directory_upgrade": True,
        "safebrowsing.enabled": False,
        "plugins.always_open_pdf_externally": True,
    })
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as e:  # noqa: BLE001 - any failure to start is told
        print("error: chromium did not start: %s" % (str(e).splitlines() or ["?"])[0], flush=True)
        shutil.rmtree(profile, ignore_errors=True)
        return 1
    try:
        # Headless Chromium saves downloads only where it is told through the DevTools protocol.
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": folder, "eventsEnabled": False})
        driver.get("about:blank")
        listing = DownloadList(driver)
        for arg in sys.argv[2:]:
            url, _, option = arg.partition("@")
            cancel_after = float(option.split("=", 1)[1]) if option.startswith("cancel=") else None
            known = {d["id"] for d in listing.items()}
            driver.execute_script("window.location.href = arguments[0];", url)
            result = None
            started = time.time()
            while result is None and time.time() - started < 60:
                time.sleep(0.1)
                for d in listing.items():
                    if d["id"] in known:
                        continue
                    if cancel_after is not None and time.time() - started >= cancel_after and \
                            d["state"] == "IN_PROGRESS":
                        listing.items(CANCEL, d["id"])
                    elif d["state"] == "COMPLETE":
                        result = "done " + d["name"]
                    elif d["state"] in ("INTERRUPTED", "CANCELLED"):
                        result = ("cancelled " if d["state"] == "CANCELLED" else "failed ") + d["name"]
            print(result or "timeout " + url, flush=True)
            driver.get("about:blank")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


# The states of chrome://downloads' items (the page's numbers, or their names in older versions).
STATES = ('({0: "IN_PROGRESS", 1: "CANCELLED", 2: "COMPLETE", 3: "PAUSED", 4: "DANGEROUS", '
          '5: "INSECURE", 6: "INTERRUPTED"})')
CANCEL = """
    const m = document.querySelector('downloads-manager');
    for (const item of m.shadowRoot.querySelectorAll('downloads-item')) {
      const button = item.shadowRoot.querySelector('#cancel');
      if (button && item.data && String(item.data.id) === arguments[0]) button.click();
    }"""


READ = """
    const m = document.querySelector('downloads-manager');
    const list = m && m.shadowRoot ? m.shadowRoot.querySelector('#downloadsList') : null;
    const items = list && list.items ? list.items : [];
    return items.map(d => ({id: String(d.id), state: STATES[d.state] || String(d.state),
                            name: d.fileName}));""".replace("STATES", STATES)


class DownloadList:
    """Chromium's download list: its chrome://downloads page, kept open in a tab of its own."""

    def __init__(self, driver):
        self.driver = driver
        self.main = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get("chrome://downloads/")
        self.tab = driver.current_window_handle
        driver.switch_to.window(self.main)

    def items(self, script=None, *args):
        """The downloads, each {id, state, name} (after running `script` on the page, if given)."""
        self.driver.switch_to.window(self.tab)
        try:
            if script:
                self.driver.execute_script(script, *args)
            return self.driver.execute_script(READ) or []
        finally:
            self.driver.switch_to.window(self.main)


if __name__ == "__main__":
    sys.exit(main())

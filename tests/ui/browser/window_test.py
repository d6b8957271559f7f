#!/usr/bin/env python3
"""morvane ui in a real browser: headless Chromium, driven as a technician
would, against the virtual printer, an emulated printer inside the window and
a `morvane emulate` printer on loopback TCP whose cover is open.

    window_test.py MORVANE LIBRARY SHOTS_DIR

Exits 77 (skipped) when Chromium, ChromeDriver or Selenium is missing, unless
CI is set, where that fails. Every wait is bounded; the whole run is too.
"""
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

SKIP = 77
STEP_SECONDS = 30


def missing(what):
    if os.environ.get("CI"):
        print(f"window_test: {what} is missing, and CI needs the browser tests", file=sys.stderr)
        sys.exit(1)
    print(f"window_test: skipped: {what} is missing (scripts/setup.sh with MORVANE_TESTS=1 installs it)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    missing("python3-selenium")

CHROMIUM = os.environ.get("MORVANE_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = os.environ.get("MORVANE_CHROMEDRIVER") or shutil.which("chromedriver")
if not CHROMIUM:
    missing("chromium")
if not DRIVER:
    missing("chromium-driver")

MORVANE, LIBRARY, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(SHOTS, exist_ok=True)
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(what, probe, seconds=STEP_SECONDS):
    """probe() until it gives something true, at most `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = probe()
        except StaleElementReferenceException:
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def start(arguments, environment, line):
    """A command whose first lines name where it listens: the match of `line`."""
    process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    deadline = time.monotonic() + STEP_SECONDS
    seen = []
    while time.monotonic() < deadline:
        text = process.stdout.readline()
        if not text:
            break
        seen.append(text)
        found = re.search(line, text)
        if found:
            return process, found
    process.kill()
    raise AssertionError(f"{arguments[1]} did not say where it listens: {''.join(seen)}{process.stderr.read()}")


def stop(process, what):
    process.send_signal(signal.SIGINT)
    try:
        code = process.wait(timeout=STEP_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        code = "killed"
    check(code == 0, f"{what} ends cleanly on Ctrl-C (exit {code})")


def contrast_problems(driver):
    """Text whose contrast with what is behind it is under 4.5:1 (WCAG AA)."""
    return driver.execute_script("""
      const luminance = (rgb) => {
        const [r, g, b] = rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const parse = (text) => (text.match(/[\\d.]+/g) || []).map(Number);
      const background = (element) => {
        for (let e = element; e; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c.length === 3 || (c.length === 4 && c[3] > 0.9)) return c.slice(0, 3);
        }
        return [255, 255, 255];
      };
      const bad = [];
      for (const e of document.querySelectorAll("h2, p, span, b, dt, dd, td, th, button, a, label, li, summary")) {
        if (!e.offsetParent || !e.textContent.trim()) continue;
        if ([...e.children].some((c) => c.textContent.trim() === e.textContent.trim())) continue;
        const fg = luminance(parse(getComputedStyle(e).color).slice(0, 3));
        const bg = luminance(background(e));
        const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
        if (ratio < 4.5) bad.push(`${e.tagName} "${e.textContent.trim().slice(0, 30)}" ${ratio.toFixed(2)}`);
      }
      return bad;
    """)


def card_of(driver, label):
    for card in driver.find_elements(By.CSS_SELECTOR, "article.card"):
        if card.find_element(By.TAG_NAME, "h2").text == label:
            return card
    return None


def button(card, text):
    for candidate in card.find_elements(By.TAG_NAME, "button"):
        if candidate.text == text:
            return candidate
    raise AssertionError(f"no {text} button")


def click(driver, find):
    """A click as a person makes it: on the element `find` gives, brought to
    the middle of the screen, clear of the bar that stays at the top. A card
    the live state redrew in between is found again."""
    for _ in range(20):
        try:
            element = find()
            driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
            element.click()
            return
        except StaleElementReferenceException:
            time.sleep(0.05)
    raise AssertionError("the element kept being redrawn")


def read(find):
    """What `find` reads, read again when the live state redrew it meanwhile."""
    for _ in range(20):
        try:
            return find()
        except StaleElementReferenceException:
            time.sleep(0.05)
    raise AssertionError("the element kept being redrawn")


def press(driver, *keys, held=None):
    """Keys as a person types them, to whatever has the focus, each sent once.
    No element is named for them: a key that already took effect may redraw
    the element it went to, and a key sent again would act twice (a second
    Enter on a test that has started, a second Shift+Tab)."""
    actions = ActionChains(driver)
    if held:
        actions.key_down(held)
    for key in keys:
        actions.send_keys(key)
    if held:
        actions.key_up(held)
    actions.perform()


def headline(driver, label):
    card = card_of(driver, label)
    found = card.find_elements(By.CSS_SELECTOR, ".result .headline") if card else []
    return found[0].text if found else ""


def main():
    work = tempfile.mkdtemp(prefix="morvane-window-", dir=os.environ.get("TEST_TMPDIR") or None)
    environment = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"), TMPDIR=work)
    covered, _ = None, None
    covered, found = start([MORVANE, "emulate", "--listen", "127.0.0.1:0", "--fault", "cover-open",
                            "--out", os.path.join(work, "captures")], environment, r"listening on (127\.0\.0\.1:\d+)")
    covered_address = found.group(1)
    # The virtual printer on a 19,200 baud line, so its page takes about a second and
    # the progress shows as it goes.
    # A long reply timeout: the test, not the clock, ends the run it interrupts.
    window, found = start([MORVANE, "ui", "--library", LIBRARY, "--emulate", "127.0.0.1:0", "--status-interval", "2",
                           "--fault", "baud=19200", "--timeout", "30"], environment, r"morvane ui: (http://127\.0\.0\.1:(\d+)/\?token=\w+)")
    url, port = found.group(1), found.group(2)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(work, "chromium"), "--window-size=1024,1366"]:
        options.add_argument(argument)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(STEP_SECONDS)
    driver.set_script_timeout(STEP_SECONDS)
    try:
        run(driver, url, port, covered_address)
        for entry in driver.get_log("browser"):
            # The second click's refusal is the one the test asked for.
            if entry.get("level") == "SEVERE" and "(Conflict)" not in entry.get("message", ""):
                check(False, f"the page logs no error: {entry.get('message')}")
        # Last: the page loses its server here.
        interrupt(driver, window, environment["XDG_STATE_HOME"])
    finally:
        driver.quit()
        if window.poll() is None:
            stop(window, "morvane ui")
        stop(covered, "morvane emulate")
        shutil.rmtree(work, ignore_errors=True)


def run(driver, url, port, covered_address):
    driver.get(url)
    check(driver.current_url == f"http://127.0.0.1:{port}/", "the token leaves the address bar for the cookie")
    check(driver.execute_script("return document.cookie") == "", "the page's scripts cannot read the token's cookie")
    wait_for("the live event stream", lambda: driver.find_element(By.ID, "live").text == "live")
    wait_for("the virtual printer's card", lambda: card_of(driver, "virtual:80mm"))
    wait_for("its state", lambda: "online" in card_of(driver, "virtual:80mm").text)
    driver.save_screenshot(os.path.join(SHOTS, "01-printers.png"))
    check(read(lambda: card_of(driver, "virtual:80mm").find_element(By.CSS_SELECTOR, ".tag").text.lower()) == "simulated",
          "the virtual printer is marked simulated")

    # A test print through the keyboard: from the card's Status button back to
    # Test print, then Enter. The card is redrawn with each status read and
    # gives the focus back to the same button, so the focus stays where the
    # keys put it; only the lookups are made again when a redraw came between.
    read(lambda: driver.execute_script("arguments[0].focus()", button(card_of(driver, "virtual:80mm"), "Status")))
    check(read(lambda: driver.switch_to.active_element.text) == "Status", "the Status button takes the focus")
    press(driver, Keys.TAB, held=Keys.SHIFT)
    check(read(lambda: driver.switch_to.active_element.text) == "Test print",
          "Shift+Tab moves from Status back to Test print")
    press(driver, Keys.ENTER)
    seen = set()
    def progressed():
        for text in driver.find_elements(By.CSS_SELECTOR, "#" + card_of(driver, "virtual:80mm").get_attribute("id") + " .progress-text"):
            seen.add(text.text)
        return headline(driver, "virtual:80mm")
    words = wait_for("the test print's verdict", progressed)
    check(words.startswith("PASS virtual:80mm"), f"the test print passes: {words}")
    check(any(re.fullmatch(r"[1-9]0 %", text) for text in seen), f"the progress shows as it goes: {sorted(seen)}")
    virtual = "#" + read(lambda: card_of(driver, "virtual:80mm").get_attribute("id"))
    check("Progress\n100 %" in read(lambda: driver.find_element(By.CSS_SELECTOR, virtual + " .result").text),
          "the progress reached 100 %")
    width = wait_for("the page picture", lambda: driver.execute_script(
        "const i = document.querySelector(arguments[0]); return i && i.complete && i.naturalWidth", virtual + " .picture img"))
    check(width == 576, f"the page picture is the 80 mm page ({width} dots wide)")
    check(read(lambda: driver.find_element(By.CSS_SELECTOR, virtual + " .picture a").get_attribute("download")).endswith(".png"),
          "the picture downloads as PNG")
    driver.save_screenshot(os.path.join(SHOTS, "02-test-print.png"))

    # The drawer test: the sensor before and after.
    click(driver, lambda: button(card_of(driver, "virtual:80mm"), "Drawer 0"))
    wait_for("the drawer test's verdict", lambda: "Drawer sensor" in card_of(driver, "virtual:80mm").text)
    check("before low, after high: changed" in read(lambda: card_of(driver, "virtual:80mm").text), "the drawer sensor changed")

    # A network printer whose cover is open, added in the page.
    click(driver, lambda: driver.find_element(By.XPATH, "//summary[text()='Add a printer']"))
    field = driver.find_element(By.ID, "add-address")
    field.send_keys(covered_address)
    field.send_keys(Keys.ENTER)
    label = "tcp:" + covered_address
    wait_for("the added printer's card", lambda: card_of(driver, label))
    click(driver, lambda: button(card_of(driver, label), "Test print"))
    words = wait_for("the covered printer's verdict", lambda: headline(driver, label))
    check(words.startswith("FAIL"), f"the printer with its cover open fails: {words}")
    causes = read(lambda: card_of(driver, label).find_element(By.CSS_SELECTOR, ".causes").text)
    check("cover is open" in causes, f"the cause names the cover: {causes}")
    check("Status after\noffline" in read(lambda: card_of(driver, label).text), "the status after is shown")
    read(lambda: driver.execute_script("arguments[0].scrollIntoView()", card_of(driver, label)))
    driver.save_screenshot(os.path.join(SHOTS, "03-cover-open.png"))

    # A second click while a test runs is told one is running.
    click(driver, lambda: button(card_of(driver, "virtual:80mm"), "Test print"))
    driver.execute_script("""
      fetch(`/api/printers/${arguments[0]}/run`, {method: "POST", headers: {"Content-Type": "application/json",
        "X-CSRF-Token": document.querySelector('meta[name="csrf-token"]').content}, body: '{"test":"print"}'})
        .then((r) => r.json()).then((j) => { window.secondClick = j.error; });
    """, virtual.split("-")[1])
    second = wait_for("the second click's answer", lambda: driver.execute_script("return window.secondClick"))
    check("already running" in second, f"a second click says one is running: {second}")
    wait_for("the running test's end", lambda: not card_of(driver, "virtual:80mm").find_elements(By.CSS_SELECTOR, ".progress"))

    # A receipt sent to the window's emulated printer appears on its own.
    address = wait_for("the emulated printer's card", lambda: [c.find_element(By.TAG_NAME, "h2").text.split(":", 1)[1]
                                                            for c in driver.find_elements(By.CSS_SELECTOR, "article.card")
                                                            if "EMULATED" in c.text])[0]
    tabs = driver.find_element(By.ID, "tab-printers")
    tabs.send_keys(Keys.ARROW_RIGHT)
    check(driver.find_element(By.ID, "tab-fleet").get_attribute("aria-selected") == "true", "the arrow keys move between the views")
    wait_for("the fleet's rows", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#fleet-table tbody tr")) >= 3)
    driver.save_screenshot(os.path.join(SHOTS, "04-fleet.png"))
    press(driver, Keys.ARROW_RIGHT)
    wait_for("the receipts view", lambda: driver.find_element(By.ID, "view-receipts").is_displayed())
    host, number = address.rsplit(":", 1)
    with socket.create_connection((host, int(number)), timeout=STEP_SECONDS) as shop:
        shop.sendall(b"\x1b@MORVANE CAFE\nFlat white   3.20\nTOTAL        3.20\n\x1bd\x04\x1dV\x01")
    receipt = wait_for("the receipt", lambda: driver.find_elements(By.CSS_SELECTOR, ".receipt"))[0]
    wait_for("the receipt's picture", lambda: driver.execute_script(
        "const i = arguments[0].querySelector('img'); return i && i.complete && i.naturalWidth", receipt))
    click(driver, lambda: receipt.find_element(By.TAG_NAME, "summary"))
    wait_for("the receipt's commands", lambda: "MORVANE CAFE" in receipt.find_element(By.TAG_NAME, "pre").text)
    driver.save_screenshot(os.path.join(SHOTS, "05-receipts.png"))

    # The history and its CSV.
    click(driver, lambda: driver.find_element(By.ID, "tab-history"))
    rows = wait_for("the history's rows", lambda: [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#history-table tbody tr")
                                                   if "virtual:80mm" in r.text or label in r.text])
    check(any(label in r and "fail" in r for r in rows), "the history holds the failed test print")
    check(any("virtual:80mm" in r and "drawer" in r and "pass" in r for r in rows), "the history holds the drawer test")
    check(driver.find_elements(By.LINK_TEXT, "picture"), "the history links the page pictures")
    driver.save_screenshot(os.path.join(SHOTS, "06-history.png"))
    csv = driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      fetch(document.getElementById("history-csv").href).then((r) => r.text()).then(done);
    """)
    check(csv.startswith("time,printer,test,verdict,causes,problem,seconds,picture"), "the CSV has its header")
    check(re.search(rf",{re.escape(label)},print,fail,", csv) is not None, "the CSV holds the failed test print")
    check(re.search(r",virtual:80mm,print,pass,.*,yes\r\n", csv) is not None, "the CSV holds the test print with its picture")

    # Readable: contrast, and the tablet's width in both orientations.
    click(driver, lambda: driver.find_element(By.ID, "tab-printers"))
    wait_for("the cards again", lambda: card_of(driver, "virtual:80mm"))
    problems = contrast_problems(driver)
    check(not problems, f"all text has a contrast of 4.5:1 at least: {problems[:5]}")
    for width, height in ((1024, 768), (768, 1024)):
        driver.set_window_size(width, height)
        time.sleep(0.3)
        check(driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth"),
              f"nothing runs off a {width} pixel wide screen")
    driver.save_screenshot(os.path.join(SHOTS, "07-tablet-portrait.png"))


def interrupt(driver, window, state):
    """Ctrl-C while a test runs: the window ends cleanly and the run is kept
    as interrupted."""
    with socket.create_server(("127.0.0.1", 0)) as held:
        address = f"127.0.0.1:{held.getsockname()[1]}"
        driver.execute_async_script("""
          const [address, done] = arguments;
          const post = (path, body) => fetch(path, {method: "POST", body: JSON.stringify(body), headers: {
            "Content-Type": "application/json", "X-CSRF-Token": document.querySelector('meta[name="csrf-token"]').content}});
          post("/api/printers", {kind: "tcp", address}).then((r) => r.json())
            .then((j) => post(`/api/printers/${j.printer.id}/run`, {test: "status"})).then(done);
        """, address)
        held.settimeout(STEP_SECONDS)
        connection, _ = held.accept()
        # The status read waits for a reply that never comes: it is running.
        stop(window, "morvane ui with a test running")
        connection.close()
    with sqlite3.connect(os.path.join(state, "morvane", "history.sqlite3")) as history:
        kept = history.execute("SELECT verdict FROM runs WHERE printer = ?", ("tcp:" + address,)).fetchall()
    check(kept == [("interrupted",)], f"the test Ctrl-C stopped is kept as interrupted: {kept}")


if __name__ == "__main__":
    started = time.monotonic()
    try:
        main()
    except AssertionError as failure:
        failures.append(str(failure))
        print(f"FAIL {failure}", flush=True)
    print(f"window_test: {time.monotonic() - started:.1f} s; screenshots in {SHOTS}")
    sys.exit(1 if failures else 0)

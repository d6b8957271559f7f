#!/usr/bin/env python3
"""A real Prometheus server scrapes morvane ui --metrics on loopback, in front
of the virtual printer and a `morvane emulate` printer whose cover is open,
and the printers' state is read back through Prometheus's query API.

    scrape_test.py MORVANE LIBRARY

Exits 77 (skipped) when Debian's prometheus is missing, unless CI is set,
where that fails. Every wait is bounded, and so is the whole run.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
STEP_SECONDS = 60

MORVANE, LIBRARY = sys.argv[1], sys.argv[2]
PROMETHEUS = shutil.which("prometheus")
if not PROMETHEUS:
    if os.environ.get("CI"):
        print("scrape_test: prometheus is missing, and CI needs it", file=sys.stderr)
        sys.exit(1)
    print("scrape_test: skipped: prometheus is missing (scripts/setup.sh with MORVANE_TESTS=1 installs it)")
    sys.exit(SKIP)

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
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def start(arguments, line, environment=None):
    """A command whose first lines name where it listens: (process, the line)."""
    process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=environment)
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        text = process.stdout.readline()
        if not text:
            break
        if line in text:
            # The rest of its output is read and dropped, so that it never
            # waits on a full pipe.
            threading.Thread(target=lambda: process.stdout.read(), daemon=True).start()
            return process, text.strip()
    process.kill()
    raise AssertionError(f"{arguments[0]} never said {line!r}")


# Loopback only, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def get(url, timeout=5):
    """(status, body) of a GET, whatever the status."""
    try:
        with OPENER.open(url, timeout=timeout) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()
    except (urllib.error.URLError, ConnectionError, socket.timeout):
        return None, ""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    work = tempfile.mkdtemp(prefix="morvane-scrape-", dir=os.environ.get("TEST_TMPDIR") or None)
    processes = []
    try:
        emulator, listening = start(
            [MORVANE, "emulate", "--listen", "127.0.0.1:0", "--fault", "cover-open", "--out",
             os.path.join(work, "captures")], "listening on ")
        processes.append(emulator)
        # "listening on 127.0.0.1:PORT as a 80mm printer with faults cover-open; ..."
        printer = listening.split()[2]
        targets = os.path.join(work, "targets")
        with open(targets, "w") as file:
            file.write(f"virtual\ntcp:{printer}\n")
        environment = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"), HOME=work)
        window, line = start([MORVANE, "--library", LIBRARY, "ui", "--metrics", "--targets", targets,
                              "--status-interval", "1"], "morvane ui: http://", environment)
        processes.append(window)
        address = urllib.parse.urlsplit(line.split()[-1]).netloc
        status, body = get(f"http://{address}/metrics")
        check(status == 200, f"/metrics answers without the token (HTTP {status})")
        check(get(f"http://{address}/api/state")[0] == 401, "the rest of the window still needs the token")

        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as file:
            file.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: morvane-ui
    static_configs:
      - targets: ['{address}']
""")
        # A free port may be taken by another suite before the server binds it: a few tries.
        server = None
        for _ in range(3):
            port = free_port()
            candidate = subprocess.Popen(
                [PROMETHEUS, "--config.file", config, "--storage.tsdb.path", os.path.join(work, f"data-{port}"),
                 "--web.listen-address", f"127.0.0.1:{port}", "--storage.tsdb.retention.time", "1h",
                 "--log.level", "warn"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(candidate)
            try:
                wait_for("Prometheus to be ready",
                         lambda: candidate.poll() is None and get(f"http://127.0.0.1:{port}/-/ready")[0] == 200, 30)
                server = f"http://127.0.0.1:{port}"
                break
            except AssertionError:
                candidate.kill()
        if server is None:
            raise AssertionError("Prometheus did not start on a free loopback port")

        def query(expression):
            status, body = get(f"{server}/api/v1/query?" + urllib.parse.urlencode({"query": expression}))
            if status != 200:
                return None
            return {sample["metric"].get("target"): sample["value"][1]
                    for sample in json.loads(body)["data"]["result"]}

        emulated = f"tcp:{printer}"
        # The window reads both printers every second and Prometheus scrapes every second.
        cover = wait_for("both printers' covers in Prometheus",
                         lambda: (lambda got: got if got and {emulated, "virtual:80mm"} <= set(got) else None)(
                             query("morvane_printer_cover_open")))
        check(cover[emulated] == "1", f"the emulated printer's cover reads open ({cover[emulated]})")
        check(cover["virtual:80mm"] == "0", f"the virtual printer's cover reads shut ({cover['virtual:80mm']})")
        up = query('morvane_printer_up{transport="tcp"}') or {}
        check(up.get(emulated) == "1", f"the emulated printer answered its status requests ({up.get(emulated)})")
        scraped = query('up{job="morvane-ui"}') or {}
        check(list(scraped.values()) == ["1"], f"Prometheus scraped the window without error ({scraped})")
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=STEP_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"scrape_test: {len(failures)} checks failed", file=sys.stderr)
        sys.exit(1)
    print("scrape_test: Prometheus read the printers' state from the window")


main()

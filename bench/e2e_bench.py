#!/usr/bin/env python3
"""Speed and memory of the desktop window, measured on the real program in a real WebKit.

    python3 bench/e2e_bench.py --kestrom build/kestrom [--reps 5] [--quick]

Re-executes itself under xvfb-run and dbus-run-session when no display is set. The program must
be built with KESTROM_AUTOMATION. It measures:

  1. start: process start to the first rows painted, on a fixture home of about 300 findings,
     and the same with the report already held by the core (window hidden to the tray and
     reopened from the tray menu; page reloaded);
  2. list: a 5,000-item report delivered through the page's event listener, from the
     "scan-updated" delivery to the rows painted, and from a key typed in the search box to the
     list painted again (user-timing marks read over WebDriver);
  3. memory: summed PSS of the program and its WebKit processes one minute after start with the
     window shown, and one minute after hiding it.

Prints every figure with its target and writes bench/results/e2e_bench.md and .json.
"""

import argparse
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop", "gtk"))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop", "e2e"))

TARGETS = {
    "scan_updated_to_rows_ms": 300,
    "search_key_to_rows_ms": 50,
    "pss_shown_total_mb": 150,
    "pss_main_mb": 40,
}
BIG_REPORT = 5000
LIST_PAINTED = "kestrom:list-painted"
GIT_ENV = {
    "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1",
    "GIT_AUTHOR_NAME": "Bench Author", "GIT_AUTHOR_EMAIL": "bench@example.invalid",
    "GIT_COMMITTER_NAME": "Bench Author", "GIT_COMMITTER_EMAIL": "bench@example.invalid",
    "GIT_AUTHOR_DATE": "2024-01-02T03:04:05+0000", "GIT_COMMITTER_DATE": "2024-01-02T03:04:05+0000",
}


def log(*parts):
    print(*parts, flush=True)


def reexec_under_display():
    """Runs the bench again under its own X server and session bus, with the system Python
    (PyGObject and Selenium are Debian's packages)."""
    if os.environ.get("KESTROM_E2E_BENCH_INNER") == "1":
        return
    env = dict(os.environ, KESTROM_E2E_BENCH_INNER="1")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    argv = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
            python, os.path.abspath(__file__), *sys.argv[1:]]
    os.execvpe(argv[0], argv, env)


def spread(values):
    values = sorted(values)
    return {"median": round(statistics.median(values), 1), "min": round(values[0], 1),
            "max": round(values[-1], 1), "n": len(values),
            "all": [round(v, 1) for v in values]}


# ----- the fixture home: about 300 findings of the kinds the scanners recognise


def uuid_of(rng):
    h = "%032x" % rng.getrandbits(128)
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"


def build_home(journey, worktrees=20, per_store=90):
    rng = random.Random(7)
    home = journey.home
    # Agent session stores: one finding per session folder.
    for store, name in (("tasks", "t.json"), ("file-history", "f.txt"), ("session-env", "e.sh")):
        for _ in range(per_store):
            journey.write(os.path.join(".claude", store, uuid_of(rng), name),
                          b"x" * rng.randint(200, 60000))
    # Caches.
    for rel in (".cursor/cache/c", ".gemini/antigravity/cache/c", ".codex/.tmp/t"):
        journey.write(rel, b"x" * rng.randint(1000, 90000))
    # A repository with linked worktrees in the workspace root; every third has a heavy build
    # folder and every fourth a change that is not committed.
    projects = os.path.join(home, "Projects")
    repo = os.path.join(projects, "app")
    os.makedirs(repo)
    env = dict(os.environ, **GIT_ENV)

    def git(*args, cwd=repo):
        subprocess.run(["git", "-C", cwd, *args], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    git("init", "-q", "-b", "main")
    journey.write("Projects/app/README.md", b"# app\n")
    journey.write("Projects/app/.gitignore", b"node_modules/\n")
    git("add", "-A")
    git("commit", "-q", "-m", "Initial import")
    git("remote", "add", "origin", "https://github.com/bench-org/app.git")
    git("update-ref", "refs/remotes/origin/main", "HEAD")
    for i in range(worktrees):
        path = os.path.join(projects, "app_wt", "feature%02d" % i)
        git("worktree", "add", "-q", "-b", "feature%02d" % i, path)
        if i % 3 == 0:
            journey.write(os.path.join(path, "node_modules", "pkg", "index.js"),
                          b"x" * rng.randint(1000, 200000))
        if i % 4 == 1:
            journey.write(os.path.join(path, "README.md"), b"# changed\n")
    journey.write(".config/Kestrom/settings.json",
                  json.dumps({"workspaceRoots": [projects],
                              "githubIntegrationEnabled": False}).encode())


# ----- /proc


def proc_children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for child in proc_children(p):
            out.append(child)
            todo.append(child)
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""  # already gone


def start_epoch_ms(pid):
    """The wall-clock time a process started (10 ms resolution: clock ticks since boot)."""
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    boot_now = time.clock_gettime(time.CLOCK_BOOTTIME)
    wall_now = time.time()
    return (wall_now - boot_now + ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def pss_by_mapping(pid, top=8):
    """The mappings that hold the most PSS, grouped by their name ([heap], a library, ...)."""
    sums, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if head and "-" in head[0] and len(head) >= 5 and ":" not in head[0]:
                name = head[5] if len(head) >= 6 else "[anon]"
                name = os.path.basename(name) if name.startswith("/") else name
            elif line.startswith("Pss:"):
                sums[name] = sums.get(name, 0) + int(line.split()[1])
    return sorted(sums.items(), key=lambda kv: -kv[1])[:top]


def memory_sample(pid):
    procs = [pid] + descendants(pid)
    rows = []
    for p in procs:
        try:
            rows.append({"pid": p, "comm": comm(p), "pssKiB": pss_kib(p),
                         "top": pss_by_mapping(p)})
        except OSError:
            pass
    total = sum(r["pssKiB"] for r in rows)
    return {"totalMiB": round(total / 1024, 1), "mainMiB": round(rows[0]["pssKiB"] / 1024, 1),
            "processes": rows}


# ----- page-side helpers (run through WebDriver)

MARKS_SCRIPT = """
return performance.getEntriesByType('mark').map((m) => ({name: m.name, t: m.startTime,
    rows: m.detail && typeof m.detail.rows === 'number' ? m.detail.rows : null}))
    .concat([{name: 'origin', t: performance.timeOrigin, rows: null}]);
"""

# Waits for the first list-painted mark after the bench mark `arguments[0]` (and, when
# arguments[1] is a number, with that many rows); answers its distance in ms or null.
WAIT_PAINT_SCRIPT = """
const [start, rows, done] = arguments;
const t0 = Date.now();
const look = () => {
  const s = performance.getEntriesByName(start, 'mark');
  if (s.length) {
    const from = s[s.length - 1].startTime;
    const hit = performance.getEntriesByName('%s', 'mark').find((m) => m.startTime >= from &&
        (rows === null || (m.detail && m.detail.rows === rows)));
    if (hit) return done(hit.startTime - from);
  }
  if (Date.now() - t0 > 20000) return done(null);
  setTimeout(look, 5);
};
look();
""" % LIST_PAINTED

DELIVER_SCRIPT = """
performance.clearMarks('bench:scan-updated');
performance.mark('bench:scan-updated');
window.__kestromDeliver('scan-updated', arguments[0]);
"""

KEY_MARK_SCRIPT = """
const box = document.querySelector('.search-input');
if (!window.__benchKeys) {
  window.__benchKeys = true;
  box.addEventListener('keydown', () => {
    performance.clearMarks('bench:key');
    performance.mark('bench:key');
  }, {capture: true});
}
box.focus();
"""


def big_report(base, count, variant):
    """`base`'s report grown to `count` items by copies of its items under new paths."""
    report = json.loads(json.dumps(base))
    source = base["items"]
    rng = random.Random(variant)
    items = []
    for i in range(count):
        item = dict(source[i % len(source)])
        item["path"] = item["path"] + "/copy%04d" % i
        item["id"] = item["id"] + "/copy%04d" % i
        item["name"] = "%s %04d" % (item["name"], i)
        item["sizeBytes"] = rng.randint(1000, 5_000_000_000)
        item["ageHours"] = round(rng.uniform(0, 3000), 2)
        items.append(item)
    items.sort(key=lambda it: -it["sizeBytes"])
    report["items"] = items
    report["totalReclaimableBytes"] = sum(it["sizeBytes"] for it in items)
    return report


# ----- the phases


def make_journey(journeys, per_store=90):
    class BenchJourney(journeys.Journey):
        def home_fixture(self):
            super().home_fixture()
            build_home(self, per_store=per_store)

        def wait_for_rows(self):
            self.until(lambda: first_rows_epoch(self.marks()) is not None, "the first rows")

        def stop(self):
            if self.driver is not None:
                try:
                    self.driver.quit()
                except Exception:
                    pass
                self.driver = None
            if self.driver_process is not None:
                program = [p for p in descendants(self.driver_process.pid)
                           if comm(p) == "kestrom"]
                journeys.end_process(self.driver_process)
                self.driver_process = None
                for p in program:  # the program the driver started, should it outlive it
                    try:
                        os.kill(p, 9)
                    except OSError:
                        pass
            if self.watcher is not None:
                self.watcher.kill()
                self.watcher.wait(timeout=10)
                self.watcher.stdout.close()
                self.watcher = None

        def program_pid(self):
            found = [p for p in descendants(self.driver_process.pid) if comm(p) == "kestrom"]
            assert len(found) == 1, found
            return found[0]

        def marks(self):
            return self.driver.execute_script(MARKS_SCRIPT)

        def wait_paint(self, start, rows=None):
            return self.driver.execute_async_script(WAIT_PAINT_SCRIPT, start, rows)

    journey = BenchJourney("run")
    return journey


def first_rows_epoch(marks):
    origin = next(m["t"] for m in marks if m["name"] == "origin")
    painted = [m for m in marks if m["name"] == LIST_PAINTED and (m["rows"] or 0) > 0]
    return origin + painted[0]["t"] if painted else None


def phase_start(journey, reps):
    cold, reopen, reload_, page_at = [], [], [], []
    items = None
    for rep in range(reps):
        journey.launch()
        pid = journey.program_pid()
        started = start_epoch_ms(pid)
        marks = journey.marks()
        rows_at = first_rows_epoch(marks)
        cold.append(rows_at - started)
        page_at.append(next(m["t"] for m in marks if m["name"] == "origin") - started)
        items = journey.invoke("get_last_scan")["ok"]
        # The page reloaded: the core answers get_last_scan from memory.
        journey.driver.refresh()
        journey.wait_for_rows()
        marks = journey.marks()
        reload_.append(first_rows_epoch(marks) - next(m["t"] for m in marks
                                                      if m["name"] == "origin"))
        # Hidden to the tray and reopened from its menu.
        wid = journey.window_id()
        journey.window_test.send_close_request(wid)
        journey.window_test.wait_for(lambda: not journey.window_test.window_info(wid)["mapped"],
                                     10, "the window to hide")
        journey.wait_for_indicator_once()
        time.sleep(1.0)
        journey.driver.execute_script(
            "performance.clearMarks('bench:shown');"
            "document.addEventListener('visibilitychange', () => {"
            " if (document.visibilityState !== 'visible') return;"
            " requestAnimationFrame(() => setTimeout(() => performance.mark('bench:shown'), 0));"
            "}, {once: false});")
        hidden_state = journey.driver.execute_script("return document.visibilityState")
        clicked = time.time() * 1000.0
        journey.click("Abrir Painel")
        journey.window_test.wait_for(lambda: journey.window_test.window_info(wid)["mapped"], 10,
                                     "the window to map again")
        shown = journey.until(lambda: [m for m in journey.marks() if m["name"] == "bench:shown"],
                              "the reopened page to paint", timeout=10)
        origin = next(m["t"] for m in journey.marks() if m["name"] == "origin")
        reopen.append(origin + shown[0]["t"] - clicked)
        log("  start %d: cold %.0f ms (page from %.0f ms), reload %.0f ms, reopen %.0f ms "
            "(hidden page was %s)" % (rep + 1, cold[-1], page_at[-1], reload_[-1], reopen[-1],
                                      hidden_state))
        journey.stop()
    return {"coldStartToRowsMs": spread(cold), "coldStartToPageMs": spread(page_at),
            "reloadToRowsMs": spread(reload_),
            "reopenFromTrayToPaintMs": spread(reopen),
            "items": len(items["items"]) if items else None}, items


def phase_list(journey, base, reps):
    journey.launch()
    reports = [json.dumps(big_report(base, BIG_REPORT, v)) for v in (1, 2)]
    delivered = []
    for rep in range(reps):
        journey.driver.execute_script(DELIVER_SCRIPT, reports[rep % 2])
        ms = journey.wait_paint("bench:scan-updated", BIG_REPORT)
        assert ms is not None, "the 5,000 rows were not painted"
        delivered.append(ms)
        log("  scan-updated %d: %.1f ms" % (rep + 1, ms))
        time.sleep(0.5)
    # Keys in the search box: a query typed one key at a time, then taken back.
    from selenium.webdriver.common.keys import Keys
    journey.driver.execute_script(KEY_MARK_SCRIPT)
    box = journey.driver.find_element("css selector", ".search-input")
    query = "copy12"
    typed, erased = [], []
    for rnd in range(max(1, reps // 2)):
        for ch in query:
            box.send_keys(ch)
            ms = journey.wait_paint("bench:key")
            assert ms is not None
            typed.append(ms)
            time.sleep(0.2)
        for _ in query:
            box.send_keys(Keys.BACKSPACE)
            ms = journey.wait_paint("bench:key")
            assert ms is not None
            erased.append(ms)
            time.sleep(0.2)
        log("  search round %d: typing %s ms, erasing %s ms"
            % (rnd + 1, [round(x) for x in typed[-len(query):]],
               [round(x) for x in erased[-len(query):]]))
    rows_now = journey.driver.execute_script(
        "return document.querySelectorAll('[role=option]').length")
    journey.stop()
    return {"scanUpdatedToRowsMs": spread(delivered), "searchKeyToRowsMs": spread(typed + erased),
            "searchTypingMs": spread(typed), "searchErasingMs": spread(erased),
            "query": query, "domRowsAfterSearch": rows_now}


SCAN_NOW_SCRIPT = """
const done = arguments[0];
performance.clearMarks('bench:scan-updated');
const stop = window.kestrom.listen('scan-updated', () => {
  performance.mark('bench:scan-updated');
  stop();
});
window.kestrom.invoke('scan_now').then((r) => done(r.items.length), (e) => done(String(e)));
"""


def phase_big_home(journey, reps):
    """A home of about 5,000 findings: the core's own scans and events, end to end."""
    cold, rescans = [], []
    count = None
    for rep in range(max(1, reps // 2)):
        journey.launch()
        started = start_epoch_ms(journey.program_pid())
        cold.append(first_rows_epoch(journey.marks()) - started)
        for _ in range(2):
            count = journey.driver.execute_async_script(SCAN_NOW_SCRIPT)
            assert isinstance(count, int), count
            ms = journey.wait_paint("bench:scan-updated")
            assert ms is not None
            rescans.append(ms)
            time.sleep(0.5)
        log("  big home %d: %s findings, start to rows %.0f ms, scan-updated to rows %s ms"
            % (rep + 1, count, cold[-1], [round(x) for x in rescans[-2:]]))
        journey.stop()
    return {"items": count, "coldStartToRowsMs": spread(cold),
            "scanUpdatedToRowsMs": spread(rescans)}


def phase_memory(journey, kestrom, settle):
    window_test = journey.window_test
    journey.start_watcher()
    journey.start()  # the program alone, as a user starts it: no automation
    wid = journey.wait_for_window()
    journey.wait_for_indicator()
    time.sleep(settle)
    shown = memory_sample(journey.process.pid)
    log("  shown: %.1f MiB in all, %.1f MiB the program" % (shown["totalMiB"], shown["mainMiB"]))
    window_test.send_close_request(wid)
    window_test.wait_for(lambda: not window_test.window_info(wid)["mapped"], 10,
                         "the window to hide")
    time.sleep(settle)
    hidden = memory_sample(journey.process.pid)
    log("  hidden: %.1f MiB in all, %.1f MiB the program" % (hidden["totalMiB"],
                                                            hidden["mainMiB"]))
    journey.process.kill()
    journey.process.wait(timeout=10)
    journey.process = None
    journey.watcher.kill()
    journey.watcher.wait(timeout=10)
    journey.watcher.stdout.close()
    journey.watcher = None
    return {"shown": shown, "hidden": hidden, "settleSeconds": settle}


# ----- report


def machine():
    def out(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True, timeout=10).stdout.strip()
        except OSError:
            return ""
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), "?")
    mem = next(int(line.split()[1]) for line in open("/proc/meminfo")
               if line.startswith("MemTotal"))
    webkit = out(["dpkg-query", "-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"])
    return {"nproc": os.cpu_count(), "cpu": cpu, "ramGiB": round(mem / 1024 / 1024, 1),
            "kernel": platform.release(), "webkitgtk": webkit,
            "loadavg": open("/proc/loadavg").read().split()[:3]}


def verdict(value, target):
    return "met" if value <= target else "MISSED"


def write_results(results, path_md):
    m = results["machine"]
    lines = ["# Desktop window: speed and memory", "",
             "Measured %s with `%s` (%s build)." % (
                 results["date"], os.path.relpath(results["kestrom"], ROOT),
                 results["buildType"]), "",
             "Machine: %s, nproc %s, %s GiB RAM, kernel %s, WebKitGTK %s, load %s." % (
                 m["cpu"], m["nproc"], m["ramGiB"], m["kernel"], m["webkitgtk"],
                 " ".join(m["loadavg"])), "",
             "| figure | median | min | max | n | target |", "|---|---|---|---|---|---|"]

    def row(name, s, target=None):
        t = "" if target is None else "<= %d ms: %s" % (target, verdict(s["median"], target))
        if target is not None and s["max"] > target >= s["median"]:
            t += " (max over)"
        lines.append("| %s | %.1f | %.1f | %.1f | %d | %s |" % (name, s["median"], s["min"],
                                                               s["max"], s["n"], t))
    if "start" in results:
        s = results["start"]
        row("process start to first rows, %s findings (ms)" % s["items"], s["coldStartToRowsMs"])
        row("  of which process start to the page's navigation (ms)", s["coldStartToPageMs"])
        row("page reload to rows, report held by the core (ms)", s["reloadToRowsMs"])
        row("tray \"Abrir Painel\" to the reopened page painted (ms)",
            s["reopenFromTrayToPaintMs"])
    if "list" in results:
        s = results["list"]
        row("5,000 items: scan-updated to rows painted (ms)", s["scanUpdatedToRowsMs"],
            TARGETS["scan_updated_to_rows_ms"])
        row("5,000 items: search key to list painted, all keys (ms)", s["searchKeyToRowsMs"],
            TARGETS["search_key_to_rows_ms"])
        row("  typing \"%s\" (ms)" % s["query"], s["searchTypingMs"])
        row("  erasing it again (ms)", s["searchErasingMs"])
    if "bigHome" in results:
        s = results["bigHome"]
        row("home of %s findings: process start to first rows (ms)" % s["items"],
            s["coldStartToRowsMs"])
        row("home of %s findings: scan_now's scan-updated to rows painted (ms)" % s["items"],
            s["scanUpdatedToRowsMs"], TARGETS["scan_updated_to_rows_ms"])
    if "memory" in results:
        mem = results["memory"]
        lines += ["", "Memory (PSS, MiB, %d s after start / after hiding):" % mem["settleSeconds"],
                  "", "| state | all processes | the program | target |", "|---|---|---|---|"]
        for state in ("shown", "hidden"):
            x = mem[state]
            target = ("all <= %d: %s; program <= %d: %s" % (
                TARGETS["pss_shown_total_mb"], verdict(x["totalMiB"], TARGETS["pss_shown_total_mb"]),
                TARGETS["pss_main_mb"], verdict(x["mainMiB"], TARGETS["pss_main_mb"]))
                if state == "shown" else
                "program <= %d: %s" % (TARGETS["pss_main_mb"],
                                       verdict(x["mainMiB"], TARGETS["pss_main_mb"])))
            lines.append("| %s | %.1f | %.1f | %s |" % (state, x["totalMiB"], x["mainMiB"], target))
        for state in ("shown", "hidden"):
            lines += ["", "Processes, %s:" % state, ""]
            for p in mem[state]["processes"]:
                top = ", ".join("%s %.1f" % (n, k / 1024) for n, k in p["top"][:5])
                lines.append("- %s (%d): %.1f MiB; largest mappings: %s" % (
                    p["comm"], p["pid"], p["pssKiB"] / 1024, top))
    with open(path_md, "w") as f:
        f.write("\n".join(lines) + "\n")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kestrom", default=os.path.join(ROOT, "build", "kestrom"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--settle", type=int, default=60, help="seconds before each memory sample")
    ap.add_argument("--phases", default="start,list,bighome,memory")
    ap.add_argument("--build-type", default="RelWithDebInfo")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "e2e_bench"))
    args = ap.parse_args()
    reexec_under_display()

    import window_test
    import journeys_test
    kestrom = os.path.abspath(args.kestrom)
    window_test.KESTROM = journeys_test.KESTROM = kestrom
    journeys_test.SHOTS = os.path.join("/tmp", "kestrom_e2e_bench_shots")
    journeys_test.Journey.window_test = window_test

    phases = args.phases.split(",")
    results = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "kestrom": kestrom,
               "buildType": args.build_type, "machine": machine(), "targets": TARGETS}

    def fresh(per_store=90):
        j = make_journey(journeys_test, per_store)
        j.setUp()
        j.indicator_seen = False

        def wait_for_indicator_once():
            if not j.indicator_seen:
                j.wait_for_indicator()
                j.indicator_seen = True
        j.wait_for_indicator_once = wait_for_indicator_once
        orig_launch = j.launch

        def launch():
            j.indicator_seen = False
            orig_launch()
        j.launch = launch
        return j

    base = None
    j = fresh()
    try:
        if "start" in phases or "list" in phases:
            log("== start (%d repetitions)" % args.reps)
            results["start"], base = phase_start(j, args.reps)
        if "list" in phases:
            log("== list, %d items" % BIG_REPORT)
            results["list"] = phase_list(j, base, max(args.reps, 5))
        if "bighome" in phases:
            log("== a home of about %d findings" % BIG_REPORT)
            big = fresh(per_store=BIG_REPORT // 3)
            try:
                results["bigHome"] = phase_big_home(big, args.reps)
            finally:
                big.stop()
                big.tearDown()
        if "memory" in phases:
            log("== memory (%d s settle)" % args.settle)
            results["memory"] = phase_memory(j, kestrom, args.settle)
    finally:
        j.stop()
        j.tearDown()
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out + ".json", "w") as f:
        json.dump(results, f, indent=2)
    log("")
    log(write_results(results, args.out + ".md"))


if __name__ == "__main__":
    main()

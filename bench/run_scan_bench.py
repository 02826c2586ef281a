#!/usr/bin/env python3
"""Times `kestrom --cli scan` on synthetic homes against du, gdu and a sequential git loop.

For each size (small, medium, large) it generates a home with gen_home.py, then, warm cache and
interleaved in one run, times for several repetitions:
  - `kestrom --cli scan` with HOME and XDG_* pointing into the generated home and a fake `gh`
    first on PATH that answers at once (GitHub integration is on, so the pull-request path runs);
  - `kestrom --cli profile` (the same scan, printing its phase timings);
  - `du -sb` over exactly the folders the scan reports (its items' paths, nested ones dropped);
  - `gdu -npc` over the same folders: gdu takes one folder, so it runs on the home with every
    folder that holds no reported path in its ignore list;
  - a plain sequential loop running, per worktree the scan reports, the git probes the scan
    runs for it, in the same order and with the same environment.
It prints the ratios, the peak resident memory (/usr/bin/time -v) of the scan, du and gdu, the
phase timings, and writes bench/results/scan_bench.{md,json} and
bench/results/scan_time_vs_files.svg. The generated homes are deleted at the end unless --keep.

Usage: run_scan_bench.py [--kestrom PATH] [--sizes small,medium,large] [--reps 5]
                         [--large-reps 3] [--work /tmp/kestrom_bench] [--seed 1] [--keep]
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")

FAKE_GH = """#!/bin/sh
# Answers every gh call at once: a signed-in user, and no pull requests anywhere.
case "$1 $2" in
  "api user") echo bench-user ;;
  *) echo "[]" ;;
esac
"""

WORKTREE_PREFIXES = ("git-wt::", "repo-claude-wt::", "cursor-wt::", "codex-wt::", "agy-wt::")


def log(msg):
    print(msg, flush=True)


# ----- running and timing


def run_timed(argv, env):
    """Runs argv with its standard streams on /dev/null; returns (seconds, exit status)."""
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, devnull, fd) for fd in (0, 1, 2)]
        t0 = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        t1 = time.perf_counter()
    finally:
        os.close(devnull)
    return t1 - t0, os.waitstatus_to_exitcode(status)


def time_v_peak_kib(argv, env):
    """The "Maximum resident set size" that /usr/bin/time -v reports for one run of argv."""
    err = subprocess.run(["/usr/bin/time", "-v", *argv], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return next(int(line.split(":")[1]) for line in err.splitlines()
                if "Maximum resident set size" in line)


def run_capture(argv, env):
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True).stdout


def summary(values):
    values = sorted(values)
    med = statistics.median(values)
    return {"median": med, "min": values[0], "max": values[-1],
            "spread": (values[-1] - values[0]) / med if med else 0.0, "runs": values}


# ----- the folders the scan measures


def item_paths(report):
    return [i["path"] for i in report["items"]]


def outermost(paths):
    """The paths, without duplicates and without those inside another one."""
    out = []
    for p in sorted(set(os.path.normpath(p) for p in paths)):
        if out and (p == out[-1] or p.startswith(out[-1] + "/")):
            continue
        out.append(p)
    return out


def gdu_ignores(home, folders):
    """Every folder below home that neither holds nor lies inside one of `folders`."""
    wanted = set(folders)
    ancestors = set()
    for f in folders:
        p = os.path.dirname(f)
        while len(p) >= len(home):
            ancestors.add(p)
            if p == home:
                break
            p = os.path.dirname(p)
    ignores = []
    for a in sorted(ancestors):
        with os.scandir(a) as it:
            for e in it:
                if e.path in wanted or e.path in ancestors:
                    continue
                if e.is_dir(follow_symlinks=False):
                    ignores.append(e.path)
    return ignores


def count_files(paths):
    """Regular files at or below the paths, links not followed."""
    files = 0
    stack = []
    for p in paths:
        if os.path.islink(p):
            continue
        if os.path.isdir(p):
            stack.append(p)
        elif os.path.isfile(p):
            files += 1
    while stack:
        d = stack.pop()
        try:
            with os.scandir(d) as it:
                for e in it:
                    if e.is_dir(follow_symlinks=False):
                        stack.append(e.path)
                    elif e.is_file(follow_symlinks=False):
                        files += 1
        except OSError:
            pass
    return files


# ----- the sequential git loop


def git_env(base_env, folder):
    env = {k: v for k, v in base_env.items()
           if not k.startswith("GIT_") and k != "GH_PROMPT_DISABLED"}
    real = os.path.realpath(folder).rstrip("/") or "/"
    env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(real) or real
    env.update({"GIT_OPTIONAL_LOCKS": "0", "GIT_CONFIG_COUNT": "1",
                "GIT_CONFIG_KEY_0": "core.fsmonitor", "GIT_CONFIG_VALUE_0": "false",
                "GIT_TERMINAL_PROMPT": "0", "GH_PROMPT_DISABLED": "1"})
    return env


class GitLoop:
    """Runs the scan's per-worktree git probes one after the other."""

    def __init__(self, base_env, worktrees):
        self.worktrees = worktrees
        self.envs = {}
        for w in worktrees:
            for p in (w["path"], w.get("parentRepo")):
                if p and p not in self.envs:
                    self.envs[p] = git_env(base_env, p)
        self.calls = 0

    def git(self, folder, *args):
        self.calls += 1
        r = subprocess.run(["git", "-C", folder, *args], env=self.envs[folder],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return r.returncode == 0, r.stdout.decode("utf-8", "replace").strip()

    def probe(self, folder, *args):
        ok, out = self.git(folder, *args)
        return out if ok else None

    def one(self, p, parent):
        branch = self.probe(p, "rev-parse", "--abbrev-ref", "HEAD")
        head = self.probe(p, "rev-parse", "HEAD") or None
        self.probe(p, "status", "--porcelain")
        remotes = self.probe(p, "for-each-ref", "--count=1", "refs/remotes")
        if remotes:
            self.git(p, "rev-list", "--count", "HEAD", "--not", "--remotes")
        else:
            for name in ("main", "master"):
                if not self.git(p, "show-ref", "--verify", "--quiet", f"refs/heads/{name}")[0]:
                    continue
                if self.git(p, "rev-list", "--count", f"{name}..HEAD")[0]:
                    break
        if head:
            for target in ("origin/main", "origin/master", "main", "master"):
                if self.git(p, "merge-base", "--is-ancestor", head, target)[0]:
                    break
        url = self.probe(p, "remote", "get-url", "origin")
        if (url is None or "github.com" not in url) and parent:
            self.probe(parent, "remote", "get-url", "origin")
        return branch

    def run(self):
        self.calls = 0
        t0 = time.perf_counter()
        for w in self.worktrees:
            self.one(w["path"], w.get("parentRepo"))
        return time.perf_counter() - t0


# ----- one size


def bench_size(size, args, kestrom):
    base = os.path.join(args.work, size)
    if os.path.exists(base):
        shutil.rmtree(base)
    os.makedirs(args.work, exist_ok=True)
    log(f"\n== {size}: generating")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_home.py"), "--size", size,
                    "--out", base, "--seed", str(args.seed)], check=True)
    with open(os.path.join(base, "manifest.json")) as f:
        manifest = json.load(f)
    home = manifest["home"]

    bindir = os.path.join(base, "bin")
    os.makedirs(bindir)
    with open(os.path.join(bindir, "gh"), "w") as f:
        f.write(FAKE_GH)
    os.chmod(os.path.join(bindir, "gh"), 0o755)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
                "PATH": bindir + os.pathsep + os.environ.get("PATH", "")})

    # The first scan warms the cache and tells which folders and worktrees it measures.
    report = json.loads(run_capture([kestrom, "--cli", "scan"], env))
    folders = outermost(item_paths(report))
    ignores = gdu_ignores(home, folders)
    wt_items = [i for i in report["items"] if i["id"].startswith(WORKTREE_PREFIXES)]
    worktrees = [{"path": i["path"], "parentRepo": i.get("parentRepo")} for i in wt_items]
    # The folders outside the worktree phase: what the agent and cache phases walk.
    rest = outermost(i["path"] for i in report["items"]
                     if not i["id"].startswith(WORKTREE_PREFIXES))
    rest_ignores = gdu_ignores(home, rest)
    measured_files = count_files(folders)
    rest_files = count_files(rest)
    log(f"{size}: {manifest['regularFiles']} files in the home, {measured_files} in the "
        f"{len(folders)} folders the scan reports ({len(report['items'])} items), "
        f"{len(worktrees)} worktrees, gdu ignores {len(ignores)} folders")

    scan_cmd = [kestrom, "--cli", "scan"]
    profile_cmd = [kestrom, "--cli", "profile"]
    du_cmd = ["du", "-sb", *folders]
    gdu_cmd = ["gdu", "-npc"] + [x for i in ignores for x in ("-i", i)] + [home]
    du_rest_cmd = ["du", "-sb", *rest]
    gdu_rest_cmd = ["gdu", "-npc"] + [x for i in rest_ignores for x in ("-i", i)] + [home]
    commands = {"scan": scan_cmd, "du": du_cmd, "gdu": gdu_cmd, "du_rest": du_rest_cmd,
                "gdu_rest": gdu_rest_cmd}
    loop = GitLoop(env, worktrees)

    # Warm-up of every contender, untimed.
    for cmd in commands.values():
        run_timed(cmd, env)
    loop.run()

    # Peak memory as /usr/bin/time -v reports it, one untimed run of each contender.
    peak = {name: time_v_peak_kib(cmd, env)
            for name, cmd in (("scan", scan_cmd), ("du", du_cmd), ("gdu", gdu_cmd))}

    reps = args.large_reps if size == "large" else args.reps
    t = {name: [] for name in [*commands, "gitloop"]}
    profiles = []
    order = ["scan", "profile", "du", "gdu", "du_rest", "gdu_rest", "gitloop"]
    for r in range(reps):
        for name in order[r % len(order):] + order[:r % len(order)]:
            if name == "gitloop":
                t["gitloop"].append(loop.run())
            elif name == "profile":
                profiles.append(json.loads(run_capture(profile_cmd, env)))
            else:
                cmd = commands[name]
                secs, status = run_timed(cmd, env)
                if status != 0 and name != "du":
                    raise SystemExit(f"{name} failed with status {status}")
                t[name].append(secs)
        log(f"{size}: repetition {r + 1}/{reps}: scan {t['scan'][-1]:.3f} s, du "
            f"{t['du'][-1]:.3f} s, gdu {t['gdu'][-1]:.3f} s, git loop {t['gitloop'][-1]:.3f} s, "
            f"worktree phase {profiles[-1]['workspaceWorktreesMs']} ms")

    phases = {k: statistics.median(p[k] for p in profiles) for k in profiles[0]}
    outside = statistics.median(p["totalMs"] - p["workspaceWorktreesMs"] for p in profiles)

    # The in-process view of the worktree inspection, when the helper program is built.
    probe = None
    probe_bin = os.path.join(os.path.dirname(kestrom), "bench", "worktree_probe_bench")
    if os.access(probe_bin, os.X_OK) and worktrees:
        listing = os.path.join(base, "worktrees.txt")
        with open(listing, "w") as f:
            for w in worktrees:
                f.write(f"{w['path']}\t{w.get('parentRepo') or ''}\n")
        probe = json.loads(run_capture([probe_bin, listing, "1" if size == "large" else "2"],
                                       env))
        log(f"{size}: in-process inspection: pool {probe['inspectSpeedup']:.2f}x faster than "
            f"sequential; plain git starts scale {probe['gitStartSpeedup']:.2f}x on the pool")
    result = {
        "size": size,
        "homeFiles": manifest["regularFiles"],
        "measuredFiles": measured_files,
        "measuredFolders": len(folders),
        "items": len(report["items"]),
        "worktrees": len(worktrees),
        "gitCallsPerLoop": loop.calls,
        "gduIgnoredFolders": len(ignores),
        "repetitions": reps,
        "seconds": {k: summary(v) for k, v in t.items()},
        "peakRssKiB": peak,
        "profileMedian": phases,
        "outsideWorktreePhaseMs": outside,
        "restFolders": len(rest),
        "restFiles": rest_files,
        "probeBench": probe,
        "profileRuns": profiles,
        "generationSeconds": manifest["generationSeconds"],
    }
    s = result["seconds"]
    result["ratios"] = {
        "scan_over_gdu": s["scan"]["median"] / s["gdu"]["median"],
        "scan_over_du": s["scan"]["median"] / s["du"]["median"],
        "outside_phase_over_gdu_rest": outside / 1000.0 / s["gdu_rest"]["median"],
        "outside_phase_over_du_rest": outside / 1000.0 / s["du_rest"]["median"],
        "gitloop_over_worktree_phase":
            s["gitloop"]["median"] / (phases["workspaceWorktreesMs"] / 1000.0)
            if phases["workspaceWorktreesMs"] else None,
    }
    if not args.keep:
        shutil.rmtree(base)
    return result


# ----- output


def machine():
    cpu = platform.processor()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    fs = subprocess.run(["df", "-T", "/tmp"], stdout=subprocess.PIPE, text=True).stdout
    fs_type = fs.splitlines()[-1].split()[1] if fs else "?"
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    return {"cpu": cpu, "nproc": os.cpu_count(),
            "nprocCommand": subprocess.run(["nproc"], stdout=subprocess.PIPE,
                                           text=True).stdout.strip(),
            "memoryGiB": round(mem_kib / 1024 / 1024, 1), "kernel": platform.release(),
            "filesystem": fs_type,
            "git": subprocess.run(["git", "--version"], stdout=subprocess.PIPE,
                                  text=True).stdout.strip(),
            "gdu": subprocess.run(["gdu", "--version"], stdout=subprocess.PIPE,
                                  text=True).stdout.split()[1],
            "du": subprocess.run(["du", "--version"], stdout=subprocess.PIPE,
                                 text=True).stdout.splitlines()[0]}


def fmt_s(x):
    return f"{x['median']:.3f} s ({x['min']:.3f}–{x['max']:.3f})"


def write_table(results, info, path):
    lines = [
        "# Scan benchmark",
        "",
        f"Machine: {info['cpu']}, nproc {info['nprocCommand']}, {info['memoryGiB']} GiB, "
        f"{info['filesystem']} on /tmp, kernel {info['kernel']}; {info['git']}, gdu "
        f"{info['gdu']}, {info['du']}. Load average (1, 5, 15 min) {info['loadBefore']} before, "
        f"{info['loadAfter']} after. {info['date']}, {info['wallSeconds']} s in all.",
        "",
        "Warm cache; median (min–max) over the repetitions, all contenders interleaved. A fake "
        "`gh` first on PATH answers at once (GitHub integration on). du and gdu measure the "
        "folders the scan reports.",
        "",
        "## Whole scan",
        "",
        "| home | files in home / measured | worktrees | reps | kestrom scan | du -sb | gdu -npc "
        "| scan / gdu | scan / du | ms per 1,000 measured files | scan peak RSS |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in results:
        s, q = r["seconds"], r["ratios"]
        lines.append(
            f"| {r['size']} | {r['homeFiles']:,} / {r['measuredFiles']:,} | {r['worktrees']} "
            f"| {r['repetitions']} | {fmt_s(s['scan'])} | {fmt_s(s['du'])} | {fmt_s(s['gdu'])} "
            f"| {q['scan_over_gdu']:.2f} | {q['scan_over_du']:.2f} "
            f"| {1e6 * s['scan']['median'] / r['measuredFiles']:.2f} "
            f"| {r['peakRssKiB']['scan'] / 1024:.1f} MiB |")
    lines += [
        "",
        "## Walk part: the scan outside its worktree phase (totalMs − workspaceWorktreesMs) "
        "against du and gdu over the non-worktree folders it reports",
        "",
        "| home | files | scan outside worktree phase | du -sb | gdu -npc | / gdu | / du |",
        "|---|---|---|---|---|---|---|",
    ]
    for r in results:
        s, q = r["seconds"], r["ratios"]
        lines.append(
            f"| {r['size']} | {r['restFiles']:,} | {r['outsideWorktreePhaseMs']:.0f} ms "
            f"| {fmt_s(s['du_rest'])} | {fmt_s(s['gdu_rest'])} "
            f"| {q['outside_phase_over_gdu_rest']:.2f} | {q['outside_phase_over_du_rest']:.2f} |")
    lines += [
        "",
        "## Git part: the worktree phase against a sequential loop of the same git probes",
        "",
        "| home | worktrees | git calls in loop | sequential loop | worktree phase | loop / phase "
        "| in-process pool / sequential inspection | plain git starts, pool / sequential |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for r in results:
        s, q, p, pb = r["seconds"], r["ratios"], r["profileMedian"], r["probeBench"]
        lines.append(
            f"| {r['size']} | {r['worktrees']} | {r['gitCallsPerLoop']} | {fmt_s(s['gitloop'])} "
            f"| {p['workspaceWorktreesMs']:.0f} ms | {q['gitloop_over_worktree_phase']:.2f}x "
            f"| {pb['inspectSpeedup']:.2f}x | {pb['gitStartSpeedup']:.2f}x |" if pb else
            f"| {r['size']} | {r['worktrees']} | {r['gitCallsPerLoop']} | {fmt_s(s['gitloop'])} "
            f"| {p['workspaceWorktreesMs']:.0f} ms | {q['gitloop_over_worktree_phase']:.2f}x "
            f"| – | – |")
    lines += ["", "## Phase timings (`kestrom --cli profile`, median over the repetitions, ms)",
              ""]
    keys = list(results[0]["profileMedian"].keys())
    lines.append("| field | " + " | ".join(r["size"] for r in results) + " |")
    lines.append("|---|" + "---|" * len(results))
    for k in keys:
        lines.append(f"| {k} | " + " | ".join(f"{r['profileMedian'][k]:g}" for r in results) + " |")
    lines += ["", "## Peak resident memory (/usr/bin/time -v)", "",
              "| home | kestrom scan | du -sb | gdu -npc |", "|---|---|---|---|"]
    for r in results:
        m = r["peakRssKiB"]
        lines.append(f"| {r['size']} | {m['scan'] / 1024:.1f} MiB | {m['du'] / 1024:.1f} MiB "
                     f"| {m['gdu'] / 1024:.1f} MiB |")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_svg(results, path):
    """Log-log plot of the median times against the file count of each home."""
    import math
    W, H, L, R, T, B = 680, 420, 70, 190, 30, 50
    xs = [r["homeFiles"] for r in results]
    def med(key):
        return lambda r: r["seconds"][key]["median"]

    series = [("kestrom --cli scan", med("scan"), "#1f77b4"),
              ("scan outside worktrees", lambda r: r["outsideWorktreePhaseMs"] / 1000.0,
               "#17becf"),
              ("du -sb", med("du"), "#d62728"), ("gdu -npc", med("gdu"), "#2ca02c"),
              ("git loop (sequential)", med("gitloop"), "#9467bd")]
    ys = [get(r) for r in results for _, get, _ in series]
    x0, x1 = math.log10(min(xs) / 1.5), math.log10(max(xs) * 1.5)
    y0, y1 = math.log10(min(ys) / 1.5), math.log10(max(ys) * 1.5)

    def px(x):
        return L + (math.log10(x) - x0) / (x1 - x0) * (W - L - R)

    def py(y):
        return H - B - (math.log10(y) - y0) / (y1 - y0) * (H - T - B)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{W}" height="{H}" fill="white"/>',
           f'<text x="{L}" y="18" font-size="14">Scan time against file count (warm cache, '
           f'log-log)</text>',
           f'<line x1="{L}" y1="{H - B}" x2="{W - R}" y2="{H - B}" stroke="black"/>',
           f'<line x1="{L}" y1="{T}" x2="{L}" y2="{H - B}" stroke="black"/>']
    for e in range(int(math.floor(x0)), int(math.ceil(x1)) + 1):
        for m in (1, 2, 5):
            v = m * 10 ** e
            if x0 <= math.log10(v) <= x1:
                out.append(f'<line x1="{px(v):.1f}" y1="{H - B}" x2="{px(v):.1f}" '
                           f'y2="{H - B + 4}" stroke="black"/>')
                out.append(f'<text x="{px(v):.1f}" y="{H - B + 16}" text-anchor="middle">'
                           f'{v:,}</text>')
    for e in range(int(math.floor(y0)), int(math.ceil(y1)) + 1):
        for m in (1, 2, 5):
            v = m * 10.0 ** e
            if y0 <= math.log10(v) <= y1:
                out.append(f'<line x1="{L - 4}" y1="{py(v):.1f}" x2="{W - R}" y2="{py(v):.1f}" '
                           f'stroke="#ddd"/>')
                out.append(f'<text x="{L - 6}" y="{py(v) + 4:.1f}" text-anchor="end">{v:g} s'
                           f'</text>')
    out.append(f'<text x="{(L + W - R) / 2}" y="{H - 12}" text-anchor="middle">regular files in '
               f'the home</text>')
    for n, (label, get, color) in enumerate(series):
        pts = [(px(r["homeFiles"]), py(get(r))) for r in results]
        out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (
            color, " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)))
        for x, y in pts:
            out.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3.5" fill="{color}"/>')
        ly = T + 20 + 20 * n
        out.append(f'<line x1="{W - R + 10}" y1="{ly}" x2="{W - R + 30}" y2="{ly}" '
                   f'stroke="{color}" stroke-width="2"/>')
        out.append(f'<text x="{W - R + 34}" y="{ly + 4}">{label}</text>')
    # Slope 1 through the scan's first point: where a linear scan would lie.
    r0 = results[0]
    xa, xb = min(xs), max(xs)
    ya = r0["seconds"]["scan"]["median"] * xa / r0["homeFiles"]
    yb = ya * xb / xa
    out.append(f'<line x1="{px(xa):.1f}" y1="{py(ya):.1f}" x2="{px(xb):.1f}" y2="{py(yb):.1f}" '
               f'stroke="#1f77b4" stroke-dasharray="4 4"/>')
    ly = T + 20 + 20 * len(series)
    out.append(f'<line x1="{W - R + 10}" y1="{ly}" x2="{W - R + 30}" y2="{ly}" stroke="#1f77b4" '
               f'stroke-dasharray="4 4"/>')
    out.append(f'<text x="{W - R + 34}" y="{ly + 4}">linear from small</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kestrom", default=os.path.join(REPO, "build-b", "kestrom"))
    ap.add_argument("--sizes", default="small,medium,large")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--large-reps", type=int, default=3)
    ap.add_argument("--work", default="/tmp/kestrom_bench")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", action="store_true", help="keep the generated homes")
    args = ap.parse_args()
    kestrom = os.path.abspath(args.kestrom)
    if not os.access(kestrom, os.X_OK):
        sys.exit(f"no kestrom binary at {kestrom}; build it or pass --kestrom")
    for tool in ("du", "gdu", "git"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is not installed (apt-get install time)")

    info = machine()
    info["loadBefore"] = " ".join(f"{x:.1f}" for x in os.getloadavg())
    info["date"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    started = time.monotonic()
    results = [bench_size(size, args, kestrom) for size in args.sizes.split(",")]
    info["loadAfter"] = " ".join(f"{x:.1f}" for x in os.getloadavg())
    info["wallSeconds"] = round(time.monotonic() - started)

    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "scan_bench.json"), "w") as f:
        json.dump({"machine": info, "results": results}, f, indent=2)
    write_table(results, info, os.path.join(RESULTS, "scan_bench.md"))
    write_svg(results, os.path.join(RESULTS, "scan_time_vs_files.svg"))

    log(f"\nMachine: {info['cpu']}, nproc {info['nprocCommand']}, load {info['loadBefore']} "
        f"-> {info['loadAfter']}, {info['wallSeconds']} s in all")
    for r in results:
        s, q, p = r["seconds"], r["ratios"], r["profileMedian"]
        log(f"\n{r['size']}: {r['homeFiles']:,} files in the home, {r['measuredFiles']:,} "
            f"measured, {r['worktrees']} worktrees, {r['repetitions']} repetitions")
        for k, label in (("scan", "kestrom --cli scan"), ("du", "du -sb"), ("gdu", "gdu -npc"),
                         ("gitloop", "sequential git loop"), ("du_rest", "du -sb, no worktrees"),
                         ("gdu_rest", "gdu -npc, no worktrees")):
            log(f"  {label:22s} {fmt_s(s[k])}  spread {100 * s[k]['spread']:.0f}%")
        log(f"  scan / gdu = {q['scan_over_gdu']:.2f}   (target <= 1)")
        log(f"  scan / du  = {q['scan_over_du']:.2f}   (target <= 0.5)")
        log(f"  without the worktree phase ({r['outsideWorktreePhaseMs']:.0f} ms, "
            f"{r['restFiles']:,} files): / gdu {q['outside_phase_over_gdu_rest']:.2f}, "
            f"/ du {q['outside_phase_over_du_rest']:.2f} (du {fmt_s(s['du_rest'])}, "
            f"gdu {fmt_s(s['gdu_rest'])})")
        if r["probeBench"]:
            pb = r["probeBench"]
            log(f"  in-process: inspection pool {pb['inspectSpeedup']:.2f}x sequential, plain "
                f"git starts {pb['gitStartSpeedup']:.2f}x on {pb['poolWorkers']} workers")
        if q["gitloop_over_worktree_phase"]:
            log(f"  git loop / worktree phase = {q['gitloop_over_worktree_phase']:.2f}x "
                f"(target >= 3; phase {p['workspaceWorktreesMs']:.0f} ms, "
                f"{r['gitCallsPerLoop']} git calls in the loop)")
        log(f"  scan peak RSS {r['peakRssKiB']['scan'] / 1024:.1f} MiB (/usr/bin/time -v), "
            f"du {r['peakRssKiB']['du'] / 1024:.1f} MiB, gdu {r['peakRssKiB']['gdu'] / 1024:.1f} MiB")
        log("  phases (ms): " + ", ".join(f"{k} {v:g}" for k, v in p.items()))
        log(f"  scan per 1,000 measured files: "
            f"{1e6 * s['scan']['median'] / r['measuredFiles']:.2f} ms")
    log(f"\nWrote {RESULTS}/scan_bench.md, scan_bench.json, scan_time_vs_files.svg")


if __name__ == "__main__":
    main()

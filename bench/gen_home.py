#!/usr/bin/env python3
"""Builds a synthetic home folder for the scan benchmark.

The same size and seed always give the same folders, names, file lengths and contents, and the
same Git commit ids (author, committer and dates are fixed). Only the modification times of
freshly written files follow the clock; the folders that must look old are set to a fixed date.

Every store the scanners read is present, in proportion to the size:
  - Claude: ~/.claude/{sessions,projects,file-history,session-env,tasks,shell-snapshots,cache,
    telemetry} and the desktop caches and logs;
  - Cursor: ~/.cursor/{projects,worktrees,extensions}, the agent stores and the desktop caches;
  - Codex: ~/.codex/{worktrees,cache,.tmp,archived_sessions,sessions} and the ChatGPT caches;
  - Antigravity: ~/.gemini/antigravity/{conversations,worktrees,brain,cache,crashes,scratch} and
    the desktop caches;
  - Hermes: <data>/hermes with its session map, cache sub-folders, profiles and fixed folders;
  - a workspace root (~/Projects) with real Git repositories and linked worktrees (plain ones
    and ones owned by Claude, Cursor, Codex and Antigravity), heavy build folders such as
    node_modules inside worktrees, symbolic links (file links, links to a large folder outside
    every measured folder, and loops) that a walker must not follow, and a few worktrees whose
    folder was deleted behind Git's back;
  - folders the scan does not measure (documents, other caches, a large data set, the main
    checkouts), so the home is not made of measured folders only.

Usage: gen_home.py --size small|medium|large --out DIR [--seed N]
The home is DIR/home; DIR/manifest.json describes what was written.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time

# size: (files, worktrees, repositories)
SIZES = {
    "small": (20_000, 10, 3),
    "medium": (200_000, 50, 8),
    "large": (1_000_000, 200, 20),
    # Walk-dominated: as many files as "large", almost no worktrees.
    "walk": (1_000_000, 4, 2),
}

OLD_EPOCH = 1_700_000_000  # November 2023: older than any stale threshold
GIT_DATE = "2024-01-02T03:04:05+0000"

WORDS = [
    "alpha", "bravo", "cedar", "delta", "ember", "fjord", "gamma", "harbor", "indigo", "juniper",
    "kepler", "lumen", "maple", "nebula", "onyx", "prism", "quartz", "raven", "sierra", "tundra",
    "umber", "vortex", "willow", "xenon", "yarrow", "zephyr", "atlas", "beacon", "comet", "dune",
    "falcon", "glacier", "horizon", "island", "jasper", "kinetic", "lagoon", "meadow", "nimbus",
    "orbit",
]

# Fractions of the file budget.
SHARES = {
    "tracked": 0.15,  # tracked files, over main checkouts and every worktree
    "worktree_heavy": 0.27,  # node_modules, .venv, dist ... inside worktrees
    "main_heavy": 0.04,  # node_modules of the main checkouts (not measured)
    "claude_projects_wt": 0.03,
    "claude_projects_other": 0.02,
    "claude_file_history": 0.06,
    "claude_session_env": 0.005,
    "claude_tasks": 0.01,
    "claude_shell_snapshots": 0.005,
    "claude_cache": 0.01,
    "claude_telemetry": 0.005,
    "claude_desktop": 0.02,
    "claude_desktop_logs": 0.003,
    "cursor_cleanup": 0.01,
    "cursor_projects_other": 0.01,
    "cursor_extensions": 0.03,
    "cursor_stores": 0.02,
    "cursor_desktop": 0.03,
    "codex_cache": 0.01,
    "codex_tmp": 0.005,
    "codex_archived": 0.01,
    "codex_sessions": 0.01,
    "chatgpt": 0.01,
    "agy_brain": 0.04,
    "agy_caches": 0.01,
    "agy_desktop": 0.02,
    "hermes_cache": 0.06,
    "hermes_fixed": 0.01,
    "hermes_profiles": 0.01,
    "hermes_deleted": 0.005,
    "datasets": 0.03,  # reached from worktrees only through symbolic links
    "documents": 0.02,
    "other_cache": 0.02,
    "other_data": 0.01,
}


class Home:
    def __init__(self, out, size, seed):
        self.out = os.path.abspath(out)
        self.home = os.path.join(self.out, "home")
        self.size = size
        self.files_budget, self.worktree_count, self.repo_count = SIZES[size]
        self.rng = random.Random(f"{size}:{seed}")
        self.buf = memoryview(self.rng.randbytes(1 << 20))
        self.written = 0
        self.counts = {}
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.projects = os.path.join(self.home, "Projects")
        self.worktrees = []
        self.git_env = dict(os.environ)
        self.git_env.update({
            "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "Bench Author", "GIT_AUTHOR_EMAIL": "bench@example.invalid",
            "GIT_COMMITTER_NAME": "Bench Author", "GIT_COMMITTER_EMAIL": "bench@example.invalid",
            "GIT_AUTHOR_DATE": GIT_DATE, "GIT_COMMITTER_DATE": GIT_DATE,
            # No background gc: it would hold gc.pid when the explicit "git gc" runs.
            "GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "gc.autoDetach",
            "GIT_CONFIG_VALUE_0": "false",
        })

    def share(self, key):
        return max(1, int(self.files_budget * SHARES[key]))

    # ----- files

    def length(self):
        r = self.rng.random()
        if r < 0.70:
            return self.rng.randint(0, 512)
        if r < 0.95:
            return self.rng.randint(512, 4096)
        if r < 0.995:
            return self.rng.randint(4096, 32768)
        return self.rng.randint(32768, 262144)

    def write(self, path, length=None, text=None):
        data = text.encode() if text is not None else None
        if data is None:
            n = self.length() if length is None else length
            start = self.rng.randrange(0, len(self.buf) - n) if n < len(self.buf) else 0
            data = self.buf[start:start + n]
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)
        self.written += 1

    def fill(self, root, n, ext=".bin", per_dir=(6, 30), fanout=(2, 6), tag=None):
        """Writes n files below root in a tree of sub-folders; returns n."""
        stack = [(root, n)]
        while stack:
            folder, want = stack.pop()
            os.makedirs(folder, exist_ok=True)
            here = min(want, self.rng.randint(*per_dir))
            for i in range(here):
                self.write(os.path.join(folder, f"{self.rng.choice(WORDS)}_{i}{ext}"))
            rest = want - here
            if rest <= 0:
                continue
            parts = min(rest, self.rng.randint(*fanout))
            cuts = sorted(self.rng.randint(0, rest) for _ in range(parts - 1))
            bounds = [0] + cuts + [rest]
            for k in range(parts):
                m = bounds[k + 1] - bounds[k]
                if m > 0:
                    stack.append((os.path.join(folder, f"{self.rng.choice(WORDS)}{k}"), m))
        if tag:
            self.counts[tag] = self.counts.get(tag, 0) + n
        return n

    def split(self, total, parts):
        """Splits total into `parts` positive-ish whole numbers, uneven but reproducible."""
        weights = [self.rng.uniform(0.3, 1.7) for _ in range(parts)]
        s = sum(weights)
        out = [int(total * w / s) for w in weights]
        out[0] += total - sum(out)
        return out

    def uuid(self):
        h = "%032x" % self.rng.getrandbits(128)
        return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"

    def set_old(self, *paths):
        for p in paths:
            os.utime(p, (OLD_EPOCH, OLD_EPOCH), follow_symlinks=False)

    # ----- git

    def git(self, cwd, *args):
        subprocess.run(["git", "-C", cwd, *args], env=self.git_env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def node_modules(self, root, n):
        """A node_modules-like tree of about n files, with .bin links and a nested package."""
        nm = os.path.join(root, "node_modules")
        os.makedirs(os.path.join(nm, ".bin"), exist_ok=True)
        packages = max(1, n // 30)
        sizes = self.split(n, packages)
        for i, m in enumerate(sizes):
            name = f"{self.rng.choice(WORDS)}-{i}"
            pkg = os.path.join(nm, name)
            os.makedirs(pkg, exist_ok=True)
            self.write(os.path.join(pkg, "package.json"), text=json.dumps({"name": name}))
            if m > 1:
                self.fill(os.path.join(pkg, "lib"), m - 1, ".js", per_dir=(5, 25), fanout=(1, 4))
            if i % 10 == 0:
                os.symlink(f"../{name}/package.json", os.path.join(nm, ".bin", name))
        # A loop: a walker that follows links never ends here.
        os.symlink("..", os.path.join(nm, "loop"))
        self.counts["heavy"] = self.counts.get("heavy", 0) + n

    def make_repos(self):
        total_checkouts = self.repo_count + self.worktree_count
        tracked = max(40, self.share("tracked") // total_checkouts)
        self.tracked_per_checkout = tracked
        self.repos = []
        main_heavy = self.split(self.share("main_heavy"), self.repo_count)
        for r in range(self.repo_count):
            name = f"repo{r:02d}"
            path = os.path.join(self.projects, name)
            os.makedirs(path)
            self.git(path, "init", "-q", "-b", "main")
            self.write(os.path.join(path, ".gitignore"),
                       text="node_modules/\ndist/\n.venv/\n__pycache__/\ntarget/\n")
            self.write(os.path.join(path, "README.md"), text=f"# {name}\n")
            self.fill(os.path.join(path, "src"), tracked - 2, ".ts", per_dir=(8, 30), fanout=(2, 5))
            self.git(path, "add", "-A")
            self.git(path, "commit", "-q", "-m", "Initial import")
            self.write(os.path.join(path, "README.md"), text=f"# {name}\n\nSecond revision.\n")
            self.git(path, "commit", "-q", "-am", "Describe the project")
            self.git(path, "remote", "add", "origin", f"https://github.com/bench-org/{name}.git")
            self.git(path, "update-ref", "refs/remotes/origin/main", "HEAD")
            self.git(path, "gc", "-q")
            self.node_modules(path, main_heavy[r])
            self.repos.append(path)
        self.counts["tracked_files"] = tracked * total_checkouts

    def worktree_path(self, kind, i, repo):
        rname = os.path.basename(repo)
        if kind == "git":
            return os.path.join(self.projects, f"{rname}_wt", f"feature{i:03d}")
        if kind == "claude":
            return os.path.join(repo, ".claude", "worktrees", f"task-{i:03d}")
        if kind == "cursor":
            return os.path.join(self.home, ".cursor", "worktrees", rname, f"cur{i:03d}")
        if kind == "codex":
            return os.path.join(self.home, ".codex", "worktrees", "%04x" % self.rng.getrandbits(16),
                                rname)
        conv = self.uuid()
        self.agy_worktree_conversations.append(conv)
        return os.path.join(self.home, ".gemini", "antigravity", "worktrees", conv, rname)

    def make_worktrees(self):
        # Six in ten plain linked worktrees, one in ten for each agent.
        kinds = []
        for i in range(self.worktree_count):
            k = i % 10
            kinds.append("git" if k < 6 else ["claude", "cursor", "codex", "antigravity"][k - 6])
        self.agy_worktree_conversations = []
        heavy_owners = [i for i in range(self.worktree_count) if i % 2 == 0]
        heavy = dict(zip(heavy_owners, self.split(self.share("worktree_heavy"), len(heavy_owners))))
        datasets = os.path.join(self.home, "Datasets")
        for i, kind in enumerate(kinds):
            repo = self.repos[i % len(self.repos)]
            path = self.worktree_path(kind, i, repo)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            branch = f"wt/{kind}-{i:03d}"
            if i % 7 == 3:
                self.git(repo, "worktree", "add", "-q", "--detach", path, "main")
            else:
                self.git(repo, "worktree", "add", "-q", "-b", branch, path, "main")
            state = i % 5
            if state == 1:  # one unpushed commit
                self.write(os.path.join(path, "CHANGES.md"), text=f"change {i}\n")
                self.git(path, "add", "CHANGES.md")
                self.git(path, "commit", "-q", "-m", f"Work on {i}")
            elif state == 2:  # dirty: a changed tracked file and an untracked one
                self.write(os.path.join(path, "README.md"), text=f"edited {i}\n")
                self.write(os.path.join(path, "notes.txt"), text="scratch\n")
            if i in heavy:
                n = heavy[i]
                if i % 6 == 0 and n > 200:
                    venv = n // 4
                    self.fill(os.path.join(path, ".venv", "lib"), venv, ".py", tag="heavy")
                    self.fill(os.path.join(path, "dist"), n // 8, ".js", tag="heavy")
                    n -= venv + n // 8
                self.node_modules(path, n)
            if i % 5 == 0:
                os.symlink(datasets, os.path.join(path, "datasets"))
            self.worktrees.append({"kind": kind, "path": path, "repo": repo})
        # Worktrees whose folder was removed without telling Git.
        for k in range(max(1, self.worktree_count // 20)):
            repo = self.repos[k % len(self.repos)]
            path = os.path.join(self.projects, f"{os.path.basename(repo)}_wt", f"gone{k:02d}")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            self.git(repo, "worktree", "add", "-q", "-b", f"wt/gone-{k}", path, "main")
            shutil.rmtree(path)
        self.counts["orphaned_worktree_metadata"] = max(1, self.worktree_count // 20)

    # ----- agent stores

    def claude(self):
        c = os.path.join(self.home, ".claude")
        sessions = os.path.join(c, "sessions")
        os.makedirs(sessions)
        for k in range(8):
            sid = self.uuid()
            self.write(os.path.join(sessions, f"{sid}.json"),
                       text=json.dumps({"pid": 4_000_000 + k, "sessionId": sid,
                                        "cwd": self.repos[k % len(self.repos)],
                                        "status": "idle"}))
        projects = os.path.join(c, "projects")
        os.makedirs(projects)

        def encode(p):
            return p.replace("/.", "--").replace("/", "-")

        claude_wts = [w["path"] for w in self.worktrees if w["kind"] == "claude"]
        gone = [os.path.join(self.repos[k % len(self.repos)], ".claude", "worktrees", f"old-{k}")
                for k in range(max(1, len(claude_wts) // 2 + 1))]
        targets = claude_wts + gone
        for folder, n in zip(targets, self.split(self.share("claude_projects_wt"), len(targets))):
            self.fill(os.path.join(projects, encode(folder)), n, ".jsonl", per_dir=(20, 60),
                      fanout=(1, 3), tag="claude_projects_wt")
        others = self.repos
        for repo, n in zip(others, self.split(self.share("claude_projects_other"), len(others))):
            self.fill(os.path.join(projects, encode(repo)), n, ".jsonl", per_dir=(20, 60),
                      fanout=(1, 3), tag="unmeasured")

        def per_session(folder, total, each, ext, files_too=False):
            base = os.path.join(c, folder)
            os.makedirs(base)
            count = max(1, total // each)
            for n in self.split(total, count):
                sid = self.uuid()
                if files_too and n <= 4:
                    self.write(os.path.join(base, f"{sid}.json"),
                               length=0 if self.rng.random() < 0.3 else None)
                    self.counts["claude_session_data"] = self.counts.get("claude_session_data", 0) + 1
                    continue
                self.fill(os.path.join(base, sid), max(1, n), ext, per_dir=(10, 40),
                          fanout=(1, 3), tag="claude_session_data")

        per_session("file-history", self.share("claude_file_history"), 60, "")
        per_session("session-env", self.share("claude_session_env"), 5, ".sh")
        per_session("tasks", self.share("claude_tasks"), 8, ".json", files_too=True)
        self.fill(os.path.join(c, "shell-snapshots"), self.share("claude_shell_snapshots"), ".sh",
                  tag="claude_caches")
        self.fill(os.path.join(c, "cache"), self.share("claude_cache"), "", tag="claude_caches")
        os.symlink(c, os.path.join(c, "cache", "claude-home-link"))
        self.fill(os.path.join(c, "telemetry"), self.share("claude_telemetry"), ".json",
                  tag="claude_caches")
        desktop = os.path.join(self.config, "Claude")
        for sub, n in zip(["Cache/Cache_Data", "Code Cache/js", "GPUCache", "logs"],
                          self.split(self.share("claude_desktop"), 4)):
            self.fill(os.path.join(desktop, sub), n, "", tag="desktop_caches")
        self.fill(os.path.join(self.data, "Claude", "logs"), self.share("claude_desktop_logs"),
                  ".log", tag="desktop_caches")

    def cursor(self):
        u = os.path.join(self.home, ".cursor")
        for k, n in enumerate(self.split(self.share("cursor_cleanup"), 3)):
            self.fill(os.path.join(u, "projects", f".agent-data-cleanup-{1000 + k}"), n, "",
                      tag="cursor_cleanup")
        self.fill(os.path.join(u, "projects", "home-dev-app"), self.share("cursor_projects_other"),
                  ".json", tag="unmeasured")
        self.fill(os.path.join(u, "extensions"), self.share("cursor_extensions"), ".js",
                  tag="unmeasured")
        stores = os.path.join(self.data, "Cursor", "AgentStores", "cursor_agent_stores")
        total = self.share("cursor_stores")
        for n in self.split(total, max(2, total // 400)):
            self.fill(os.path.join(stores, f"workspace-store-{self.rng.getrandbits(24):06x}"), n,
                      ".db", tag="cursor_stores")
        desktop = os.path.join(self.config, "Cursor")
        subs = ["Cache", "Code Cache", "GPUCache", "CachedExtensionVSIXs", "Crashpad", "logs"]
        for sub, n in zip(subs, self.split(self.share("cursor_desktop"), len(subs))):
            self.fill(os.path.join(desktop, sub), n, "", tag="desktop_caches")

    def codex(self):
        x = os.path.join(self.home, ".codex")
        self.fill(os.path.join(x, "cache"), self.share("codex_cache"), "", tag="codex_caches")
        self.fill(os.path.join(x, ".tmp"), self.share("codex_tmp"), ".tmp", tag="codex_caches")
        self.fill(os.path.join(x, "archived_sessions"), self.share("codex_archived"), ".jsonl.zst",
                  tag="codex_caches")
        self.fill(os.path.join(x, "sessions"), self.share("codex_sessions"), ".jsonl",
                  tag="unmeasured")
        for sub, n in zip(["Cache", "logs"], self.split(self.share("chatgpt"), 2)):
            self.fill(os.path.join(self.config, "ChatGPT", sub), n, "", tag="desktop_caches")

    def antigravity(self):
        r = os.path.join(self.home, ".gemini", "antigravity")
        conv = os.path.join(r, "conversations")
        os.makedirs(conv, exist_ok=True)
        old = []
        for k, cid in enumerate(self.agy_worktree_conversations):
            if k % 2 == 0:  # the other half lost its conversation file
                p = os.path.join(conv, cid + ".pb")
                self.write(p)
                old.append(p)
        total = self.share("agy_brain")
        count = max(2, total // 150)
        for k, n in enumerate(self.split(total, count)):
            cid = self.uuid()
            brain = os.path.join(r, "brain", cid)
            self.fill(os.path.join(brain, "media"), max(1, n - 2), ".png", tag="agy_brain")
            self.write(os.path.join(brain, "implementation_plan.md"),
                       text=f"# Plan {k}: {self.rng.choice(WORDS)} refactor\n\nSteps.\n")
            self.write(os.path.join(brain, "task.md"), text="# Task\n")
            if k % 4 != 3:  # most are old; the rest are too young to report
                conv_file = os.path.join(conv, cid + (".db" if k % 2 else ".pb"))
                if k % 5 != 0:  # some brains are orphaned
                    self.write(conv_file)
                    old.append(conv_file)
                old.append(brain)
        self.set_old(*old)
        for sub, n in zip(["cache", "crashes", "scratch"], self.split(self.share("agy_caches"), 3)):
            self.fill(os.path.join(r, sub), n, "", tag="agy_caches")
        desktop = os.path.join(self.config, "Antigravity")
        subs = ["Cache", "Code Cache", "GPUCache", "ShaderCache", "logs"]
        for sub, n in zip(subs, self.split(self.share("agy_desktop"), len(subs))):
            self.fill(os.path.join(desktop, sub), n, "", tag="desktop_caches")

    def hermes(self):
        h = os.path.join(self.data, "hermes")
        os.makedirs(os.path.join(h, "sessions"))
        self.write(os.path.join(h, "sessions", "sessions.json"),
                   text=json.dumps({f"s{k}": {"id": k} for k in range(5)}))
        cache_subs = ["uv", "pnpm", "web", "images", "backup-2024", "documents", "browser-use",
                      "misc"]
        for sub, n in zip(cache_subs, self.split(self.share("hermes_cache"), len(cache_subs))):
            self.fill(os.path.join(h, "cache", sub), n, "", tag="hermes")
        fixed = ["audio_cache", "image_cache", "bootstrap-cache", "logs", "state-snapshots",
                 "terminal-sessions"]
        for sub, n in zip(fixed, self.split(self.share("hermes_fixed"), len(fixed))):
            self.fill(os.path.join(h, sub), n, "", tag="hermes")
        for prof, n in zip(["work", "personal"], self.split(self.share("hermes_profiles"), 2)):
            a, b, c = self.split(n, 3)
            self.fill(os.path.join(h, "profiles", prof, "cache", "web"), a, "", tag="hermes")
            self.fill(os.path.join(h, "profiles", prof, "cache", "images"), b, "", tag="hermes")
            self.fill(os.path.join(h, "profiles", prof, "audio_cache"), c, "", tag="hermes")
        self.fill(os.path.join(h, "profiles", ".deleted", "old-profile"),
                  self.share("hermes_deleted"), "", tag="hermes")

    def others(self):
        self.fill(os.path.join(self.home, "Datasets"), self.share("datasets"), ".csv",
                  tag="unmeasured")
        self.fill(os.path.join(self.home, "Documents"), self.share("documents"), ".txt",
                  tag="unmeasured")
        self.fill(os.path.join(self.cache, "pip"), self.share("other_cache"), "", tag="unmeasured")
        self.fill(os.path.join(self.data, "Trash-like"), self.share("other_data"), "",
                  tag="unmeasured")

    def settings(self, gh_enabled):
        folder = os.path.join(self.config, "Kestrom")
        os.makedirs(folder, exist_ok=True)
        self.write(os.path.join(folder, "settings.json"),
                   text=json.dumps({"workspaceRoots": [self.projects],
                                    "githubIntegrationEnabled": gh_enabled}, indent=2))

    def build(self, gh_enabled):
        for d in (self.config, self.data, self.cache, self.projects):
            os.makedirs(d, exist_ok=True)
        self.make_repos()
        self.make_worktrees()
        self.claude()
        self.cursor()
        self.codex()
        self.antigravity()
        self.hermes()
        self.others()
        self.settings(gh_enabled)


def count_files(root):
    """Regular files below root, links not followed."""
    files = 0
    stack = [root]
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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", choices=sorted(SIZES), required=True)
    ap.add_argument("--out", required=True, help="folder to create; the home is OUT/home")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--github", choices=["on", "off"], default="on",
                    help="githubIntegrationEnabled in the generated settings")
    args = ap.parse_args()
    if "-" in os.path.abspath(args.out) or "." in os.path.abspath(args.out):
        # Claude writes a folder path as its name with "/" as "-": the home's own path must not
        # hold "-" or "." for the session folders to decode back to their worktrees.
        sys.exit("gen_home.py: --out must not contain '-' or '.'")
    if os.path.exists(args.out):
        sys.exit(f"gen_home.py: {args.out} exists")
    started = time.monotonic()
    h = Home(args.out, args.size, args.seed)
    h.build(args.github == "on")
    manifest = {
        "size": args.size,
        "seed": args.seed,
        "home": h.home,
        "workspaceRoot": h.projects,
        "githubIntegrationEnabled": args.github == "on",
        "fileBudget": h.files_budget,
        "regularFiles": count_files(h.home),
        "repositories": h.repos,
        "worktrees": h.worktrees,
        "trackedFilesPerCheckout": h.tracked_per_checkout,
        "filesByKind": h.counts,
        "generationSeconds": round(time.monotonic() - started, 1),
    }
    with open(os.path.join(h.out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    print(f"{args.size}: {manifest['regularFiles']} files, {len(h.worktrees)} worktrees, "
          f"{len(h.repos)} repositories in {manifest['generationSeconds']} s -> {h.home}")


if __name__ == "__main__":
    main()

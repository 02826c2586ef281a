"""The README's command-line examples, run as a user types them, on a throw-away home.

    python3 readme_examples_test.py <kestrom binary> <repository root>

Every ```sh block that follows an "<!-- example -->" line runs in order in one bash session
(bash -euo pipefail), so variables set by one block reach the next. The program is `kestrom` on
PATH (a link to the given binary), next to fake `gh`, `notify-send` and `xdg-open`; HOME and
every XDG folder point into the throw-away folder, which holds two agent caches for the
examples to find, propose and trash. Then what the examples say happened is checked on disk,
and the outputs the README shows are compared with what the blocks printed.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

KESTROM = None
REPO = None

EXAMPLE = re.compile(r"<!-- example -->[ \t]*\n```sh\n(.*?)\n```", re.S)
SAMPLE = r"<!-- {} -->[ \t]*\n```\w*\n(.*?)\n```"
README_HOME = "/home/you"  # the home folder the README's samples show

# The fixture: agent caches the scan reports as regenerable, with the sizes the samples show.
# Their agents count as running only by a process's own name, so other tests running at the
# same time (whose arguments name agent folders) leave them safe.
CACHES = {".config/Cursor/logs/l": 22000, ".codex/cache/c": 14000}
AGENTS = ("cursor", "codex_chat_gpt")

FAKES = {
    "gh": "#!/bin/sh\nexit 1\n",  # no network: gh answers as when it is not signed in
    "notify-send": '#!/bin/sh\necho "$@" >> "$(dirname "$0")/notify.log"\n',
    "xdg-open": "#!/bin/sh\nexit 1\n",
}


def readme_text():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        return f.read()


def sample(text, marker):
    found = re.search(SAMPLE.format(re.escape(marker)), text, re.S)
    if not found:
        raise AssertionError(f"README has no sample marked <!-- {marker} -->")
    return found.group(1)


class ReadmeExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kestrom-readme-")
        cls.home = os.path.join(cls.root, "home")
        cls.bin = os.path.join(cls.root, "bin")
        cls.work = os.path.join(cls.root, "work")
        cls.out = os.path.join(cls.root, "out")
        for folder in (cls.home, cls.bin, cls.work, cls.out):
            os.makedirs(folder)
        for rel, size in CACHES.items():
            path = os.path.join(cls.home, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
        os.symlink(os.path.abspath(KESTROM), os.path.join(cls.bin, "kestrom"))
        for name, body in FAKES.items():
            path = os.path.join(cls.bin, name)
            with open(path, "w") as f:
                f.write(body)
            os.chmod(path, 0o755)

        cls.blocks = EXAMPLE.findall(readme_text())
        cls.outputs, cls.failure = cls.run_blocks(cls.blocks)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def environment(cls):
        h = cls.home
        env = {
            "HOME": h,
            "XDG_CONFIG_HOME": os.path.join(h, ".config"),
            "XDG_DATA_HOME": os.path.join(h, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(h, ".cache"),
            "XDG_STATE_HOME": os.path.join(h, ".local/state"),
            "XDG_RUNTIME_DIR": os.path.join(cls.root, "runtime"),
            "PATH": cls.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "TMPDIR": cls.root,
        }
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        # A sanitized build's settings, as the test runner gives them.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    @classmethod
    def run_blocks(cls, blocks):
        """Runs the blocks in one bash session; returns each block's output (standard output
        and standard error together) and, when one failed, its number and exit status."""
        state = os.path.join(cls.out, "started")
        lines = []
        for n, block in enumerate(blocks):
            lines.append(f"echo {n} > '{state}'")
            lines.append("{")
            lines.append(block)
            lines.append(f"}} > '{cls.out}/{n}' 2>&1")
        script = os.path.join(cls.root, "examples.sh")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        done = subprocess.run(["bash", "-euo", "pipefail", script], cwd=cls.work,
                              env=cls.environment(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        outputs = []
        for n in range(len(blocks)):
            path = os.path.join(cls.out, str(n))
            if not os.path.exists(path):
                outputs.append(None)
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                outputs.append(f.read())
        failure = None
        if done.returncode != 0:
            started = 0
            if os.path.exists(state):
                with open(state) as f:
                    started = int(f.read())
            failure = (started, done.returncode, done.stdout.decode(errors="replace"))
        return outputs, failure

    def setUp(self):
        # A running Cursor or Codex holds its caches: the scan then rates them in use, and no
        # preset proposes them, so the examples cannot show what they show here.
        summary = self.outputs[0] if self.outputs else None
        try:
            apps = json.loads(summary)["apps"] if summary else []
        except ValueError:
            apps = []
        running = [a["label"] for a in apps if a["app"] in AGENTS and a["processRunning"]]
        if running:
            self.skipTest(f"{', '.join(running)} runs on this machine; its caches are in use")

    def output_of(self, word):
        """The output of the one example block that runs `kestrom --cli <word>`."""
        found = [n for n, b in enumerate(self.blocks) if f"--cli {word}" in b]
        self.assertEqual(len(found), 1, f"one example of --cli {word} expected")
        return self.outputs[found[0]]

    def test_every_example_runs_as_written(self):
        if self.failure:
            n, status, rest = self.failure
            self.fail(f"README example {n + 1} exited {status}:\n{self.blocks[n]}\n"
                      f"--- its output ---\n{self.outputs[n] or ''}{rest}")
        for word in ("summary", "scan", "inspect", "propose", "execute", "mcp-config"):
            self.assertTrue(any(f"kestrom --cli {word}" in b for b in self.blocks),
                            f"no README example runs kestrom --cli {word}")

    def test_scan_and_inspect_print_what_the_readme_shows(self):
        self.assertIsNone(self.failure)
        shown = sample(readme_text(), "scan output").replace(README_HOME, self.home)
        self.assertEqual(self.output_of("scan").splitlines(), shown.splitlines())
        inspected = json.loads(self.output_of("inspect"))
        self.assertEqual(inspected["path"], os.path.join(self.home, ".codex"))
        self.assertIn(os.path.join(self.home, ".codex/cache"),
                      [e["path"] for e in inspected["topEntries"]])

    def test_execute_moved_the_proposed_caches_into_the_trash(self):
        self.assertIsNone(self.failure)
        result = json.loads(self.output_of("execute"))
        self.assertEqual((result["succeeded"], result["failed"]), (2, 0))
        self.assertEqual(result["totalFreedBytes"], sum(CACHES.values()))
        trash = os.path.join(self.home, ".local/share/Trash")
        trashed = {}
        for info in os.listdir(os.path.join(trash, "info")):
            with open(os.path.join(trash, "info", info), encoding="utf-8") as f:
                origin = re.search(r"^Path=(.*)$", f.read(), re.M).group(1)
            trashed[origin] = os.path.join(trash, "files", info[: -len(".trashinfo")])
        for rel, size in CACHES.items():
            folder = os.path.join(self.home, os.path.dirname(rel))
            self.assertFalse(os.path.lexists(folder), f"{folder} is still in its place")
            self.assertIn(folder, trashed)
            moved = os.path.join(trashed[folder], os.path.basename(rel))
            self.assertEqual(os.path.getsize(moved), size)
        # An execution that removed something takes its proposal away.
        self.assertEqual(os.listdir(os.path.join(self.home, ".config/Kestrom/proposals")), [])

    def test_mcp_config_prints_the_json_the_readme_shows_with_the_program_path(self):
        self.assertIsNone(self.failure)
        shown = json.loads(sample(readme_text(), "mcp-config output"))
        printed = json.loads(self.output_of("mcp-config"))
        self.assertEqual(printed["mcpServers"]["kestrom"]["command"],
                         os.path.realpath(KESTROM))
        shown["mcpServers"]["kestrom"]["command"] = os.path.realpath(KESTROM)
        self.assertEqual(printed, shown)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: readme_examples_test.py <kestrom binary> <repository root>")
    KESTROM, REPO = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)

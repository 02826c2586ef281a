"""Journeys through the real program: its window under Xvfb, its page and bridge, its core, on a
fixture home on disk, driven over WebDriver. Run inside xvfb-run and dbus-run-session.

    python3 journeys_test.py <kestrom binary> <screenshot folder> [TestClass.test_name]

The program must be built with automation (KESTROM_AUTOMATION). Each journey starts
WebKitWebDriver itself with the fixture's environment (HOME and every XDG folder in a throw-away
folder, fake xdg-open/zenity/notify-send logging their arguments, no gh), and the driver starts
the program with "--automation".
"""

import faulthandler
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gtk"))
import window_test  # noqa: E402  (the fixture home and the fake tray watcher)

import gi  # noqa: E402
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import TimeoutException, WebDriverException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.common.options import ArgOptions  # noqa: E402
from selenium.webdriver.remote.remote_connection import RemoteConnection  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

KESTROM = None
SHOTS = None
DRIVER = "/usr/bin/WebKitWebDriver"
WAIT = 30  # seconds, for anything the page or the core does


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_process(process):
    """Asks the process to end, kills it when it has not after 10 s, and reaps it."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def bytes_of(n):
    return b"x" * n


class Journey(window_test.DesktopFixture):
    LANG = "en_US.UTF-8"

    def setUp(self):
        super().setUp()
        os.remove(os.path.join(self.bin, "gh"))  # no GitHub: a scan never waits for it
        self.log = os.path.join(self.root, "calls.log")
        for name in ("notify-send", "xdg-open", "zenity"):
            self.fake(name, 'echo "%s $*" >> \'%s\'\nexit 0' % (name, self.log))
        self.env["LANG"] = self.LANG
        self.env["LANGUAGE"] = ""
        self.driver = None
        self.driver_process = None
        self.home_fixture()

    def tearDown(self):
        if self.watcher is not None:
            self.watcher.kill()
            self.watcher.wait(timeout=10)
            self.watcher.stdout.close()
        if self.driver is not None:
            try:
                self.driver.quit()
            except WebDriverException:
                pass
        if self.driver_process is not None and self.driver_process.poll() is None:
            end_process(self.driver_process)
        super().tearDown()

    # The fixture home.

    def write(self, rel, data):
        path = os.path.join(self.home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def home_fixture(self):
        """Two agent caches of known sizes: Claude's and Codex's."""
        self.write(".claude/cache/c", bytes_of(220000))
        self.write(".codex/cache/c", bytes_of(140000))
        self.claude_cache = os.path.join(self.home, ".claude/cache")
        self.codex_cache = os.path.join(self.home, ".codex/cache")

    def git(self, folder, *args):
        env = dict(self.env, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="t", GIT_COMMITTER_NAME="t",
                   GIT_AUTHOR_EMAIL="t@example.com", GIT_COMMITTER_EMAIL="t@example.com")
        return subprocess.run(["git", "-C", folder, *args], env=env, check=True,
                              capture_output=True, text=True).stdout

    def settings(self):
        with open(os.path.join(self.home, ".config/Kestrom/settings.json")) as f:
            return json.load(f)

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    # The program, through the driver.

    def launch(self):
        self.start_watcher()
        port = free_port()
        with open(os.path.join(self.root, "stderr.txt"), "w") as err:
            # The program the driver starts inherits this environment.
            self.driver_process = subprocess.Popen([DRIVER, "--port=%d" % port], env=self.env,
                                                   stdin=subprocess.DEVNULL, stdout=err,
                                                   stderr=err)
        url = "http://127.0.0.1:%d" % port

        def ready():
            try:
                with urllib.request.urlopen(url + "/status", timeout=2) as r:
                    return json.load(r)["value"]["ready"]
            except OSError:
                return False
        window_test.wait_for(ready, 20, "WebKitWebDriver")
        RemoteConnection.set_timeout(WAIT)  # no driver command may hang the journey
        options = ArgOptions()
        options.set_capability("browserName", "kestrom")
        options.set_capability("webkitgtk:browserOptions",
                               {"binary": KESTROM, "args": ["--automation"]})
        self.driver = webdriver.Remote(command_executor=url, options=options)
        self.driver.set_script_timeout(WAIT)
        self.driver.set_page_load_timeout(WAIT)
        self.assertEqual(self.driver.capabilities.get("browserName"), "kestrom")
        self.wait_for_rows()

    def until(self, predicate, what, timeout=WAIT):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(
                lambda d: predicate())
        except TimeoutException:
            raise AssertionError("timed out waiting for " + what)

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, '[role="option"]')

    def row_at(self, path):
        for row in self.rows():
            shown = row.find_elements(By.CSS_SELECTOR, ".item-path")
            if shown and shown[0].get_attribute("title") == path:
                return row
        return None

    def wait_for_rows(self):
        self.until(lambda: self.row_at(self.claude_cache) is not None, "the scan's rows")

    def invoke(self, command, args=None):
        """A bridge command from inside the page: {"ok": answer} or {"error": message}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.kestrom.invoke(arguments[0], arguments[1] || undefined)"
            ".then((v) => done({ok: v}), (e) => done({error: String(e && e.message || e)}));",
            command, args)

    def button(self, text):
        for b in self.driver.find_elements(By.TAG_NAME, "button"):
            if b.text.strip() == text or b.get_attribute("aria-label") == text:
                return b
        return None

    def click_button(self, text):
        b = self.until(lambda: self.button(text), "the button " + text)
        b.click()

    def toast(self):
        found = self.driver.find_elements(By.CSS_SELECTOR, ".toast-text")
        return found[0].text if found else None

    def dialog(self, what="the dialog"):
        """The open dialog, once it is there."""
        return self.until(lambda: self.driver.find_elements(By.CSS_SELECTOR, '[role="dialog"]'),
                          what)[0]

    def dialog_closed(self):
        self.until(lambda: not self.driver.find_elements(By.CSS_SELECTOR, '[role="dialog"]'),
                   "the dialog to close")

    def confirm(self, label):
        """Presses the button `label` of the open confirmation dialog."""
        next(b for b in self.dialog("the confirmation").find_elements(By.TAG_NAME, "button")
             if b.text.strip() == label).click()

    def confirm_one_cleaned(self):
        """Confirms the open cleanup dialog; the toast counts one item done."""
        self.confirm("Confirm")
        text = self.until(self.toast, "the toast")
        self.assertTrue(text.startswith("1 OK · "), text)

    def only_trashed(self, original):
        """The one entry of the fixture trash, which must have come from `original`."""
        trash = os.path.join(self.home, ".local/share/Trash")
        info = os.listdir(os.path.join(trash, "info"))
        self.assertEqual(len(info), 1, info)
        with open(os.path.join(trash, "info", info[0])) as f:
            self.assertIn("Path=" + original + "\n", f.read())
        return os.path.join(trash, "files", info[0][:-len(".trashinfo")])

    def window_id(self):
        _, out = window_test.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrom$"])
        return int(out.split()[0])

    def shot(self, name):
        """The window as the X server shows it (WebDriver's own screenshot can stall while a
        modal dialog is open), cut from the root window: there is no compositor under Xvfb."""
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.4)  # the last paint after a change
        info = window_test.window_info(self.window_id())
        root = Gdk.get_default_root_window()
        pixbuf = Gdk.pixbuf_get_from_window(root, info["x"], info["y"], info["width"],
                                            info["height"])
        self.assertIsNotNone(pixbuf)
        pixbuf.savev(os.path.join(SHOTS, name + ".png"), "png", [], [])

    def drag_and_drop(self, path):
        """Drags `path` from a window of another program onto the middle of ours and drops it,
        with the pointer, as a user would."""
        source = subprocess.Popen([sys.executable, os.path.join(HERE, "drag_source.py"), path],
                                  env=self.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(source.stdout.readline().strip(), "ready")
            info = window_test.window_info(self.window_id())
            x, y = info["x"] + info["width"] // 2, info["y"] + info["height"] // 2
            window_test.run(["xdotool", "mousemove", "60", "60", "mousedown", "1"])
            for step in range(1, 21):
                window_test.run(["xdotool", "mousemove", str(60 + (x - 60) * step // 20),
                                 str(60 + (y - 60) * step // 20)])
                time.sleep(0.05)
            time.sleep(0.3)
            window_test.run(["xdotool", "mouseup", "1"])
            time.sleep(0.5)
        finally:
            source.kill()
            source.wait(timeout=10)
            source.stdout.close()

    def resize(self, width, height):
        """Without a window manager the window is resized from outside, like a user would."""
        window_test.run(["xdotool", "windowsize", str(self.window_id()), str(width), str(height)])
        self.until(lambda: self.driver.execute_script(
            "return [window.innerWidth, window.innerHeight]") == [width, height],
            "the window at %dx%d" % (width, height), timeout=10)


class StartTest(Journey):
    def test_start_fills_the_list_from_a_real_scan_with_the_page_working(self):
        self.launch()
        self.assertTrue(self.driver.current_url.startswith("kestrom://localhost/"))
        self.assertEqual(self.driver.title, "Kestrom")
        # "auto" language follows LANG.
        self.assertEqual(self.settings().get("language", "auto"), "auto")
        self.assertEqual(self.driver.execute_script("return document.documentElement.lang"), "en")
        self.assertEqual(self.button("Settings").text, "Settings")
        # The module script ran (the rows are React's) and its stylesheet applied.
        self.assertIn(self.codex_cache, [r.find_element(By.CSS_SELECTOR, ".item-path")
                                         .get_attribute("title") for r in self.rows()])
        types = self.driver.execute_async_script(
            "const done = arguments[0];"
            "const urls = [...document.querySelectorAll('script[src], link[rel=stylesheet]')]"
            ".map((e) => e.src || e.href);"
            "Promise.all(urls.map((u) => fetch(u).then((r) => [u, r.headers.get('content-type'),"
            " r.status]))).then(done, (e) => done(String(e)));")
        self.assertTrue(types and isinstance(types, list), types)
        for url, kind, status in types:
            self.assertEqual(status, 200, url)
            expected = "text/javascript" if url.endswith(".js") else "text/css"
            self.assertTrue(kind.startswith(expected), (url, kind))
        self.assertTrue(any(u.endswith(".js") for u, _, _ in types))
        background = self.driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor")
        self.assertNotIn(background, ("rgba(0, 0, 0, 0)", "rgb(255, 255, 255)"))
        # The record reaches the page with its fields in the core's order.
        keys = self.driver.execute_async_script(
            "const done = arguments[0];"
            "window.kestrom.invoke('get_last_scan').then((r) => done(Object.keys(r.items[0])));")
        self.assertEqual(keys[:3], ["id", "app", "appLabel"])

    def test_foreign_navigation_a_dropped_file_and_open_url_leave_the_app_on_its_page(self):
        self.launch()
        page = self.driver.current_url
        # A navigation the driver itself asks for would wait out its load timeout; the page's
        # own goes through the same policy check without that wait.
        for target in ("https://example.com/", "file:///etc/passwd"):
            self.driver.execute_script("window.location.href = arguments[0];", target)
            time.sleep(0.5)
            self.assertEqual(self.driver.current_url, page)
        self.driver.execute_script("window.open('https://example.com/', '_blank');")
        time.sleep(0.5)
        self.assertEqual(len(self.driver.window_handles), 1)
        self.assertEqual(self.driver.current_url, page)
        self.assertIsNotNone(self.row_at(self.claude_cache))

        # A file dragged in from another program and dropped on the page.
        dropped = self.write("Downloads/report.html", b"<h1>not the app</h1>")
        self.driver.execute_script(
            "window.dragSeen = [];"
            "for (const kind of ['dragenter', 'dragover', 'drop'])"
            "  document.addEventListener(kind, (e) => window.dragSeen.push("
            "      kind + ':' + [...e.dataTransfer.types].join(',')));")
        self.drag_and_drop(dropped)
        time.sleep(1.0)
        self.assertEqual(self.driver.current_url, page)
        # The drag did reach the page: it saw the file coming.
        self.assertIn("dragenter:text/uri-list", ",".join(
            self.driver.execute_script("return window.dragSeen")))
        self.assertEqual(len(self.driver.window_handles), 1)
        self.assertIsNotNone(self.row_at(self.claude_cache))
        self.assertTrue(os.path.isfile(dropped))
        self.assertEqual(self.calls(), [])

        answer = self.invoke("open_url_in_browser", {"url": "https://github.com/acme/app/pull/7"})
        self.assertNotIn("error", answer)
        opened = ["xdg-open https://github.com/acme/app/pull/7"]
        window_test.wait_for(lambda: self.calls() == opened, 10, "xdg-open's whole line")
        self.assertEqual(self.calls(), opened)
        # Only web addresses go out.
        self.assertIn("error", self.invoke("open_url_in_browser", {"url": "file:///etc/passwd"}))
        self.assertEqual(len(self.calls()), 1)


class CleanupTest(Journey):
    def test_delete_moves_a_cache_into_the_fixture_trash_and_counts_it(self):
        self.launch()
        row = self.row_at(self.claude_cache)
        name = row.get_attribute("aria-label")
        row.find_element(By.CSS_SELECTOR, 'input[type="checkbox"]').click()
        self.click_button("Remove")
        self.confirm_one_cleaned()
        self.assertIsNotNone(self.button("Open Trash"))
        self.until(lambda: self.row_at(self.claude_cache) is None, "the row to go")
        self.assertIsNotNone(self.row_at(self.codex_cache))

        self.assertFalse(os.path.exists(self.claude_cache))
        trashed = self.only_trashed(self.claude_cache)
        self.assertEqual(os.path.getsize(os.path.join(trashed, "c")), 220000)
        self.assertGreaterEqual(self.settings()["totalTrashedBytes"], 220000)
        # The next report, from the core, no longer holds it.
        report = self.invoke("scan_now")["ok"]
        self.assertNotIn(self.claude_cache, [i["path"] for i in report["items"]])
        self.assertNotIn(name, [r.get_attribute("aria-label") for r in self.rows()])

    def test_diet_removes_only_the_heavy_folder_of_a_worktree(self):
        repo = os.path.dirname(self.write("ws/app/readme", b"hello\n"))
        self.write("ws/app/.gitignore", b"node_modules/\n")
        self.git(repo, "init", "-q")
        self.git(repo, "add", "readme", ".gitignore")
        self.git(repo, "commit", "-q", "-m", "first")
        worktree = os.path.join(self.home, ".codex/worktrees/a1b2/app")
        self.git(repo, "worktree", "add", "-q", "-b", "codex-x", worktree)
        heavy = os.path.join(worktree, "node_modules")
        self.write(".codex/worktrees/a1b2/app/node_modules/pkg/index.js", bytes_of(300000))
        self.write(".codex/worktrees/a1b2/app/notes.txt", b"uncommitted work\n")
        self.launch()
        row = self.until(lambda: self.row_at(worktree), "the worktree's row")
        row.find_element(By.CSS_SELECTOR, 'input[type="checkbox"]').click()
        self.until(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".btn-diet"),
                   "the diet button")[0].click()
        self.confirm_one_cleaned()

        # Only the heavy folder went, into the trash; the checkout and its registration stay.
        self.assertFalse(os.path.exists(heavy))
        with open(os.path.join(worktree, "readme")) as f:
            self.assertEqual(f.read(), "hello\n")
        with open(os.path.join(worktree, "notes.txt")) as f:
            self.assertEqual(f.read(), "uncommitted work\n")
        self.assertTrue(os.path.isfile(os.path.join(worktree, ".git")))
        self.assertIn(worktree, self.git(repo, "worktree", "list", "--porcelain"))
        self.assertEqual(self.git(worktree, "status", "--porcelain"), "?? notes.txt\n")
        trashed = self.only_trashed(heavy)
        self.assertEqual(os.path.getsize(os.path.join(trashed, "pkg/index.js")), 300000)
        # The row stays, with nothing heavy left to strip.
        self.until(lambda: self.row_at(worktree) is not None and not self.row_at(
            worktree).find_elements(By.CSS_SELECTOR, ".badge-diet"), "the row without its diet")
        self.assertIsNotNone(self.row_at(self.claude_cache))

    def test_pin_is_saved_and_locks_the_row(self):
        self.launch()
        row = self.row_at(self.codex_cache)
        row.find_element(By.CSS_SELECTOR, 'button[aria-label="Pin (protect)"]').click()
        self.until(lambda: self.row_at(self.codex_cache).find_elements(
            By.CSS_SELECTOR, 'button[aria-label="Unpin"]'), "the row to show its pin")
        box = self.until(lambda: self.row_at(self.codex_cache).find_element(
            By.CSS_SELECTOR, 'input[type="checkbox"]'), "the checkbox")
        self.until(lambda: not self.row_at(self.codex_cache).find_element(
            By.CSS_SELECTOR, 'input[type="checkbox"]').is_enabled(), "the row to lock")
        self.assertEqual([p.rstrip("/") for p in self.settings()["pinnedPaths"]],
                         [self.codex_cache])
        box.click()  # a locked row cannot be selected
        self.assertIsNone(self.row_at(self.codex_cache).find_element(
            By.CSS_SELECTOR, 'input[type="checkbox"]').get_attribute("checked"))


def choose_settings(journey, **values):
    """The settings file the program starts with. A journey in another language names it here:
    "auto" would follow the web view's locale, which is English wherever the pt_BR locale is not
    installed (a bare Debian image)."""
    journey.write(".config/Kestrom/settings.json", json.dumps(values).encode())


class SettingsTest(Journey):
    def test_settings_saved_from_the_view_switch_the_language(self):
        choose_settings(self, language="pt-BR")
        self.launch()
        self.assertEqual(self.driver.execute_script("return document.documentElement.lang"),
                         "pt-BR")
        self.wait_for_indicator()
        window_test.wait_for(lambda: self.menu_entries()[0][1].startswith("Seguros: "), 20,
                             "the tray's status entry after the first scan")
        self.click_button("Configurações")
        select = self.until(lambda: self.driver.find_element(By.CSS_SELECTOR,
                                                             ".settings-view select, select"),
                            "the settings view")
        language = next(s for s in self.driver.find_elements(By.CSS_SELECTOR, "label.field select"))
        language.find_element(By.CSS_SELECTOR, 'option[value="en"]').click()
        del select
        self.click_button(next(b.text.strip() for b in self.driver.find_elements(
            By.CSS_SELECTOR, ".settings-actions .btn-primary")))
        window_test.wait_for(lambda: self.settings().get("language") == "en", 10,
                             "settings.json to hold the language")
        self.until(lambda: self.driver.execute_script(
            "return document.documentElement.lang") == "en", "the page in English")
        # The save rescans, and the tray speaks the new language too.
        # The status entry and the description change one after the other: wait for both.
        window_test.wait_for(lambda: self.menu_entries()[0][1].startswith("Safe: ")
                             and " reclaimable (" in self.item_properties()["IconAccessibleDesc"],
                             20, "the tray's status entry and description in English")
        status = self.menu_entries()[0][1]
        self.assertRegex(status, r"^Safe: .+ · Diet: .+$")
        self.assertRegex(self.item_properties()["IconAccessibleDesc"],
                         r"^Kestrom — .+ reclaimable \(.+ safe · .+ diet\)$")

    def test_support_and_update_reach_their_commands_and_fail_readably_offline(self):
        self.launch()
        # The update check runs in the core and fails without a network, in words.
        answer = self.invoke("check_for_update")
        self.assertIn("error", answer)
        self.assertTrue(answer["error"].strip())
        preview = self.invoke("get_support_diagnostics_preview")
        self.assertIn("ok", preview)
        self.assertNotIn(self.home, json.dumps(preview["ok"]))  # the home is redacted
        sent = self.invoke("submit_support_ticket", {
            "kind": "bug", "email": "a@example.com",
            "description": "The list is empty after a scan", "includeDiagnostics": False})
        self.assertIn("error", sent)
        self.assertTrue(sent["error"].strip())


class PageJourney(Journey):
    """A home with more agent folders than the list puts in the page at once, one of them under
    a long unbroken name, a worktree on a long branch, and a trash that cannot be used (a file
    stands where its folder should be), so that a removal fails with the whole path in its
    message."""
    BRAINS = 60
    LONG_ID = "brain-" + "0123456789abcdef" * 14
    LONG_BRANCH = "feature/" + "-".join(["keep-this-whole-branch-name"] * 6)
    LONG_PIN = "/srv/" + "a-very-long-pinned-folder-name-" * 8 + "end"

    def home_fixture(self):
        super().home_fixture()
        # Brain folders of Antigravity with no conversation, untouched for five days.
        old = time.time() - 5 * 24 * 3600
        for i in range(self.BRAINS):
            self.old_folder(".gemini/antigravity/brain/b%02d" % i, bytes_of(20000 + i), old)
        self.long_brain = self.old_folder(".gemini/antigravity/brain/" + self.LONG_ID,
                                          bytes_of(50000), old)
        # The trash lies under a data folder with a long unbroken name and cannot be made.
        self.env["XDG_DATA_HOME"] = os.path.join(self.home, self.LONG_ID)
        self.write(os.path.join(self.LONG_ID, "Trash"), b"not a folder")
        repo = os.path.dirname(self.write("ws/app/readme", b"hello\n"))
        self.git(repo, "init", "-q")
        self.git(repo, "add", "readme")
        self.git(repo, "commit", "-q", "-m", "first")
        self.long_worktree = os.path.join(self.home, ".codex/worktrees/c3d4/app")
        self.git(repo, "worktree", "add", "-q", "-b", self.LONG_BRANCH, self.long_worktree)

    def old_folder(self, rel, data, when):
        folder = os.path.dirname(self.write(rel + "/notes.md", data))
        os.utime(os.path.join(folder, "notes.md"), (when, when))
        os.utime(folder, (when, when))
        return folder

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def rect(self, element):
        return self.js("const r = arguments[0].getBoundingClientRect();"
                       "return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,"
                       " height: r.height};", element)

    def viewport(self):
        return self.js("return {width: window.innerWidth, height: window.innerHeight}")

    def keys(self, *keys, hold=None):
        chain = ActionChains(self.driver)
        if hold:
            chain.key_down(hold)
        chain.send_keys(*keys)
        if hold:
            chain.key_up(hold)
        chain.perform()

    def active(self):
        return self.js("return document.activeElement")

    def failed_removal_toast(self, remove, confirm):
        """Removes the folder with the long name into the unusable trash: the toast quotes the
        engine's message with the whole path."""
        row = self.until(lambda: self.row_at(self.long_brain), "the long-named row")
        row.find_element(By.CSS_SELECTOR, 'input[type="checkbox"]').click()
        self.click_button(remove)
        self.confirm(confirm)
        text = self.until(lambda: (lambda t: t if t and " err (" in t else None)(self.toast()),
                          "the failure toast")
        self.assertTrue(text.startswith("0 OK, 1 err ("), text)
        self.assertIn(self.LONG_ID, text)

    def assert_toast_fits(self):
        view = self.viewport()
        toast = self.rect(self.driver.find_element(By.CSS_SELECTOR, ".toast"))
        close = self.rect(self.driver.find_element(By.CSS_SELECTOR, ".toast-actions button"))
        self.assertLessEqual(toast["right"], view["width"])
        self.assertLessEqual(close["right"], toast["right"])
        self.assertLess(close["bottom"], view["height"])

    def assert_badges_stay_in_their_column(self):
        row = self.until(lambda: self.row_at(self.long_worktree), "the worktree's row")
        badge = self.rect(row.find_element(By.CSS_SELECTOR, ".badge-branch"))
        size = self.rect(row.find_element(By.CSS_SELECTOR, ".item-size-col"))
        self.assertLessEqual(badge["right"], size["left"])

    def assert_selects_match_the_buttons(self):
        """Each select is drawn by the page at the height of the buttons beside it."""
        for place in (".toolbar-right", ".bottom-bar"):
            select = self.driver.find_element(By.CSS_SELECTOR, place + " select")
            button = self.driver.find_element(By.CSS_SELECTOR, place + " .btn")
            self.assertEqual(self.js("return getComputedStyle(arguments[0]).appearance", select),
                             "none")
            self.assertLessEqual(abs(self.rect(select)["height"] - self.rect(button)["height"]),
                                 1.5, place)

    def focus_last_row(self):
        """End on a row of the windowed list: the last row takes the focus, is scrolled into
        view and shows the keyboard ring."""
        first = self.rows()[0]
        self.js("arguments[0].focus()", first)
        self.keys(Keys.END)
        last = self.until(lambda: (lambda a: a if a.get_attribute("aria-posinset") == a.get_attribute(
            "aria-setsize") else None)(self.active()), "the focus on the last row")
        # The ring is drawn inside the row, where the scrolling list cannot clip it.
        ring = self.js("const s = getComputedStyle(arguments[0]);"
                       "return [s.outlineStyle, s.outlineWidth, parseFloat(s.outlineOffset)]", last)
        self.assertEqual(ring[:2], ["solid", "2px"])
        self.assertLessEqual(ring[2], -2)
        shown = self.rect(last)
        area = self.rect(self.driver.find_element(By.CSS_SELECTOR, ".main-content"))
        self.assertGreaterEqual(shown["top"], area["top"])
        self.assertLessEqual(shown["bottom"], area["bottom"])
        return last


class PageTest(PageJourney):
    def test_keyboard_focus_stays_visible_and_inside_the_dialog(self):
        self.launch()
        count = int(self.focus_last_row().get_attribute("aria-setsize"))
        self.keys(Keys.ARROW_UP)
        self.until(lambda: self.active().get_attribute("aria-posinset") == str(count - 1),
                   "the focus one row up")
        self.assertEqual(self.js("return getComputedStyle(document.activeElement).outlineStyle"),
                         "solid")
        self.keys(Keys.HOME)
        self.until(lambda: self.row_at(self.claude_cache), "the first rows")

        self.row_at(self.claude_cache).find_element(By.CSS_SELECTOR,
                                                    'input[type="checkbox"]').click()
        self.click_button("Remove")
        self.dialog()
        # The first focus, given after a click, shows its ring.
        self.until(lambda: self.active().text.strip() == "Cancel", "the focus on Cancel")
        self.assertEqual(self.js("return getComputedStyle(document.activeElement).outlineStyle"),
                         "solid")
        in_dialog = "return !!document.activeElement.closest('[role=dialog]')"
        for hold in (Keys.SHIFT, None):
            # A click on the dialog's text leaves the focus on the document's body.
            self.driver.find_element(By.CSS_SELECTOR, ".modal-body").click()
            self.assertFalse(self.js(in_dialog))
            self.keys(Keys.TAB, hold=hold)
            self.assertTrue(self.js(in_dialog), "Tab with %r left the dialog" % hold)
        # Behind the dialog nothing takes the focus, not even from a script.
        remove = self.button("Remove")
        self.js("arguments[0].focus()", remove)
        self.assertTrue(self.js(in_dialog))
        # Ctrl+Enter on a row is the page's key only: one dialog, no drawer.
        self.keys(Keys.ESCAPE)
        self.dialog_closed()
        self.js("arguments[0].focus()", self.row_at(self.codex_cache))
        self.keys(Keys.ENTER, hold=Keys.CONTROL)
        self.dialog()
        time.sleep(0.5)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, ".xray-drawer"), [])


class ScreenshotTest(PageJourney):
    SIZES = ((1060, 720), (820, 560), (1440, 900))

    def screens(self, tag, words):
        choose_settings(self, language=tag, pinnedPaths=[self.LONG_PIN])
        self.launch()
        self.failed_removal_toast(words["remove"], words["confirm"])
        for width, height in self.SIZES:
            self.resize(width, height)
            size = "%dx%d" % (width, height)
            self.assert_toast_fits()
            self.assert_selects_match_the_buttons()
            self.shot("main-toast-%s-%s" % (tag, size))
            self.focus_last_row()  # the worktree on the long branch is the last row
            if width > 1200:
                self.assert_badges_stay_in_their_column()
            self.shot("row-after-end-%s-%s" % (tag, size))
            self.keys(Keys.HOME)
            self.until(lambda: self.row_at(self.claude_cache), "the first rows")
            box = self.row_at(self.claude_cache).find_element(By.CSS_SELECTOR,
                                                              'input[type="checkbox"]')
            if not box.is_selected():
                box.click()
            self.click_button(words["remove"])
            self.dialog()
            self.shot("dialog-%s-%s" % (tag, size))
            self.keys(Keys.ESCAPE)
            self.dialog_closed()
            self.click_button(words["settings"])
            self.until(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".settings-actions"),
                       "the settings view")
            card = self.rect(self.driver.find_element(By.CSS_SELECTOR, ".root-list .root-item"))
            pinned = self.driver.find_elements(By.CSS_SELECTOR, ".root-item")[-1]
            self.assertIn(self.LONG_PIN, pinned.text)
            remove = self.rect(pinned.find_element(By.CSS_SELECTOR, "button"))
            self.assertLessEqual(remove["right"], card["right"])
            self.shot("settings-%s-%s" % (tag, size))
            self.click_button(words["back"])
            self.until(lambda: self.row_at(self.claude_cache) is not None, "the list")

    def test_screens_in_english_at_three_sizes(self):
        self.screens("en", {"remove": "Remove", "confirm": "Confirm", "settings": "Settings",
                            "back": "Back"})

    def test_screens_in_portuguese_at_three_sizes(self):
        self.env["LANG"] = "pt_BR.UTF-8"
        self.screens("pt-BR", {"remove": "Remover", "confirm": "Confirmar",
                               "settings": "Configurações", "back": "Voltar"})


def main():
    global KESTROM, SHOTS
    if len(sys.argv) < 3:
        sys.exit("usage: journeys_test.py <kestrom binary> <screenshot folder> [Test.name...]")
    KESTROM = os.path.abspath(sys.argv[1])
    SHOTS = os.path.abspath(sys.argv[2])
    window_test.KESTROM = KESTROM
    for tool in ("xdotool", DRIVER):
        if shutil.which(tool) is None:
            sys.exit(tool + " is missing")
    # A hung program must not hang the suite; the stack says where it hung.
    faulthandler.dump_traceback_later(int(os.environ.get("KESTROM_E2E_DEADLINE", "165")),
                                      exit=True)
    signal.alarm(170)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])


if __name__ == "__main__":
    main()

"""Real-window tests of the program as a whole process: the one desktop instance per session, the
window's first paint and the restart in place, run inside xvfb-run and dbus-run-session like
window_test.py, whose fixture they use. The restart needs a build with automation, where SIGUSR1
restarts a program started with "--automation" as an installed update does.

    python3 instance_test.py <kestrom binary> <TestClass.test_name> [screenshot folder]
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib  # noqa: E402

import window_test  # noqa: E402
from window_test import DesktopFixture, run, send_close_request, wait_for, window_info

SHOTS = None


APP_ID = "com.tolvask.kestrom"  # the manifest's identifier, the session's one instance


def end(fixture):
    """Kills the program and waits until the bus has let its name go, so that the next start is
    a first one again."""
    fixture.process.kill()
    fixture.process.wait(timeout=10)
    wait_for(lambda: not fixture.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      GLib.Variant("(s)", (APP_ID,)), "(b)")[0],
             10, "the instance's name to be released")


def focused_window():
    status, out = run(["xdotool", "getwindowfocus"])
    return int(out.split()[0]) if status == 0 and out.strip() else None


class SingleInstanceTest(DesktopFixture):
    def second_start(self, *args):
        """Starts the program again on the same bus, in a home of its own that must stay empty;
        returns its exit status and standard output."""
        home = tempfile.mkdtemp(prefix="kestromsecond")
        env = dict(self.env, HOME=home)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            env[name] = os.path.join(home, name.lower())
        try:
            done = subprocess.run([window_test.KESTROM, *args], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=30)
            left = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files]
            left += [d for d, subdirs, _ in os.walk(home) if d != home]
            self.assertEqual(left, [], "the second start wrote into its home")
            return done.returncode, done.stdout
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def assert_no_second_indicator(self):
        ready, _, _ = select.select([self.watcher.stdout], [], [], 1.0)
        self.assertFalse(ready and self.watcher.stdout.readline().strip(),
                         "the watcher saw a second indicator")

    def test_a_second_start_shows_the_running_window_and_exits_zero(self):
        self.start_watcher()
        self.release_first_scan()
        self.start()
        wid = self.wait_for_window()
        self.wait_for_indicator()

        for case in ("shown", "closed to the tray"):
            with self.subTest(case):
                if case == "closed to the tray":
                    send_close_request(wid)
                    wait_for(lambda: not window_info(wid)["mapped"], 10, "the window to hide")
                status, _ = self.second_start()
                self.assertEqual(status, 0)
                wait_for(lambda: window_info(wid)["mapped"] and focused_window() == wid, 10,
                         "the running window mapped and focused")
                self.assertEqual(self.visible_windows(), [wid])
                self.assert_no_second_indicator()

        # The other modes never hand over.
        status, out = self.second_start("-V")
        self.assertEqual((status, out.split()[0]), (0, "kestrom"))
        self.assert_running()


def grab(wid):
    """The window as the X server shows it, cut from the root window (no compositor here)."""
    info = window_info(wid)
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), info["x"], info["y"],
                                        info["width"], info["height"])
    assert pixbuf is not None, "no picture of the window"
    return pixbuf


def pixel(pixbuf, x, y):
    data = pixbuf.get_pixels()
    at = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return tuple(data[at:at + 3])


def drawn(pixbuf):
    """Whether the page has drawn: many colours, not its background alone."""
    seen = {pixel(pixbuf, x, y) for x in range(0, pixbuf.get_width(), 7)
            for y in range(0, pixbuf.get_height(), 7)}
    return len(seen) > 20


class FirstPaintTest(DesktopFixture):
    def test_window_paints_the_page_background_from_its_first_frame(self):
        """No engine variable comes from the harness: the program's own start must paint."""
        self.assertNotIn("WEBKIT_DISABLE_DMABUF_RENDERER", self.env)
        self.release_first_scan()
        self.start()
        wid = self.wait_for_window()
        # The first frames as soon as the window maps, then the page once it has drawn.
        shots = [grab(wid)]
        for pause in (0.1, 0.1, 0.2, 4.0):
            time.sleep(pause)
            shots.append(grab(wid))
        for n, shot in enumerate(shots):
            if SHOTS:
                shot.savev(os.path.join(SHOTS, "first-paint-%d.png" % n), "png", [], [])
            # A corner the page leaves as its background (#0b0e14): light grey or white is the
            # fault.
            corner = pixel(shot, shot.get_width() - 4, shot.get_height() - 4)
            self.assertLess(max(corner), 60, "frame %d is not dark: %s" % (n, corner))
        self.assertTrue(drawn(shots[-1]), "the page drew nothing")


class EngineSwitchTest(DesktopFixture):
    def test_dmabuf_renderer_is_turned_off_only_when_the_user_has_not_chosen(self):
        for given, expected in ((None, "1"), ("0", "0"), ("1", "1")):
            with self.subTest(given=given):
                if given is not None:
                    self.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = given
                self.start()
                pid = self.process.pid
                # The web process inherits the environment the program set up for WebKit.
                web = wait_for(lambda: [c for c, name, _ in children(pid)
                                        if name.startswith("WebKitWebProces")], 30,
                               "the web process")[0]
                with open("/proc/%d/environ" % web, "rb") as f:
                    env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
                self.assertEqual(env.get(b"WEBKIT_DISABLE_DMABUF_RENDERER"), expected.encode())
                end(self)


def children(pid):
    """(pid, name, state) of every process whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
        if int(ppid) == pid:
            found.append((int(entry), name, state))
    return found


def arguments(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().decode().split("\0")[:-1]


class RestartTest(DesktopFixture):
    def test_restart_ends_the_old_engine_and_keeps_a_shown_window_on_screen(self):
        self.start_watcher()
        self.release_first_scan()
        for case, shown in (("hidden", False), ("shown", True)):
            with self.subTest(case):
                self.start("--automation", "--minimized")
                pid = self.process.pid
                self.wait_for_indicator()
                if shown:
                    self.click("Abrir Painel")
                    self.wait_for_window()
                engine = wait_for(lambda: [c for c, name, _ in children(pid)
                                           if name.startswith("WebKit")], 30, "the web engine")
                self.process.send_signal(signal.SIGUSR1)
                # The new image registers its own indicator.
                self.wait_for_indicator()
                self.assert_running()
                # The new image's own children may be between their exit and its wait for a
                # moment; the old engine and any child nobody reaps stay.
                left = lambda: [c for c in children(pid) if c[0] in engine or c[2] == "Z"]
                try:
                    wait_for(lambda: not left(), 10, "the old engine to be gone")
                except AssertionError:
                    self.assertEqual(left(), [], "the old engine stayed behind")
                self.assertEqual(arguments(pid)[1:],
                                 ["--automation"] if shown else ["--automation", "--minimized"])
                if shown:
                    self.wait_for_window()
                else:
                    time.sleep(1.0)
                    self.assertEqual(self.visible_windows(), [])
                end(self)


    def test_a_restart_that_cannot_execute_puts_the_kept_old_program_back(self):
        """An update has put a new program in place and kept the old one beside it; when the new
        one cannot be executed, the process ends and the program on disk is the old one."""
        folder = os.path.join(self.root, "app")
        os.mkdir(folder)
        program = os.path.join(folder, "kestrom")
        shutil.copy2(window_test.KESTROM, program)
        built, window_test.KESTROM = window_test.KESTROM, program
        try:
            self.release_first_scan()
            self.start("--automation")
            self.wait_for_window()
        finally:
            window_test.KESTROM = built
        kept = os.path.join(folder, ".kestrom.previous")
        os.link(program, kept)
        # Executable, but its interpreter is missing: execv fails.
        with open(program + ".new", "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(program + ".new", 0o755)
        os.rename(program + ".new", program)

        self.process.send_signal(signal.SIGUSR1)
        self.assertEqual(self.process.wait(timeout=30), 101)
        with open(os.path.join(self.root, "stderr.txt")) as f:
            self.assertIn("[update] cannot start " + program, f.read())
        self.assertFalse(os.path.exists(kept))
        done = subprocess.run([program, "-V"], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout.split()[0]), (0, "kestrom"))


def difference(a, b):
    """The share of grid points whose colour differs between two pictures of one size."""
    if (a.get_width(), a.get_height()) != (b.get_width(), b.get_height()):
        return 1.0
    points = [(x, y) for x in range(0, a.get_width(), 5) for y in range(0, a.get_height(), 5)]
    return sum(pixel(a, x, y) != pixel(b, x, y) for x, y in points) / len(points)


class EngineTest(DesktopFixture):
    def web_process(self):
        found = [c for c, name, _ in children(self.process.pid)
                 if name.startswith("WebKitWebProces")]
        return found[0] if found else None

    def test_a_killed_web_process_is_replaced_and_the_page_comes_back_with_its_rows(self):
        # Two caches: the rows the page can only have from the bridge's stored report.
        for rel in (".claude/cache/c", ".codex/cache/c"):
            os.makedirs(os.path.dirname(os.path.join(self.home, rel)), exist_ok=True)
            with open(os.path.join(self.home, rel), "wb") as f:
                f.write(b"x" * 200000)
        self.release_first_scan()
        self.start()
        wid = self.wait_for_window()

        def settled():
            """The page drawn (far more than its background) and still."""
            first = grab(wid)
            time.sleep(0.5)
            second = grab(wid)
            return second if drawn(second) and difference(first, second) == 0 else None
        page = wait_for(settled, 30, "the page to settle")
        for round in ("first", "soon after the first"):
            with self.subTest(round):
                killed = self.web_process()
                self.assertIsNotNone(killed)
                os.kill(killed, signal.SIGKILL)
                # Once at once, then after a pause: never a reload loop, never for good.
                wait_for(lambda: self.web_process() not in (None, killed)
                         and difference(grab(wid), page) < 0.005, 15, "the page to come back")
                self.assert_running()
        with open(os.path.join(self.root, "stderr.txt")) as f:
            reloads = [line for line in f if line.startswith("[window] the web process ended")]
        self.assertEqual(len(reloads), 2, reloads)
        self.assertTrue(reloads[0].endswith("in 0 s\n") and reloads[1].endswith("in 1 s\n"),
                        reloads)


def main():
    global SHOTS
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: instance_test.py <kestrom binary> <TestClass.test_name> [shots]")
    window_test.KESTROM = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 4:
        SHOTS = sys.argv[3]
        os.makedirs(SHOTS, exist_ok=True)
    for tool in ("xdotool", "xwininfo", "xprop"):
        if shutil.which(tool) is None:
            sys.exit(tool + " is missing")
    signal.alarm(170)
    unittest.main(argv=[sys.argv[0], "-v", sys.argv[2]])


if __name__ == "__main__":
    main()

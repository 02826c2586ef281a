"""Real-window tests of the tray application, run inside xvfb-run and dbus-run-session.

    python3 window_test.py <kestrom binary> <TestClass.test_name>

Each test starts the real binary in a throw-away home (HOME and every XDG folder inside it,
fake gh/notify-send/xdg-open/zenity first on PATH) and drives it from outside: X11 through
xdotool, xwininfo, xprop and a client message sent with libX11; the tray through a fake
StatusNotifierWatcher and the indicator's com.canonical.dbusmenu interface on the session bus.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from gi.repository import Gio, GLib

HERE = os.path.dirname(os.path.abspath(__file__))
KESTROM = None  # set from the command line

START_STATUS = "Varredura inicial em andamento..."
START_TOOLTIP = "Kestrom — monitorando sessões e caches"
MENU = [START_STATUS, None, "Abrir Painel", "Varrer Agora", None, "Sair"]
WIDTH, HEIGHT, MIN_WIDTH, MIN_HEIGHT = 1060, 720, 820, 560


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def run(argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=20)
    return done.returncode, done.stdout


def root_size():
    _, out = run(["xwininfo", "-root"])
    return (int(re.search(r"Width: (\d+)", out).group(1)),
            int(re.search(r"Height: (\d+)", out).group(1)))


def window_info(wid):
    status, out = run(["xwininfo", "-id", str(wid)])
    if status != 0:
        return None
    field = lambda name: re.search(name + r":\s+(\S+)", out).group(1)
    return {
        "x": int(field("Absolute upper-left X")),
        "y": int(field("Absolute upper-left Y")),
        "width": int(field("Width")),
        "height": int(field("Height")),
        "mapped": field("Map State") == "IsViewable",
    }


def send_close_request(wid):
    """Sends WM_PROTOCOLS/WM_DELETE_WINDOW, what a window manager sends when the frame's close
    button is pressed (there is no window manager under Xvfb)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "cannot open the X display"
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = wid
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def unpack_layout(node):
    """(id, properties, children) of a dbusmenu layout, children unpacked too."""
    item_id, props, children = node
    return item_id, props, [unpack_layout(c) for c in children]


class DesktopFixture(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestromgtk")
        self.home = os.path.join(self.root, "home")
        self.bin = os.path.join(self.root, "bin")
        self.runtime = os.path.join(self.root, "run")
        for folder in (self.home, self.bin):
            os.makedirs(folder)
        os.mkdir(self.runtime, 0o700)
        self.release = os.path.join(self.root, "release-scan")
        # gh is the first program a scan runs; holding it back holds the first scan, so the
        # start texts can be read before they change.
        self.fake("gh", "for i in $(seq 300); do [ -e '%s' ] && exit 1; sleep 0.1; done; exit 1"
                  % self.release)
        for name in ("notify-send", "xdg-open", "zenity"):
            self.fake(name, "exit 0")
        self.env = {
            "PATH": self.bin + ":" + os.environ["PATH"],
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "DISPLAY": os.environ["DISPLAY"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        if "XAUTHORITY" in os.environ:
            self.env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        if os.geteuid() == 0:
            # WebKit's sandbox cannot start as root; this is a test-harness setting only.
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        self.process = None
        self.watcher = None
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def tearDown(self):
        for child in (self.process, self.watcher):
            if child is not None and child.poll() is None:
                child.kill()
                child.wait(timeout=10)
        if self.process is not None:
            with open(os.path.join(self.root, "stderr.txt"), errors="replace") as f:
                text = f.read()
            if text.strip():
                sys.stderr.write("--- kestrom stderr ---\n" + text[-4000:] + "\n")
        shutil.rmtree(self.root, ignore_errors=True)

    def fake(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def release_first_scan(self):
        open(self.release, "w").close()

    def start(self, *args):
        with open(os.path.join(self.root, "stdout.txt"), "w") as out, \
                open(os.path.join(self.root, "stderr.txt"), "w") as err:
            self.process = subprocess.Popen([KESTROM, *args], env=self.env,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def visible_windows(self):
        self.assert_running()
        status, out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                           "--name", "^Kestrom$"])
        return [int(w) for w in out.split()] if status == 0 else []

    def wait_for_window(self):
        windows = wait_for(self.visible_windows, 30, "the window to map")
        self.assertEqual(len(windows), 1)
        return windows[0]

    def assert_running(self):
        self.assertIsNone(self.process.poll(), "the program ended early")

    # The tray, over D-Bus.

    def start_watcher(self):
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_sni_watcher.py")],
                                        stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.watcher_line(), "host")

    def watcher_line(self, timeout=30):
        ready, _, _ = select.select([self.watcher.stdout], [], [], timeout)
        self.assertTrue(ready, "the fake watcher said nothing")
        return self.watcher.stdout.readline().strip()

    def wait_for_indicator(self):
        words = self.watcher_line().split()
        self.assertEqual(words[0], "item")
        self.item_bus = words[1]
        self.item_path = words[2] if words[2].startswith("/") else "/StatusNotifierItem"
        self.menu_path = self.item_properties()["Menu"]

    def call(self, bus_name, path, interface, method, args, reply):
        result = self.bus.call_sync(bus_name, path, interface, method, args,
                                    GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack()

    def item_properties(self):
        (props,) = self.call(self.item_bus, self.item_path, "org.freedesktop.DBus.Properties",
                             "GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                             "(a{sv})")
        return props

    def menu_entries(self):
        """The top-level entries: (id, text or None for a separator, enabled)."""
        _, layout = self.call(self.item_bus, self.menu_path, "com.canonical.dbusmenu",
                              "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                              "(u(ia{sv}av))")
        _, _, children = unpack_layout(layout)
        entries = []
        for item_id, props, _ in children:
            if props.get("visible", True) is False:
                continue
            text = None if props.get("type") == "separator" else props.get("label")
            entries.append((item_id, text, props.get("enabled", True)))
        return entries

    def click(self, text):
        item_id = next(i for i, t, _ in self.menu_entries() if t == text)
        try:
            self.call(self.item_bus, self.menu_path, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), "()")
        except GLib.Error:
            pass  # "Sair" may end the process before it answers


class WindowTest(DesktopFixture):
    def test_window_maps_centred_with_its_title_and_minimum_size(self):
        self.start()
        wid = self.wait_for_window()
        screen_width, screen_height = root_size()
        info = window_info(wid)
        self.assertEqual((info["width"], info["height"]), (WIDTH, HEIGHT))
        self.assertEqual((info["x"], info["y"]),
                         ((screen_width - WIDTH) // 2, (screen_height - HEIGHT) // 2))
        _, names = run(["xprop", "-id", str(wid), "WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS",
                        "_NET_WM_ICON"])
        self.assertIn('WM_NAME(STRING) = "Kestrom"', names)
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Kestrom"', names)
        self.assertIn("program specified minimum size: %d by %d" % (MIN_WIDTH, MIN_HEIGHT), names)
        self.assertIn("Icon (32 x 32)", names)

        # Without a window manager nothing enforces the hints but the program itself.
        run(["xdotool", "windowsize", str(wid), "400", "300"])
        time.sleep(1.0)
        info = wait_for(lambda: window_info(wid), 10, "the window")
        self.assertGreaterEqual(info["width"], MIN_WIDTH)
        self.assertGreaterEqual(info["height"], MIN_HEIGHT)
        run(["xdotool", "windowsize", str(wid), "1500", "1000"])
        wait_for(lambda: (window_info(wid)["width"], window_info(wid)["height"]) == (1500, 1000),
                 10, "the window to grow")
        self.assert_running()

    def test_close_request_hides_the_window_and_open_brings_it_back(self):
        self.start_watcher()
        self.release_first_scan()
        self.start()
        wid = self.wait_for_window()
        self.wait_for_indicator()
        send_close_request(wid)
        wait_for(lambda: not window_info(wid)["mapped"], 10, "the window to hide")
        time.sleep(1.0)
        self.assert_running()
        self.assertIsNotNone(window_info(wid), "the window was destroyed")
        self.click("Abrir Painel")
        self.assertEqual(self.wait_for_window(), wid)


class TrayTest(DesktopFixture):
    def test_minimized_start_maps_no_window_until_opened(self):
        self.start_watcher()
        self.release_first_scan()
        self.start("--minimized")
        self.wait_for_indicator()
        time.sleep(2.0)
        self.assertEqual(self.visible_windows(), [])
        self.click("Abrir Painel")
        self.wait_for_window()

    def test_indicator_menu_status_text_follows_the_first_scan_and_quit_exits_zero(self):
        self.start_watcher()
        self.start()
        self.wait_for_indicator()
        props = self.item_properties()
        self.assertEqual(props["Id"], "main-tray")
        self.assertEqual(props["Status"], "Active")
        # The program sets no title; the indicator falls back to the application name.
        self.assertEqual(props["Title"], "Kestrom")
        self.assertTrue(os.path.isfile(props["IconName"]))
        self.assertEqual(props["IconAccessibleDesc"], START_TOOLTIP)
        entries = self.menu_entries()
        self.assertEqual([t for _, t, _ in entries], MENU)
        self.assertEqual([e for _, t, e in entries if t is not None], [False, True, True, True])

        self.release_first_scan()
        # The status entry and the description change one after the other: wait for both.
        status = "Seguros: 0 B · Dieta: 0 B"
        description = "Kestrom — 0 B recuperáveis (0 B seguros · 0 B em dieta)"
        wait_for(lambda: self.menu_entries()[0][1] == status
                 and self.item_properties()["IconAccessibleDesc"] == description, 60,
                 "the status entry and the description after the first scan")
        self.assertEqual(self.menu_entries()[0][1], status)
        props = self.item_properties()
        self.assertEqual(props["IconAccessibleDesc"], description)
        self.assertEqual(props["Title"], "Kestrom")

        icon_folder = os.path.dirname(props["IconName"])
        self.click("Sair")
        self.assertEqual(self.process.wait(timeout=20), 0)
        self.assertFalse(os.path.exists(icon_folder), "the tray icon file was left behind")


def main():
    global KESTROM
    if len(sys.argv) != 3:
        sys.exit("usage: window_test.py <kestrom binary> <TestClass.test_name>")
    KESTROM = os.path.abspath(sys.argv[1])
    for tool in ("xdotool", "xwininfo", "xprop"):
        if shutil.which(tool) is None:
            sys.exit(tool + " is missing")
    signal.alarm(170)  # a hung program must not hang the suite
    unittest.main(argv=[sys.argv[0], "-v", sys.argv[2]])


if __name__ == "__main__":
    main()

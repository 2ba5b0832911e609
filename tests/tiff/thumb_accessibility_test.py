#!/usr/bin/env python3
"""The thumbnails' names and states as a screen reader reads them over AT-SPI.

Starts its own Xvfb, session bus and accessibility bus (at-spi-bus-launcher, which brings up the
registry), runs the thumbnail window with Qt's accessibility bridge on, and reads it from this
process through libatspi. Every daemon is stopped by its pid at the end.
Usage: thumb_accessibility_test.py THUMB_WINDOW_PROGRAM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM = sys.argv.pop(1)
DEADLINE = 20  # seconds for anything to show up
SESSION_BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def descendants(pid):
    """Every process below pid, found before it is stopped (its children may outlive it)."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for child in f.read().split():
                    found += [int(child)] + descendants(int(child))
    except OSError:
        pass
    return found


class Daemons:
    def __init__(self):
        self.started = []  # Popen objects, stopped in reverse order

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, **kwargs)
        self.started.append(proc)
        return proc

    def stop(self):
        for proc in reversed(self.started):
            pids = descendants(proc.pid) + [proc.pid]
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def wait_for(what, find):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError(f"{what} did not show up within {DEADLINE} s")


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def states(item):
    item.clear_cache()
    s = item.get_state_set()
    return {name for name, st in (("selectable", Atspi.StateType.SELECTABLE),
                                  ("selected", Atspi.StateType.SELECTED),
                                  ("focused", Atspi.StateType.FOCUSED))
            if s.contains(st)}


class ThumbAccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemons = Daemons()
        try:
            cls._start()
        except BaseException:
            cls.daemons.stop()
            raise

    @classmethod
    def _start(cls):
        read_fd, write_fd = os.pipe()
        cls.daemons.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x800x24",
                           "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        # A session bus that activates nothing: every daemon here is one this test started.
        cls.config = tempfile.NamedTemporaryFile("w", suffix=".conf")
        cls.config.write(SESSION_BUS_CONFIG)
        cls.config.flush()
        bus = cls.daemons.start(["dbus-daemon", "--config-file=" + cls.config.name, "--nofork",
                                 "--print-address=1"], stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address,
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        cls.daemons.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)
        wait_for("the accessibility bus", lambda: "true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            env=env, capture_output=True, text=True).stdout)
        Atspi.init()
        window = cls.daemons.start([PROGRAM], env=env, stdout=subprocess.PIPE, text=True)
        if window.stdout.readline().strip() != "shown":
            raise AssertionError("the thumbnail window did not start")
        cls.display = display
        cls.list = wait_for("the page list", cls._find_list)

    @classmethod
    def tearDownClass(cls):
        cls.daemons.stop()
        cls.config.close()

    @classmethod
    def _find_list(cls):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != os.path.basename(PROGRAM):
                continue
            for node in walk(app):
                if node.get_role() == Atspi.Role.LIST and node.get_name() == "Pages":
                    return node
        return None

    def items(self):
        return [self.list.get_child_at_index(i) for i in range(self.list.get_child_count())]

    def item_states(self):
        return {item.get_name(): states(item) for item in self.items()}

    def events_during(self, action, wanted):
        """Runs action and collects selected/focused state changes until wanted ones came."""
        seen = []
        loop = GLib.MainLoop()

        def on_event(event):
            seen.append((event.type, event.source.get_name(), event.detail1))
            if all(w in seen for w in wanted):
                loop.quit()

        listener = Atspi.EventListener.new(on_event)
        for kind in ("object:state-changed:selected", "object:state-changed:focused"):
            listener.register(kind)
        GLib.timeout_add(300, lambda: action() and False)
        GLib.timeout_add_seconds(DEADLINE, loop.quit)
        loop.run()
        for kind in ("object:state-changed:selected", "object:state-changed:focused"):
            listener.deregister(kind)
        return seen

    def click(self, item):
        box = item.get_extents(Atspi.CoordType.SCREEN)
        self.assertGreater(box.width, 0)
        self.assertGreater(box.height, 0)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                        str(box.y + box.height // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display), check=True)

    def test_1_pages_are_named_list_items_with_their_selection(self):
        self.assertEqual(self.list.get_role(), Atspi.Role.LIST)
        self.assertTrue(self.list.get_state_set().contains(Atspi.StateType.MULTISELECTABLE))
        items = self.items()
        self.assertEqual([item.get_role() for item in items], [Atspi.Role.LIST_ITEM] * 3)
        self.assertEqual(self.item_states(), {
            "Page 1 of 3": {"selectable"},
            "Page 2 of 3": {"selectable", "selected"},
            "Page 3 of 3": {"selectable"},
        })

    def test_2_a_click_on_a_page_is_announced_and_moves_selection_and_focus(self):
        third = self.items()[2]
        seen = self.events_during(lambda: self.click(third), [
            ("object:state-changed:selected", "Page 2 of 3", 0),
            ("object:state-changed:selected", "Page 3 of 3", 1),
            ("object:state-changed:focused", "Page 3 of 3", 1),
        ])
        self.assertIn(("object:state-changed:selected", "Page 2 of 3", 0), seen)
        self.assertIn(("object:state-changed:selected", "Page 3 of 3", 1), seen)
        self.assertIn(("object:state-changed:focused", "Page 3 of 3", 1), seen)
        self.assertEqual(self.item_states(), {
            "Page 1 of 3": {"selectable"},
            "Page 2 of 3": {"selectable"},
            "Page 3 of 3": {"selectable", "selected", "focused"},
        })

    def test_3_the_press_action_clicks_the_page(self):
        first = self.items()[0]
        self.assertEqual(first.get_action_name(0), "Press")
        seen = self.events_during(lambda: first.do_action(0), [
            ("object:state-changed:selected", "Page 1 of 3", 1),
        ])
        self.assertIn(("object:state-changed:selected", "Page 1 of 3", 1), seen)
        self.assertEqual({name for name, s in self.item_states().items() if "selected" in s},
                         {"Page 1 of 3"})


if __name__ == "__main__":
    unittest.main(verbosity=2)

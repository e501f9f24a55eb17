"""What the X server and the window manager say of the windows: which are managed, where,
how framed, in which state, and which has the focus."""

import math
import re
import subprocess
import threading
import time

from .waiting import TIMEOUT, Failure, NotYet, check, log, wait_for

# A start on a fresh machine may build the font cache first, and the sanitizers and a busy
# machine slow it further: a window gets longer to appear (to be managed) than a step takes
# once the windows are up.
START_TIMEOUT = 30.0
# How long a window may take to be managed before the window manager is nudged (wait_managed).
NUDGE_AFTER = 3


class ClientListWatcher:
    """Records every value _NET_CLIENT_LIST takes: openbox keeps that list in map order."""

    def __init__(self, desktop):
        self.history = []
        self.process = desktop.spawn(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"],
                                     stdout=subprocess.PIPE)
        self._first = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        check(self._first.wait(TIMEOUT), "xprop -spy printed nothing")

    def _read(self):
        for line in self.process.stdout:
            ids = tuple(int(x, 16) for x in re.findall(r"0x[0-9a-fA-F]+", line.decode()))
            if not self.history or self.history[-1] != ids:
                self.history.append(ids)
            self._first.set()


class StructureWatcher:
    """Records the structure events of one window (map, unmap, reparent, ...) as xev reports them,
    in the order the server sent them; listening from the moment it is made."""

    MARK = "_RV93_TESTS_MARK"

    def __init__(self, desktop, window):
        self.events = []
        self._lock = threading.Lock()
        self.process = desktop.spawn(["xev", "-id", str(window), "-event", "structure",
                                      "-event", "property"], stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # xev has selected the events once it reports a property changed after it started; it
        # may not have when the property is first changed, so the change is made until it does.
        def listening():
            desktop.run(["xprop", "-id", str(window), "-f", self.MARK, "32c", "-set", self.MARK,
                         "1"])
            return self.MARK in self.names()

        wait_for(f"xev to listen to window {window:#x}", listening)

    def _read(self):
        for line in self.process.stdout:
            text = line.decode(errors="replace")
            with self._lock:
                if not text.startswith(" ") and " event, serial " in text:
                    self.events.append(text.split(" ", 1)[0])
                elif self.events and self.MARK in text:
                    self.events[-1] = self.MARK

    def names(self):
        with self._lock:
            return list(self.events)

    def saw_since(self, start, *names):
        """Whether the events `names` came in that order (others between them) after the first
        `start` events."""
        remaining = list(names)
        for name in self.names()[start:]:
            if remaining and name == remaining[0]:
                remaining.pop(0)
        return not remaining


class WindowQueries:
    """Mixed into Desktop, whose run(), env(), scale and window manager it uses."""

    def xprop_root(self, *atoms):
        return self.run(["xprop", "-root", *atoms])

    def xprop(self, window, *atoms):
        return self.run(["xprop", "-id", str(window), *atoms])

    def user_time(self, window):
        """The window's _NET_WM_USER_TIME, read where the client keeps it (on its
        _NET_WM_USER_TIME_WINDOW where it names one), or None when it sets none."""
        holder = re.findall(r"0x[0-9a-fA-F]+", self.xprop(window, "_NET_WM_USER_TIME_WINDOW"))
        text = self.xprop(int(holder[0], 16) if holder else window, "_NET_WM_USER_TIME")
        found = re.search(r"=\s*(\d+)", text)
        return int(found.group(1)) if found else None

    def window_ids(self, atom):
        return [int(x, 16) for x in re.findall(r"0x[0-9a-fA-F]+",
                                               self.xprop_root(atom).split("#", 1)[-1])]

    def client_list(self):
        return self.window_ids("_NET_CLIENT_LIST")

    def stacking(self):
        return self.window_ids("_NET_CLIENT_LIST_STACKING")

    def active_window(self):
        ids = self.window_ids("_NET_ACTIVE_WINDOW")
        return ids[0] if ids else None

    def window_name(self, window):
        text = self.xprop(window, "_NET_WM_NAME", "WM_NAME")
        match = re.search(r'= "((?:[^"\\]|\\.)*)"', text)
        return match.group(1) if match else None

    def managed_windows(self):
        """{title: id} of the windows the window manager manages now."""
        return {self.window_name(w): w for w in self.client_list()}

    def wait_managed(self, name, timeout=START_TIMEOUT):
        # openbox, held up while a client maps its windows, can leave the map requests that
        # came meanwhile unhandled until some other event reaches it, and the windows unmapped
        # for good. A property changed on the root window is such an event: it is sent every
        # NUDGE_AFTER seconds while the window is missing, and said in the log.
        next_nudge = time.monotonic() + NUDGE_AFTER

        def managed():
            nonlocal next_nudge
            window = self.managed_windows().get(name)
            if window is None and time.monotonic() >= next_nudge:
                next_nudge = time.monotonic() + NUDGE_AFTER
                log(f"{name!r} not managed yet: the window manager is sent a root property change")
                self.run(["xprop", "-root", "-f", "_RV93_TESTS_NUDGE", "32c", "-set",
                          "_RV93_TESTS_NUDGE", "1"], check_rc=False)
            return window

        try:
            return wait_for(f"a managed window titled {name!r}", managed, timeout)
        except Failure as failure:
            # What the X server holds and whether the window manager still runs tell a program
            # that never mapped its window from a window manager that never managed it.
            wm = self.wm_process
            state = ("no window manager" if wm is None else
                     f"{self.wm} {'running' if wm.poll() is None else f'ended ({wm.returncode})'}")
            tree = self.run(["xwininfo", "-root", "-children"], check_rc=False).strip()
            raise Failure(f"{failure}; {state}; the root window's children: {tree[-1500:]!r}") \
                from None

    def wm_state(self, window):
        text = self.xprop(window, "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text))

    def wm_class(self, window):
        return re.findall(r'"([^"]*)"', self.xprop(window, "WM_CLASS"))

    def iconic(self, window):
        """ICCCM WM_STATE of the client: Iconic once the window manager has minimised it."""
        return "Iconic" in self.xprop(window, "WM_STATE")

    def frame_extents(self, window):
        text = self.xprop(window, "_NET_FRAME_EXTENTS")
        if "=" not in text:
            # A window manager may list a window as managed some time before it frames it and
            # sets its extents.
            raise NotYet(f"no _NET_FRAME_EXTENTS on {window:#x} yet: {text.strip()}")
        numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[-1])]
        check(len(numbers) == 4, f"_NET_FRAME_EXTENTS on {window:#x} is not four numbers: "
                                 f"{text.strip()}")
        return dict(zip(("left", "right", "top", "bottom"), numbers))

    def wait_framed(self, window, timeout=TIMEOUT):
        """Waits until the window manager has framed the window and says how (its frame
        extents), and returns them."""
        return wait_for(f"window {window:#x} to be framed (_NET_FRAME_EXTENTS)",
                        lambda: self.frame_extents(window), timeout)

    def geometry(self, window):
        """xwininfo's view of a client: absolute place of its client area, size, map state."""
        text = self.run(["xwininfo", "-id", str(window)])

        def field(label):
            return re.search(label + r":\s*(\S+)", text).group(1)

        return {
            "x": int(field("Absolute upper-left X")),
            "y": int(field("Absolute upper-left Y")),
            "width": int(field("Width")),
            "height": int(field("Height")),
            "map_state": field("Map State"),
        }

    def viewable(self, window):
        return self.geometry(window)["map_state"] == "IsViewable"

    def on_screen(self, window):
        """False once the window is unmapped or no longer exists at all."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0 and b"No such window" in result.stderr:
            return False
        return "IsUnMapped" not in result.stdout.decode(errors="replace")

    def client_rect(self, window, rect):
        """A rect of a layout, in a window's client coordinates, on the screen: at the
        desktop's scale, rounded inwards."""
        g = self.geometry(window)
        x, y, w, h = rect
        left, top = math.ceil(x * self.scale), math.ceil(y * self.scale)
        right, bottom = math.floor((x + w) * self.scale), math.floor((y + h) * self.scale)
        return (g["x"] + left, g["y"] + top, right - left, bottom - top)

    def wait_active(self, window, what):
        """Waits until the window is active (see is_active) by its own doing or the window
        manager's; on a timeout says who has the focus and what the window manager wrote."""
        try:
            wait_for(what, lambda: self.is_active(window))
        except Failure as failure:
            output = self._output_of(self.wm_log) if self.wm_log else ""
            raise Failure(f"{failure}; {self.describe_focus()}; stacking "
                          f"{[hex(w) for w in self.stacking()]}; {self.wm} wrote {output!r}") \
                from None

    def is_active(self, window):
        """The window manager calls it active and it has the keyboard focus, so keys typed now
        reach it."""
        return self.active_window() == window and self.keyboard_focus() == window

    def keyboard_focus(self):
        """The top-level window with the keyboard focus, or None."""
        text = self.run(["xdotool", "getwindowfocus"], check_rc=False).strip()
        return int(text) if text.isdigit() and int(text) > 1 else None

    def describe_focus(self):
        active, focus = self.active_window(), self.keyboard_focus()
        try:
            name = self.window_name(active) if active else None
        except RuntimeError:
            name = None
        return (f"the active window is {hex(active) if active else 'none'}"
                + (f" ({name})" if name else "")
                + f", the keyboard focus on {hex(focus) if focus else 'none'}")


def allowed_actions(desktop, window):
    return set(re.findall(r"_NET_WM_ACTION_[A-Z_]+",
                          desktop.xprop(window, "_NET_WM_ALLOWED_ACTIONS")))

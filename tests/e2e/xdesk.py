"""A private X desktop for driving the built RV93 from outside, the way an operator does.

Each test gets its own Xvfb (on a display number the server picks itself) and its own window
manager (openbox, or mutter or kwin_x11 as RV93_E2E_WM says),
runs the program on it with xdotool and reads the result back with xprop, xwininfo, wmctrl,
xclip and screenshots. Everything this module starts it also ends, by pid, and nothing else.

Nothing here sleeps and hopes: every wait is a poll of something observable, bounded by a
timeout, and a timeout is a test failure that says what was awaited.
"""

import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

POLL = 0.05
# How long a window's colours must hold before they count as drawn: mutter's fade-in of a new
# window takes about 0.3 s.
SETTLE_TIME = 1.0
# The program's ticks are a second apart, give or take the 5 % that Qt allows a coarse timer:
# a span shorter than this holds one tick at the most.
ONE_TICK_AT_MOST = 0.9
# How long the program may take to repaint after a click before its colours count as its answer.
REPAINT_ROOM = 0.3
TIMEOUT = 10.0

# A start on a fresh machine may build the font cache first, and the sanitizers and a busy
# machine slow it further: a window gets longer to appear (to be managed) than a step takes
# once the windows are up.
START_TIMEOUT = 30.0
# How long a window may take to be managed before the window manager is nudged (wait_managed).
NUDGE_AFTER = 3

# One tick is a second; a condition that is to hold "from the next tick on" is given this long.
TICK_TIMEOUT = 5.0

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "wmctrl", "import", "xclip")

# The window manager the desktop tests run under, named by the test's environment: openbox (the
# default), mutter (GNOME's, in its X11 mode) or kwin (KDE's kwin_x11).
WINDOW_MANAGER = os.environ.get("RV93_E2E_WM", "openbox")
WM_COMMANDS = {"openbox": "openbox", "mutter": "mutter", "kwin": "kwin_x11"}
WM_PACKAGES = {"openbox": "openbox", "mutter": "mutter", "kwin": "kwin-x11"}

WINDOW_NAMES = ("RV93f1", "RV93fWarnings", "RV93fAlarms")

# A cross build's programs run through the emulator its tests run under (a command prefix such
# as qemu-aarch64); nothing for a native build.
EMULATOR = shlex.split(os.environ.get("RV93_EMULATOR", ""))

# Designed client geometry (left, top, width, height) of the three windows, and of the controls
# the tests look at, in their window's client coordinates.
DESIGN = {
    "RV93f1": (286, 107, 236, 109),
    "RV93fWarnings": (540, 40, 349, 110),
    "RV93fAlarms": (514, 204, 412, 158),
}
MEMO = {
    "RV93fWarnings": (8, 8, 314, 94),
    "RV93fAlarms": (8, 8, 392, 136),
}
# Room kept between a text area whose colours are read and any other window: the shadow a
# compositing window manager draws around a frame (mutter's reaches about 20 pixels).
SHADOW_ROOM = 32
# Kept out of the warnings log's text when its colours are read: its vertical scroll bar and then
# some, whatever the style makes of the bar's width.
WARNINGS_SCROLLBAR_ROOM = 24
BUTTONS = {
    "buAckWarn": (64, 48, 75, 25),
    "buAckAlarm": (64, 72, 75, 25),
}
# Each log's acknowledge button on the monitor.
ACKNOWLEDGE = {"RV93fWarnings": "buAckWarn", "RV93fAlarms": "buAckAlarm"}

RED = (255, 0, 0)
BLUE = (0, 0, 255)
YELLOW = (255, 255, 0)
BLACK = (0, 0, 0)

EVENT_DATE_TIME = r"\d{1,2}/\d{1,2}/\d{2}( \d{1,2}:\d{2}:\d{2})?"
"""Under LC_ALL=C.UTF-8 the short date is month/day/two-digit year and the clock is 24-hour;
the time is left out only at exactly midnight."""

# The program's own locale: fixed, so that the date in an event line has one known shape.
PROGRAM_LOCALE = "C.UTF-8"

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>{focus_new}</focusNew>
    <followMouse>no</followMouse>
  </focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press">
        <action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
  </mouse>
</openbox_config>
"""


class Failure(AssertionError):
    pass


class NotYet(RuntimeError):
    """Something the window manager sets in its own time is not there yet: inside a wait_for
    probe it means "poll again", unlike a Failure."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe() until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Failure:
            raise
        except Exception as error:  # a tool that fails now may answer on the next poll
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(POLL)


def wait_until_passes(what, checks, timeout=TIMEOUT):
    """Polls checks() until it raises no Failure: for a state a window manager reaches over
    several steps (taking over windows, framing them). Fails with the last failure seen."""
    last = []

    def probe():
        try:
            checks()
            return True
        except Failure as failure:
            last[:] = [failure]
            return False

    try:
        wait_for(what, probe, timeout)
    except Failure as failure:
        raise Failure(f"{failure}; last: {last[0] if last else 'nothing'}") from None


class Image:
    """A screenshot: 24-bit RGB rows, read from ImageMagick's PPM output."""

    def __init__(self, data):
        fields = []
        at = 0
        while len(fields) < 4:
            while data[at : at + 1].isspace():
                at += 1
            if data[at : at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end : end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        check(fields[0] == b"P6" and fields[3] == b"255", "screenshot is not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1 : at + 1 + 3 * self.width * self.height]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at : at + 3])

    def colours(self, rect):
        """Count of each colour in rect = (x, y, width, height), in screen coordinates."""
        x, y, w, h = rect
        counts = {}
        for row in range(y, y + h):
            start = 3 * (row * self.width + x)
            line = self.pixels[start : start + 3 * w]
            for i in range(0, len(line), 3):
                colour = (line[i], line[i + 1], line[i + 2])
                counts[colour] = counts.get(colour, 0) + 1
        return counts


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def luminance(colour):
    """WCAG 2 relative luminance of an sRGB colour."""
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """WCAG 2 contrast ratio of two colours, 1 to 21."""
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class AreaColours:
    """What a text area shows: its background (the colour most of it has) and its text."""

    def __init__(self, counts):
        self.counts = counts
        self.background = max(counts, key=counts.get)
        others = {c: n for c, n in counts.items() if c != self.background}
        self.text_pixels = sum(others.values())
        # Antialiased glyphs blend into the background; their cores are the text colour itself.
        self.text = max(others, key=lambda c: distance(c, self.background)) if others else None

    @property
    def uniform(self):
        return self.text_pixels == 0

    def shows(self, background, text):
        return (
            self.background == background
            and self.text is not None
            and distance(self.text, text) <= 48
        )

    def __repr__(self):
        return f"background {self.background}, text {self.text} ({self.text_pixels} pixels)"


class Program:
    """The program under test, started on a desktop; ends with the desktop if still running."""

    def __init__(self, desktop, argv, locale=None, env=None):
        self.desktop = desktop
        self.stderr_path = os.path.join(desktop.tmp, f"program-{len(desktop.programs)}.log")
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            EMULATOR + argv,
            env={**desktop.program_env(locale), **(env or {})},
            stdin=subprocess.DEVNULL,
            stdout=self.stderr,
            stderr=subprocess.STDOUT,
            cwd=desktop.tmp,
        )
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program (pid {self.pid}) did not end within {timeout:g} s")

    def expect_exit(self, expected, timeout=TIMEOUT):
        rc = self.wait_exit(timeout)
        if rc < 0:
            got = f"death by {signal.Signals(-rc).name}"
        else:
            got = f"exit code {rc}"
        check(rc == expected, f"the program ended with {got}, expected exit code {expected}; "
                              f"its output: {self.output()!r}")

    def output(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")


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


class Desktop:
    """Xvfb + a window manager, private to one test. Use as a context manager."""

    def __init__(self, focus_new=True, wm=None, dpi=None, screen="1280x800", monitors=()):
        """dpi, if given, is the desktop's Xft.dpi, set before the window manager starts, and
        the scale the program's windows are expected at (dpi / 96); monitors are RandR
        monitors, (name, geometry) as xrandr --setmonitor takes them, a leading * on the
        primary's name, the first on Xvfb's one output."""
        self.focus_new = focus_new
        self.wm = wm or WINDOW_MANAGER
        self.dpi = dpi
        self.screen_size = screen
        self.monitors = monitors
        # What the program's layouts are multiplied by on this desktop, and where their
        # places count from (the primary monitor's top-left).
        self.scale = dpi / 96 if dpi else 1.0
        self.origin = (0, 0)
        self.wm_name = None
        self.wm_process = None
        self.wm_log = None
        self.server = None
        self.processes = []
        self.programs = []
        self.tmp = None
        self.display = None

    # -- set-up and tear-down -------------------------------------------------------------

    def __enter__(self):
        check(self.wm in WM_COMMANDS, f"unknown window manager {self.wm!r}")
        missing = [tool for tool in TOOLS + (WM_COMMANDS[self.wm],) if shutil.which(tool) is None]
        if missing:
            raise Failure(
                "the end-to-end tests need " + ", ".join(missing) + " on PATH; install the "
                "Debian packages xvfb xdotool wmctrl x11-utils imagemagick xclip "
                + WM_PACKAGES[self.wm])
        self.tmp = tempfile.mkdtemp(prefix="rv93-e2e-")
        try:
            self._start_server()
            self._set_up_screen()
            self._start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for program in self.programs:
            if program.alive():
                log(f"ending the program, pid {program.pid}, still running at tear-down")
            self.end(program.process)
            program.stderr.close()
        # Last started, first ended: the server goes last so that no client loses it mid-way.
        for process in reversed(self.processes):
            self.end(process)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    @staticmethod
    def end(process):
        if process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        kwargs.setdefault("env", self.env())
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def _start_server(self):
        read_end, write_end = os.pipe()
        log_file = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        # -noreset: by default the server starts afresh whenever its last client goes, and a
        # client that connects meanwhile is turned away. Between the probe below and the window
        # manager, or the window manager and the program, that made a start fail ("Failed to
        # open the display") on a busy machine.
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen_size}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        os.close(write_end)
        self.processes.append(server)
        self.server = server
        # The server writes its display number once it accepts clients, and then closes nothing:
        # read up to the line's end.
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        log_file.close()
        check(number.strip().isdigit(),
              "Xvfb did not report a display number: "
              + open(os.path.join(self.tmp, "xvfb.log"), errors="replace").read()[-2000:])
        self.display = ":" + number.decode().strip()
        log(f"Xvfb on {self.display}, pid {server.pid}")
        wait_for("the X server to accept clients",
                 lambda: server.poll() is None and self._display_answers())

    def _set_up_screen(self):
        """What a desktop sets before its programs start: the resolution of its fonts (which
        the server keeps only with -noreset, past its last client) and its monitors."""
        if self.dpi:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.dpi}\n".encode(),
                           env=self.env(), capture_output=True, timeout=TIMEOUT,
                           check=True)
        for name, geometry in self.monitors:
            self.run(["xrandr", "--setmonitor", name, geometry,
                      "screen" if name == self.monitors[0][0] else "none"])
            if name.startswith("*"):
                place = re.search(r"\+(-?\d+)\+(-?\d+)$", geometry)
                self.origin = (int(place.group(1)), int(place.group(2)))
        if self.monitors:
            log("monitors: " + " ".join(self.run(["xrandr", "--listmonitors"]).split()))

    def _start_window_manager(self):
        self.start_window_manager(self.wm)

    def start_window_manager(self, name, replace=False):
        """Starts window manager `name` and waits until it manages the screen: its check window
        is on the root window and answers. With replace, it takes the screen over from the one
        running (ICCCM manager selection), which then ends by itself."""
        previous = self.wm_process if replace else None
        # Each of the three ends its start by giving the keyboard focus to a window of its own,
        # some time after its check window is up: mutter 48 also manages the windows already
        # mapped in between, and the focus it then gives to none is taken from a program that
        # started meanwhile. On a server where nothing has had the focus yet, a window manager
        # is ready once it has given it.
        fresh = self.keyboard_focus() is None
        wm_log_path = os.path.join(self.tmp, f"{name}-{len(self.processes)}.log")
        with open(wm_log_path, "wb") as wm_log:
            wm = self.spawn(self._wm_argv(name, replace), stdout=wm_log, stderr=wm_log,
                            env=self._wm_env(name))

        def ready():
            if wm.poll() is not None:
                raise Failure(f"{name} ended with {wm.returncode}")
            return self._wm_ready(previous) and (not fresh or self.keyboard_focus() is not None)

        try:
            wait_for(f"{name} to manage the screen", ready, timeout=3 * TIMEOUT)
        except Failure as failure:
            raise Failure(f"{failure}; its output: {self._output_of(wm_log_path)!r}") from None
        self.wm_process = wm
        self.wm_name = name
        self.wm_log = wm_log_path
        log(f"{name}, pid {wm.pid}")
        return wm

    def kill_window_manager(self, sig=signal.SIGKILL):
        """Ends the running window manager as a crash would (SIGKILL) or as asked to (SIGTERM)."""
        wm = self.wm_process
        check(wm is not None and wm.poll() is None, "no window manager runs")
        # mutter 44 and later draw the frames in a helper process of their own
        # (mutter-x11-frames) that owns the frame windows: ended alone, mutter would leave the
        # program's windows inside the frames of a helper that outlives it, and the next mutter
        # would take those frames for the clients. The window manager is both; a crash of one
        # is a crash of the whole.
        helpers = self._children(wm.pid)
        wm.send_signal(sig)
        for pid in helpers:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        wm.wait(timeout=TIMEOUT)
        for pid in helpers:
            wait_for(f"the window manager's helper (pid {pid}) to end",
                     lambda p=pid: not self._running(p))
        self.wm_process = None
        log(f"{self.wm_name} (pid {wm.pid}"
            + (f", helpers {', '.join(map(str, helpers))}" if helpers else "")
            + f") ended by {signal.Signals(sig).name}")

    @staticmethod
    def _children(pid):
        """Pids of the processes `pid` started that still run."""
        children = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                children.append(int(entry))
        return children

    @staticmethod
    def _running(pid):
        """True while the process runs, and not once it is a zombie (its parent gone, init
        reaps it)."""
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def kill_server(self, sig=signal.SIGKILL):
        self.server.send_signal(sig)
        self.server.wait(timeout=TIMEOUT)
        log(f"Xvfb (pid {self.server.pid}) ended by {signal.Signals(sig).name}")

    def _wm_argv(self, name, replace):
        if name == "openbox":
            config = os.path.join(self.tmp, "rc.xml")
            with open(config, "w") as f:
                f.write(OPENBOX_RC.format(focus_new="yes" if self.focus_new else "no"))
            argv = ["openbox", "--sm-disable", "--config-file", config]
        elif name == "mutter":
            argv = ["mutter", "--x11", "--sm-disable"]
        elif name == "kwin":
            argv = ["kwin_x11"]
        else:
            raise Failure(f"unknown window manager {name!r}")
        # mutter takes the screen only with --replace, even when no other one runs.
        if replace or name == "mutter":
            argv.append("--replace")
        return argv

    def _wm_env(self, name):
        env = self.env()
        if name == "kwin":
            # kwin_x11 is a Qt program: the platform the tests choose for RV93 must not leak
            # into it, and it needs no session bus to manage windows.
            env["QT_QPA_PLATFORM"] = "xcb"
            env["KWIN_COMPOSE"] = "N"
        return env

    def _supporting_wm_check(self):
        ids = self.window_ids("_NET_SUPPORTING_WM_CHECK")
        return ids[0] if ids else None

    def _wm_ready(self, previous):
        """The replaced window manager gone, and a check window set on the root window and on
        itself. One that crashed leaves its id on the root window, naming a window that is gone
        (or, the X server reusing ids, the new one's)."""
        if previous is not None and previous.poll() is None:
            return False
        window = self._supporting_wm_check()
        if window is None:
            return False
        result = subprocess.run(["xprop", "-id", str(window), "_NET_SUPPORTING_WM_CHECK"],
                                env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT)
        own = re.findall(r"0x[0-9a-fA-F]+", result.stdout.decode(errors="replace"))
        return result.returncode == 0 and bool(own) and int(own[0], 16) == window

    def _display_answers(self):
        result = subprocess.run(["xprop", "-root", "-len", "0", "_NET_SUPPORTING_WM_CHECK"],
                                env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT)
        return result.returncode == 0

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "DESKTOP_STARTUP_ID")}
        if self.display:
            env["DISPLAY"] = self.display
        env["HOME"] = self.tmp
        env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        # Caches are shared by all desktop tests, built once before them (tests/e2e/CMakeLists):
        # a font cache each test built for itself in parallel with the others took so long on
        # a fresh machine that a window came too late.
        env["XDG_CACHE_HOME"] = os.environ.get("RV93_E2E_CACHE") or os.path.join(self.tmp, "cache")
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        return env

    def program_env(self, locale=None):
        """locale, if given, holds every locale variable the program is to see."""
        env = self.env()
        for key in list(env):
            if key.startswith(("LC_", "QT_")) or key in ("LANG", "LANGUAGE", "RESOURCE_NAME"):
                del env[key]
        env.update({"LANG": PROGRAM_LOCALE, "LC_ALL": PROGRAM_LOCALE} if locale is None
                   else locale)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def start(self, argv, locale=None, env=None):
        """env, if given, is added to the program's environment last (a platform theme, say)."""
        program = Program(self, argv, locale, env)
        self.programs.append(program)
        log(f"started {' '.join(argv)}, pid {program.pid}")
        return program

    # -- reading the desktop ---------------------------------------------------------------

    def run(self, argv, timeout=TIMEOUT, check_rc=True):
        result = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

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
        # openbox 3.6 held up while a client maps its windows (in its default configuration,
        # stopped for 0.3 s) leaves the map requests that came meanwhile unhandled until some
        # other event reaches it: the windows stay unmapped and unframed for good, as they were
        # twice on a machine busy with several test roots. A property changed on the root
        # window is such an event; it is sent every few seconds while the window is missing,
        # and said in the log.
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
            # mutter 48 frames a window and sets its extents some time after listing it as
            # managed (mutter 43 did both at once).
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

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT, check=True).stdout
        return Image(data)

    def save_screenshot(self, path, rect):
        x, y, w, h = rect
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        path], env=self.env(), check=True, timeout=TIMEOUT)

    def client_rect(self, window, rect):
        """A rect of a layout, in a window's client coordinates, on the screen: at the
        desktop's scale, rounded inwards."""
        g = self.geometry(window)
        x, y, w, h = rect
        left, top = math.ceil(x * self.scale), math.ceil(y * self.scale)
        right, bottom = math.floor((x + w) * self.scale), math.floor((y + h) * self.scale)
        return (g["x"] + left, g["y"] + top, right - left, bottom - top)

    # -- driving the desktop ---------------------------------------------------------------

    def xdotool(self, *args):
        return self.run(["xdotool", *[str(a) for a in args]])

    def keys(self, *keys):
        """Typed into whatever has the keyboard focus, as an operator would."""
        self.xdotool("key", "--delay", "0", *keys)

    def activate(self, window):
        """Asks the window manager to activate (raise and focus) the window, and asks again each
        second until it is active, as an operator clicks again: a window manager that has just
        taken over the screen settles its own focus first and may drop a request meanwhile
        (mutter 48 ends its start by focusing none). Active is both the hint and the keyboard
        focus: a crashed window manager leaves its last _NET_ACTIVE_WINDOW on the root window,
        true of nothing."""
        self.xdotool("windowactivate", window)
        next_request = time.monotonic() + 1.0

        def active():
            nonlocal next_request
            if self.is_active(window):
                return True
            if time.monotonic() >= next_request:
                next_request = time.monotonic() + 1.0
                self.xdotool("windowactivate", window)
            return False

        try:
            wait_for(f"window {window:#x} to be active", active)
        except Failure as failure:
            raise Failure(f"{failure}; {self.describe_focus()}") from None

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

    @staticmethod
    def _output_of(path):
        """The end of what a window manager wrote to its log."""
        with open(path, errors="replace") as f:
            return f.read()[-2000:]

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

    def click(self, window, rect):
        x, y, w, h = self.client_rect(window, rect)
        self.xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")

    def close_from_keyboard(self, window):
        """Alt+F4, the window manager's close from the keyboard, on the active window."""
        if self.wm_name == "kwin":
            # kwin_x11 takes its shortcuts from KDE's global shortcut service, which is no part
            # of a bare kwin_x11 on a private X server: the window manager's close request is
            # what the key would have made.
            log("kwin: no global shortcut service, so Alt+F4 is sent as the window manager's "
                "close request (wmctrl -c)")
            self.run(["wmctrl", "-i", "-c", hex(window)])
        else:
            self.keys("alt+F4")

    def own_clipboard(self):
        """Puts a text of ours on the clipboard, held by an xclip that stays in the foreground
        until another client takes the clipboard: its ending shows that a copy happened."""
        owner = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"],
                           stdin=subprocess.PIPE)
        owner.stdin.write(b"rv93-e2e-clipboard-sentinel")
        owner.stdin.close()
        wait_for("xclip to own the clipboard",
                 lambda: self.clipboard() == "rv93-e2e-clipboard-sentinel")
        return owner

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None


class Rv93:
    """The three windows of a running RV93 and what they show."""

    def __init__(self, desktop, program):
        self.desktop = desktop
        self.program = program
        self.ids = {}
        for name in WINDOW_NAMES:
            try:
                self.ids[name] = desktop.wait_managed(name)
            except Failure as failure:
                raise Failure(f"{failure}; the program's output so far: "
                              f"{program.output()[-2000:]!r}") from None
        self.monitor = self.ids["RV93f1"]
        self.warnings = self.ids["RV93fWarnings"]
        self.alarms = self.ids["RV93fAlarms"]
        # Where each text area is read depends on the frames around the windows: none is
        # measured before all three are framed.
        for window in self.ids.values():
            desktop.wait_framed(window)
        self.memo_rects = {}
        self._wait_logs_drawn()

    def _wait_logs_drawn(self):
        """The logs open empty, in one colour, the same in both: the colour the tests take for
        the window colour. A compositing window manager shows a window only once it has drawn
        it, and mutter fades it in: for a few tenths of a second both logs are one colour a
        little short of it, (254, 254, 254) for white. So that colour must hold for a while."""
        held = {"colour": None, "since": 0.0, "shots": 0}

        def settled():
            shot = self.desktop.screenshot()
            warnings, alarms = self.area("RV93fWarnings", shot), self.area("RV93fAlarms", shot)
            colour = warnings.background
            if not (warnings.uniform and alarms.uniform and alarms.background == colour):
                colour = None
            if colour != held["colour"]:
                held.update(colour=colour, since=time.monotonic(), shots=0)
            held["shots"] += 1
            return (colour is not None and held["shots"] >= 3
                    and time.monotonic() - held["since"] >= SETTLE_TIME)

        wait_for("both logs to be drawn, empty, in a colour that holds", settled)

    def memo_inside(self, name):
        """The text area without its sunken border (and, for the warnings log, scroll bar), and
        clear of the other windows."""
        if name not in self.memo_rects:
            x, y, w, h = MEMO[name]
            right = 4 + (WARNINGS_SCROLLBAR_ROOM if name == "RV93fWarnings" else 0)
            self.memo_rects[name] = self.clear_of_others(name, self.desktop.client_rect(
                self.ids[name], (x + 4, y + 4, w - 4 - right, h - 8)))
        return self.memo_rects[name]

    def clear_of_others(self, name, rect):
        """The largest part of rect (on the screen, inside window `name`) that no other window
        of the program covers or shades: a compositing window manager (mutter) draws a shadow
        around each frame, and the monitor's falls on the alarms log."""
        x, y, w, h = rect
        for other, window in self.ids.items():
            if other == name:
                continue
            g = self.desktop.geometry(window)
            frame = self.desktop.frame_extents(window)
            left = g["x"] - frame["left"] - SHADOW_ROOM
            top = g["y"] - frame["top"] - SHADOW_ROOM
            right = g["x"] + g["width"] + frame["right"] + SHADOW_ROOM
            bottom = g["y"] + g["height"] + frame["bottom"] + SHADOW_ROOM
            if right <= x or left >= x + w or bottom <= y or top >= y + h:
                continue
            parts = [(max(x, right), y, x + w - max(x, right), h),
                     (x, y, min(x + w, left) - x, h),
                     (x, max(y, bottom), w, y + h - max(y, bottom)),
                     (x, y, w, min(y + h, top) - y)]
            x, y, w, h = max(parts, key=lambda p: max(p[2], 0) * max(p[3], 0))
        check(w > 0 and h > 0, f"{name}'s text area is covered by another window")
        return x, y, w, h

    def area(self, name, shot=None):
        shot = shot or self.desktop.screenshot()
        return AreaColours(shot.colours(self.memo_inside(name)))

    def wait_area(self, name, what, predicate, timeout=TICK_TIMEOUT, during=None, looks=None):
        """Polls screenshots until the text area of log `name` satisfies predicate; `during`,
        if given, is checked on every screenshot on the way (a condition that must hold
        throughout). `looks`, if given, gets the times each screenshot began and ended."""
        seen = []

        def probe():
            began = time.monotonic()
            shot = self.desktop.screenshot()
            if looks is not None:
                looks.append((began, time.monotonic()))
            colours = self.area(name, shot)
            if during:
                during(shot)
            seen.append(repr(colours))
            return colours if predicate(colours) else None

        try:
            return wait_for(f"{name}'s text area to show {what}", probe, timeout)
        except Failure as failure:
            raise Failure(f"{failure}; last seen: {seen[-1] if seen else 'nothing'}") from None

    def wait_phase_change(self, name, timeout=TICK_TIMEOUT, during=None, since=None):
        """Waits for the flashing log `name` to change its background: one tick has passed.
        `since` is a phase already seen: the change is counted from it, not from a screenshot
        taken now, which on a busy machine may come after the very tick awaited."""
        before = (since if since is not None else self.area(name)).background
        return self.wait_area(name, f"a background other than {before}",
                              lambda c: c.background != before, timeout, during)

    def expect_flashing(self, name, what, background, text, plain, raised_after, during=None):
        """Log `name` flashing `what`, raised by a tick after the time `raised_after` (the
        monotonic clock's): from its `plain` background, a first phase of `text` on `background`,
        then at the next tick the two colours swapped. Returns both phases.

        Ticks come a second apart, so a log first seen flashing less than that after it was
        last seen plain shows its first phase. On a machine so busy that a second or more went
        by in between, a tick may have passed unseen and which phase came first cannot be told:
        the test says so and checks only that the two phases take turns."""
        looks = []
        first = self.wait_area(name, f"the {what}", lambda c: c.background != plain,
                               during=during, looks=looks)
        plain_last_seen = max(raised_after, looks[-2][0]) if len(looks) > 1 else raised_after
        unseen = looks[-1][1] - plain_last_seen
        if unseen < ONE_TICK_AT_MOST or first.shows(background, text):
            check(first.shows(background, text),
                  f"the {what}'s first phase is {first}, expected text {text} on {background}")
        else:
            log(f"{what}: {unseen:.2f} s between the last look at the plain log and the first at "
                "the flashing one, time for two ticks; which phase came first cannot be told")
            check(first.shows(text, background),
                  f"the {what} shows {first}, expected text {text} on {background} or the reverse")
            background, text = text, background
        second = self.wait_phase_change(name, during=during, since=first)
        check(second.shows(text, background),
              f"the {what}'s next phase is {second}, expected text {background} on {text}")
        log(f"{what} phases: {first} / {second}")
        return first, second

    def acknowledge(self, name, window_colour):
        """Clicks the acknowledge button of the flashing log `name`, which then shows black text
        on the window colour at once, well within a tick. The log's own phases are the clock:
        the click follows a phase change just seen, so the next tick comes no sooner than
        ONE_TICK_AT_MOST after the last look at the phase before. A look at the log that began
        REPAINT_ROOM after the click and ended before then must find it plain; an
        acknowledgement that waited for the next tick shows the flash there. A machine so busy
        that no look fits in between cannot tell: the test says so and waits for the plain
        colours as long as a step may take."""
        rect = self.memo_inside(name)
        point = self.desktop.client_rect(self.monitor, BUTTONS[ACKNOWLEDGE[name]])
        plain = lambda c: c.shows(window_colour, BLACK)  # noqa: E731

        def look():
            began = time.monotonic()
            colours = AreaColours(self.desktop.screenshot().colours(rect))
            return began, time.monotonic(), colours

        began, _, before = look()
        started = began
        check(not plain(before), f"{name} is not flashing before its acknowledgement: {before}")
        while True:
            next_began, ended, seen = look()
            if seen.background != before.background:
                break
            began = next_began
            check(ended - started < TICK_TIMEOUT, f"{name} stopped flashing before its "
                                                  f"acknowledgement: {seen}")
        next_tick = began + ONE_TICK_AT_MOST
        x, y, w, h = point
        self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")
        clicked = time.monotonic()
        looks = []
        while True:
            look_began, look_ended, colours = look()
            if look_ended >= next_tick:
                break
            looks.append((look_began, colours))
            if plain(colours):
                log(f"{name} acknowledged: {colours}, seen {look_ended - clicked:.2f} s after "
                    f"the click, {next_tick - look_ended:.2f} s before the next tick at the "
                    "soonest")
                return colours
        telling = [c for b, c in looks if b >= clicked + REPAINT_ROOM]
        check(not telling, f"{name} still shows {telling[-1] if telling else None} "
                           f"{REPAINT_ROOM} s and more after the click, before the next tick: the "
                           "acknowledgement waits for a tick")
        log(f"{name}: no look between {REPAINT_ROOM} s after the click and the next tick on this "
            "busy machine; whether the acknowledgement came within the tick cannot be told")
        colours = self.wait_area(name, "black text on the window colour", plain, timeout=TIMEOUT)
        log(f"{name} acknowledged: {colours}")
        return colours

    def lines(self, name):
        """The text of log `name`, line by line, as the operator copies it out: select all,
        copy, and read the clipboard. An empty log has nothing to copy; ask the screen."""
        desktop = self.desktop
        desktop.activate(self.ids[name])
        deadline = time.monotonic() + TIMEOUT
        while True:
            owner = desktop.own_clipboard()
            desktop.keys("ctrl+a", "ctrl+c")
            # Our xclip ends as soon as the program takes the clipboard over. An append between
            # the two keys drops the selection and nothing is copied; then try again.
            try:
                wait_for(f"{name} to take the clipboard", lambda: owner.poll() is not None, 1.5)
                break
            except Failure:
                desktop.end(owner)
                check(time.monotonic() < deadline, f"{name} copied nothing to the clipboard")
        text = desktop.clipboard()
        check(text is not None, f"the clipboard copied from {name} cannot be read")
        # Leave the text unselected: a selection would colour the area in highlight colours.
        desktop.keys("ctrl+End")
        lines = text.replace("\r\n", "\n").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def activate_monitor(self):
        self.desktop.activate(self.monitor)

    def click_button(self, button):
        self.desktop.click(self.monitor, BUTTONS[button])


def frame_place(desktop, window):
    """Where the window manager put the window's frame: its client's place less the frame."""
    g = desktop.geometry(window)
    frame = desktop.frame_extents(window)
    return g["x"] - frame["left"], g["y"] - frame["top"]


def check_places(app, title_bars=None):
    """Every window at its designed place (left and top place the frame, counted from the
    primary monitor) and size (that of the client area), at the desktop's scale within a pixel.
    title_bars, if given, are the frames' top extents the window manager chose for the windows'
    sizes: one that grew its title bar since, and kept the frame's size, took that from the
    client area's height."""
    desktop = app.desktop
    seen = []
    slack = 0 if desktop.scale == 1 else 1
    for name, design in DESIGN.items():
        left, top, width, height = (v * desktop.scale for v in design)
        left, top = left + desktop.origin[0], top + desktop.origin[1]
        window = app.ids[name]
        g = desktop.geometry(window)
        frame = desktop.frame_extents(window)
        taken = max(frame["top"] - title_bars[name], 0) if title_bars else 0
        check(abs(g["width"] - width) <= slack and -slack - taken <= g["height"] - height <= slack,
              f"{name}: client area {g['width']}x{g['height']}, expected {width:g}x{height:g}")
        place = g["x"] - frame["left"], g["y"] - frame["top"]
        check(abs(place[0] - left) <= slack and abs(place[1] - top) <= slack,
              f"{name}: frame at {place[0]},{place[1]} (client at {g['x']},{g['y']}, frame "
              f"extents {frame}), expected the frame at {left:g},{top:g}")
        seen.append(f"{name} frame at {place[0]},{place[1]}, client {g['width']}x{g['height']} "
                    f"at {g['x']},{g['y']}, frame extents {frame}")
    log("at their places: " + "; ".join(seen))


def check_task_bar_hints(app):
    """A task-bar entry for the monitor only."""
    for name in WINDOW_NAMES:
        state = app.desktop.wm_state(app.ids[name])
        skips = name != "RV93f1"
        check(("_NET_WM_STATE_SKIP_TASKBAR" in state) == skips,
              f"{name} has _NET_WM_STATE {sorted(state)}, expected it "
              f"{'with' if skips else 'without'} _NET_WM_STATE_SKIP_TASKBAR")


def allowed_actions(desktop, window):
    return set(re.findall(r"_NET_WM_ACTION_[A-Z_]+",
                          desktop.xprop(window, "_NET_WM_ALLOWED_ACTIONS")))


def raise_warning(app, clock="RV93fAlarms"):
    """35 steps up from the left end, typed into the monitor. Up to 30 no tick can raise
    anything, wherever it falls; the last five go right after a tick (seen on the flashing log
    `clock`), so that the next one reads exactly 35. Returns the time before those five: the
    warning comes with the first tick after it."""
    app.activate_monitor()
    app.desktop.keys("Home", *["Right"] * 30)
    app.wait_phase_change(clock)
    typed = time.monotonic()
    app.desktop.keys(*["Right"] * 5)
    return typed


def event_line(kind, number, position):
    return re.compile(rf"^{number}: {kind} seen at {EVENT_DATE_TIME} "
                      rf"Scrollbar Position: {position}$")


def expect_lines(app, name, patterns):
    lines = app.lines(name)
    check(len(lines) == len(patterns),
          f"{name} holds {len(lines)} line(s), expected {len(patterns)}: {lines!r}")
    for line, pattern in zip(lines, patterns):
        check(pattern.match(line), f"{name}: line {line!r} does not match {pattern.pattern}")
    return lines


def _terminated(signum, _frame):
    # CTest's timeout and Ctrl+C end the script; the desktops' tear-down still runs.
    raise SystemExit(f"ended by signal {signum}")


def run_tests(tests):
    """Runs each (name, function) in order; exits non-zero if any failed."""
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGINT, _terminated)
    failed = []
    for name, function in tests:
        log(f"--- {name}")
        try:
            function()
            log(f"PASS {name}")
        except Exception:
            traceback.print_exc(file=sys.stdout)
            log(f"FAIL {name}")
            failed.append(name)
    if failed:
        log("failed: " + ", ".join(failed))
        sys.exit(1)

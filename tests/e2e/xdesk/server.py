"""A private X desktop: its own Xvfb, on a display number the server picks itself, and its own
window manager, with the programs started on it; ended, by pid, with everything it started.
Where GNOME's mutter has no X11 mode, its desktop is mutter's own Wayland session instead, and
the X server the Xwayland that mutter starts, as on a GNOME desktop of today."""

import os
import re
import shutil
import signal
import subprocess
import tempfile

from .design import PROGRAM_LOCALE
from .driving import Driving
from .program import Program
from .screen import ScreenReading
from .waiting import TIMEOUT, Failure, check, log, wait_for
from .window_manager import (WINDOW_MANAGER, WM_COMMANDS, WM_PACKAGES, WindowManagerControl,
                             mutter_manages_x11)
from .windows import WindowQueries

# The bindings mutter's display configuration is set with (python3-gi) are the system Python's.
SYSTEM_PYTHON = "/usr/bin/python3"
ARRANGE_MONITORS = """
import ast, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(method, args=None):
    return bus.call_sync("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                         "org.gnome.Mutter.DisplayConfig", method, args, None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()
serial, monitors, _, _ = call("GetCurrentState")
# Each monitor is named by its connector, the first of its identifying fields.
mode = {identity[0]: [m[0] for m in modes if m[6].get("is-current")][0]
        for identity, modes, _ in monitors}
layout = [(x, y, 1.0, 0, primary, [(connector, mode[connector], {})])
          for connector, x, y, primary in ast.literal_eval(sys.argv[1])]
# 1: for this session alone.
call("ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, layout, {})))
"""

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "wmctrl", "import", "xclip")

# The screen of the X server the desktop runs on: from 1 on, the server has as many screens
# before it, and every client is sent to it by DISPLAY's ".screen" part, so that whatever a
# client sends to "the" root window without asking which one reaches no window manager.
SCREEN = int(os.environ.get("RV93_E2E_SCREEN", "0"))


class Desktop(WindowManagerControl, WindowQueries, ScreenReading, Driving):
    """Xvfb + a window manager, private to one test. Use as a context manager.

    What it says of the windows, the screen and the window manager, and how it is driven, come
    from the classes it mixes in (windows.py, screen.py, window_manager.py, driving.py)."""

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
        self.xauthority = None
        # mutter's Wayland session: mutter, the session bus it runs on, and its log.
        self.session = self.wm == "mutter" and not mutter_manages_x11()
        self.session_process = None
        self.session_bus_process = None
        self.session_bus = None
        self.session_log = None

    def __enter__(self):
        check(self.wm in WM_COMMANDS, f"unknown window manager {self.wm!r}")
        tools = TOOLS + (WM_COMMANDS[self.wm],)
        if self.session:
            tools = tuple(t for t in tools if t != "Xvfb") + ("Xwayland", "dbus-daemon")
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            raise Failure(
                "the end-to-end tests need " + ", ".join(missing) + " on PATH; install the "
                "Debian packages xvfb xdotool wmctrl x11-utils imagemagick xclip dbus-daemon "
                + WM_PACKAGES[self.wm])
        self.tmp = tempfile.mkdtemp(prefix="rv93-e2e-")
        try:
            if self.session:
                self._start_session()
            else:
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
        # What mutter and its bus started (Xwayland, the command in the session, services the
        # bus started for a program) is not among the processes, and may outlive them: each
        # daemon leads a process group of its own, which goes whole.
        for daemon in (self.session_process, self.session_bus_process):
            if daemon is not None:
                self.end_group(daemon)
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

    @staticmethod
    def end_group(leader, sig=signal.SIGKILL):
        """Ends the process group that `leader`, started with a session of its own, leads:
        while any of the group lives, its id is no other process's."""
        try:
            os.killpg(leader.pid, sig)
        except ProcessLookupError:
            pass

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
        # -noreset: by default the server starts afresh whenever its last client goes and turns
        # away a client that connects meanwhile: the window manager after the probe below, or
        # the program after the window manager.
        screens = [arg for n in range(SCREEN + 1)
                   for arg in ("-screen", str(n), f"{self.screen_size}x24")]
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), *screens, "-nolisten", "tcp", "-noreset"],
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
        self.display = ":" + number.decode().strip() + (f".{SCREEN}" if SCREEN else "")
        log(f"Xvfb on {self.display}, pid {server.pid}")
        wait_for("the X server to accept clients",
                 lambda: server.poll() is None and self._display_answers())

    def _start_session(self):
        """mutter as GNOME runs it from 49 on: a headless Wayland compositor with a monitor the
        size of the screen, on a session bus of its own, with Xwayland. mutter picks the X
        display's number and writes its authority file itself; a command it runs in the
        session reports both, and then waits as long as the session lasts."""
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, start_new_session=True)
        self.session_bus_process = bus
        self.session_bus = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        check(self.session_bus, "the session bus gave no address")
        report = os.path.join(self.tmp, "session-display")
        reporter = ('printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" >"$0.part" && mv "$0.part" "$0"'
                    ' && exec sleep infinity')
        monitors = [m[1] for m in self.monitors] or [self.screen_size]
        argv = ["mutter", "--wayland", "--headless"]
        for geometry in monitors:
            argv += ["--virtual-monitor", re.match(r"\d+", geometry).group(0) + "x"
                     + re.search(r"x(\d+)", geometry).group(1)]
        argv += ["--", "sh", "-c", reporter, report]
        self.session_log = os.path.join(self.tmp, "mutter-session.log")
        with open(self.session_log, "wb") as out:
            self.session_process = self.spawn(argv, stdout=out, stderr=out, env=self.env(),
                                              start_new_session=True)
        self.server = self.session_process

        def reported():
            if self.session_process.poll() is not None:
                raise Failure(f"mutter ended with {self.session_process.returncode}; its "
                              f"output: {self._output_of(self.session_log)!r}")
            return os.path.exists(report)

        wait_for("mutter's session to start its Xwayland", reported, timeout=3 * TIMEOUT)
        with open(report) as f:
            display, xauthority = (f.read().splitlines() + ["", ""])[:2]
        check(display.startswith(":"), f"mutter's session has no X display: {display!r}")
        self.display, self.xauthority = display, xauthority or None
        log(f"mutter's Wayland session, pid {self.session_process.pid}, its Xwayland on "
            f"{self.display}")
        wait_for("the X server to accept clients", self._display_answers)

    def _arrange_session_monitors(self):
        """The session's virtual monitors (one for each of the desktop's, in order) placed and
        the primary chosen as the operator does it in GNOME's settings: through mutter's
        display configuration on the session bus (for the session alone, not stored)."""
        layout = []
        for index, (name, geometry) in enumerate(self.monitors):
            place = re.search(r"\+(-?\d+)\+(-?\d+)$", geometry)
            layout.append((f"Meta-{index}", int(place.group(1)), int(place.group(2)),
                           name.startswith("*")))
        subprocess.run([SYSTEM_PYTHON, "-c", ARRANGE_MONITORS, repr(layout)], env=self.env(),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT, check=True)

        def arranged():
            listed = self.run(["xrandr", "--listmonitors"])
            return all(re.search(r"\+" + (r"\*" if primary else "") + connector
                                 + rf" \S+\+{x}\+{y}\s", listed)
                       for connector, x, y, primary in layout)

        wait_for("mutter to arrange the monitors", arranged)

    def session_processes(self):
        """The pids of everything the session's mutter started that still runs (Xwayland, its
        frames helper, the waiting command), children before their own children."""
        return self.descendants(self.session_process.pid)

    def descendants(self, pid):
        found, parents = [], [pid]
        while parents:
            children = self._children(parents.pop(0))
            found += children
            parents += children
        return found

    def end_session(self, sig=signal.SIGTERM):
        """Ends mutter's session as its compositor's crash (SIGKILL) or end would: mutter, and
        with it its Xwayland and what else it started (its process group)."""
        helpers = self.session_processes()
        self.end_group(self.session_process, sig)
        self.session_process.wait(timeout=TIMEOUT)
        for pid in helpers:
            wait_for(f"the session's process {pid} to end", lambda p=pid: not self._running(p))
        self.wm_process = None
        log(f"mutter's session (pid {self.session_process.pid}, and "
            f"{', '.join(map(str, helpers)) or 'nothing else'}) ended by "
            f"{signal.Signals(sig).name}")

    def _set_up_screen(self):
        """What a desktop sets before its programs start: the resolution of its fonts (which
        the server keeps only with -noreset, past its last client) and its monitors."""
        if self.dpi:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.dpi}\n".encode(),
                           env=self.env(), capture_output=True, timeout=TIMEOUT,
                           check=True)
        if self.session and self.monitors:
            self._arrange_session_monitors()
        for name, geometry in () if self.session else self.monitors:
            self.run(["xrandr", "--setmonitor", name, geometry,
                      "screen" if name == self.monitors[0][0] else "none"])
        for name, geometry in self.monitors:
            if name.startswith("*"):
                place = re.search(r"\+(-?\d+)\+(-?\d+)$", geometry)
                self.origin = (int(place.group(1)), int(place.group(2)))
        if self.monitors:
            log("monitors: " + " ".join(self.run(["xrandr", "--listmonitors"]).split()))

    def _start_window_manager(self):
        self.start_window_manager(self.wm)

    def kill_server(self, sig=signal.SIGKILL):
        if self.session:
            # mutter's Xwayland, which mutter does not start again: the session carries on
            # without X11.
            xwayland = [pid for pid in self.session_processes()
                        if self._command(pid) == "Xwayland"]
            check(xwayland, "mutter's session runs no Xwayland")
            os.kill(xwayland[0], sig)
            wait_for(f"Xwayland (pid {xwayland[0]}) to end",
                     lambda: not self._running(xwayland[0]))
            log(f"Xwayland (pid {xwayland[0]}) ended by {signal.Signals(sig).name}")
            return
        self.server.send_signal(sig)
        self.server.wait(timeout=TIMEOUT)
        log(f"Xvfb (pid {self.server.pid}) ended by {signal.Signals(sig).name}")

    @staticmethod
    def _command(pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                return f.read().strip()
        except OSError:
            return None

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
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        if self.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        env["HOME"] = self.tmp
        env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        # One cache for all desktop tests, filled once before them (tests/e2e/CMakeLists.txt):
        # where the system's font cache is out of date, a test's own costs seconds, longer than
        # a window may take to appear.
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

    def run(self, argv, timeout=TIMEOUT, check_rc=True):
        result = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

"""The window managers the desktops run: openbox, mutter in its X11 mode or kwin_x11, started,
replaced and ended as a session would; where mutter has no X11 mode, mutter's Wayland session
(server.py starts it), whose Xwayland the programs run on."""

import functools
import os
import re
import signal
import subprocess

from .waiting import TIMEOUT, Failure, check, log, wait_for

# The window manager the desktop tests run under, named by the test's environment: openbox (the
# default), mutter (GNOME's, in its X11 mode) or kwin (KDE's kwin_x11).
WINDOW_MANAGER = os.environ.get("RV93_E2E_WM", "openbox")
WM_COMMANDS = {"openbox": "openbox", "mutter": "mutter", "kwin": "kwin_x11"}
WM_PACKAGES = {"openbox": "openbox", "mutter": "mutter xwayland", "kwin": "kwin-x11"}


@functools.lru_cache(maxsize=None)
def mutter_manages_x11():
    """Whether mutter can be an X11 window manager (--x11, up to mutter 48). From 49 on GNOME
    runs only as a Wayland session, and a program like this one runs on its Xwayland."""
    result = subprocess.run(["mutter", "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=TIMEOUT)
    return b"--x11" in result.stdout


def wayland_session():
    """Whether the tests' desktop is mutter's Wayland session (Desktop.session)."""
    return WINDOW_MANAGER == "mutter" and not mutter_manages_x11()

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


class WindowManagerControl:
    """Mixed into Desktop, whose tmp, env(), spawn() and window queries it uses."""

    def start_window_manager(self, name, replace=False):
        """Starts window manager `name` and waits until it manages the screen: its check window
        is on the root window and answers. With replace, it takes the screen over from the one
        running (ICCCM manager selection), which then ends by itself. In mutter's Wayland
        session, mutter, which started the X server, is its window manager already."""
        if self.session:
            check(name == "mutter" and not replace and self.wm_process is None,
                  f"a Wayland session's window manager is its compositor: no {name} can "
                  f"{'replace' if replace else 'start beside'} it")
            wait_for("mutter to manage its Xwayland's screen", lambda: self._session_ready())
            self.wm_process = self.session_process
            self.wm_name = name
            self.wm_log = self.session_log
            return self.wm_process
        previous = self.wm_process if replace else None
        # Each of the three ends its start by giving the keyboard focus to a window of its own,
        # some time after its check window is up, and so takes it from a program started in
        # between. On a server where nothing has had the focus yet, a window manager is ready
        # once it has given it.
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
        if self.session:
            # The compositor is the display server too: the session and its Xwayland end with it.
            self.end_session(sig)
            return
        # mutter draws its frames in a helper process (mutter-x11-frames) that owns the frame
        # windows and would outlive mutter, leaving frames that the next window manager takes
        # for clients: the window manager is both processes, and a crash ends both.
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

    def _session_ready(self):
        if self.session_process.poll() is not None:
            raise Failure(f"mutter ended with {self.session_process.returncode}; its output: "
                          f"{self._output_of(self.session_log)!r}")
        # No X window of mutter's own takes the focus here: the Wayland side has it.
        return self._wm_ready(None)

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

    @staticmethod
    def _output_of(path):
        """The end of what a window manager wrote to its log."""
        with open(path, errors="replace") as f:
            return f.read()[-2000:]

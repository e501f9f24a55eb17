"""The program with a real screen reader, Orca, on a private desktop: a warning and an alarm
raised from the keyboard with the focus on the monitor are spoken, and so are their
acknowledgements; on the accessibility bus the program is one application, under Qt's gtk3
platform theme, whose three windows are frames named by their captions; and the session leaves
nothing on the program's standard error.

Orca writes each utterance to its debug log as a SPEECH OUTPUT line before any speech server
would get it, so no speech server runs: an address that leads nowhere makes Orca give up on it
at once instead of trying to start one, and braille, which could wait the same way, is off.
The test waits on lines of that log, each for a bounded time, never on a guess.

usage: test_screen_reader.py PATH-TO-RV93 THEME      (THEME: gtk3, or none where Qt has no such
                                                      platform theme)
       test_screen_reader.py --bus PID               (prints what the accessibility bus shows of
                                                      process PID, as JSON; used by the test)
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys

import xdesk
from xdesk import check, log

# Orca reads its settings and then starts up its event listeners, which on a busy machine takes
# seconds.
ORCA_TIMEOUT = 60.0
# From a key (or a tick) to Orca's words about it.
SPEECH_TIMEOUT = 20.0

ORCA_CUSTOMIZATIONS = """import orca.debug
import orca.settings

orca.settings.enableBraille = False
# The debug log is read while Orca writes it: each line as it is written, not a buffer at a time.
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
"""

PACKAGES = "orca at-spi2-core python3-pyatspi dbus-daemon dconf-service dconf-gsettings-backend"

# The bindings the bus is read with (python3-gi, gir1.2-atspi-2.0) are the system Python's.
SYSTEM_PYTHON = "/usr/bin/python3"

# AT-SPI's politeness of an announcement (Orca logs it as the event's first detail).
POLITE, ASSERTIVE = 1, 2


def bus_view(pid):
    """What the accessibility bus shows of process `pid`: each application it registered, its
    windows and their controls (role, name, description)."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def node(accessible, depth):
        entry = {"role": accessible.get_role().value_nick, "name": accessible.get_name() or "",
                 "description": accessible.get_description() or ""}
        if depth:
            entry["children"] = [node(accessible.get_child_at_index(i), depth - 1)
                                 for i in range(accessible.get_child_count())]
        return entry

    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            apps.append(dict(node(app, 3), toolkit=app.get_toolkit_name() or "",
                             version=app.get_toolkit_version() or ""))
        except Exception:  # an application that left the bus meanwhile
            continue
    return apps


class Orca:
    """Orca on a desktop's session, with its log read line by line."""

    def __init__(self, desktop, env):
        prefs = os.path.join(desktop.tmp, "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write(ORCA_CUSTOMIZATIONS)
        self.log_path = os.path.join(desktop.tmp, "orca-debug.log")
        self.output_path = os.path.join(desktop.tmp, "orca-output.log")
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen(
                ["orca", f"--debug-file={self.log_path}", "-u", prefs],
                env={**env, "SPEECHD_ADDRESS": "unix_socket:/nonexistent",
                     "PATH": self.own_session_only(desktop.tmp) + os.pathsep + env["PATH"]},
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        log(f"orca, pid {self.process.pid}")
        self.read_up_to = 0

    @staticmethod
    def own_session_only(folder):
        """A folder for the front of Orca's PATH, so that Orca sees no Orca but itself. It looks
        for others with `pgrep -u UID -x orca`, all over the machine: it refuses to start beside
        one of another desktop (a test running in parallel, a user's own), and --replace would
        kill them all by that name. This desktop runs one Orca."""
        tools = os.path.join(folder, "orca-tools")
        os.makedirs(tools)
        pgrep = os.path.join(tools, "pgrep")
        with open(pgrep, "w") as f:
            f.write("#!/bin/sh\n# No other Orca on this desktop.\nexit 1\n")
        os.chmod(pgrep, 0o755)
        return tools

    def lines(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def spoken(self):
        """Every utterance so far, in order."""
        said = []
        for line in self.lines():
            match = re.search(r"SPEECH OUTPUT: '(.*?)' ?(\{.*\})?$", line)
            if match:
                said.append(match.group(1))
        return said

    def wait_said(self, what, pattern, timeout=SPEECH_TIMEOUT):
        """Waits for an utterance after the last one awaited that matches `pattern`; returns it."""
        def probe():
            check(self.process.poll() is None,
                  f"Orca ended ({self.process.returncode}) while waiting for {what}: "
                  f"{self.tail()}")
            said = self.spoken()
            for index in range(self.read_up_to, len(said)):
                if re.search(pattern, said[index]):
                    self.read_up_to = index + 1
                    return said[index]
            return None

        try:
            utterance = xdesk.wait_for(what, probe, timeout)
        except xdesk.Failure as failure:
            raise xdesk.Failure(f"{failure}; Orca said {self.spoken()[-12:]}") from None
        log(f"Orca said {utterance!r}")
        return utterance

    def events(self, kind):
        """Orca's record of each event of `kind` it received (its log's event-manager lines)."""
        return [line for line in self.lines() if f"EVENT MANAGER: {kind} for" in line]

    def tail(self):
        with open(self.output_path, errors="replace") as f:
            output = f.read()[-1500:]
        return f"its output: {output!r}; its log ends {self.lines()[-5:]!r}"

    def end(self):
        # Orca may ignore SIGTERM while it waits on the bus.
        if self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)


class SessionDesktop(xdesk.Desktop):
    """A desktop with a private session bus and the accessibility bus on it, as a desktop
    session with a screen reader has them."""

    def __enter__(self):
        super().__enter__()
        try:
            self.bus_address = None
            bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                             stdout=subprocess.PIPE)
            self.buses = [bus]
            self.bus_address = bus.stdout.readline().decode().strip()
            bus.stdout.close()
            check(self.bus_address, "the session bus gave no address")
            log(f"session bus, pid {bus.pid}")
            # What a desktop's settings say when the operator turned the screen reader on: Qt
            # asks the accessibility bus's launcher, which reads this setting.
            subprocess.run([SYSTEM_PYTHON, "-c",
                            "from gi.repository import Gio\n"
                            "s = Gio.Settings.new('org.gnome.desktop.a11y.applications')\n"
                            "s.set_boolean('screen-reader-enabled', True)\n"
                            "Gio.Settings.sync()\n"],
                           env=self.env(), stdin=subprocess.DEVNULL, check=True,
                           timeout=xdesk.TIMEOUT)
            launcher = self.spawn([self.launcher_path(), "--launch-immediately"])
            self.buses.append(launcher)
            log(f"at-spi-bus-launcher, pid {launcher.pid}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        # The buses' own helpers (the accessibility bus, its registry, dconf) are children of
        # the daemons started here: ended with them, by pid.
        helpers, parents = [], [process.pid for process in getattr(self, "buses", [])]
        while parents:
            children = self._children(parents.pop())
            helpers += children
            parents += children
        result = super().__exit__(*exc)
        for pid in helpers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return result

    @staticmethod
    def launcher_path():
        for path in ("/usr/libexec/at-spi-bus-launcher",
                     "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
            if os.access(path, os.X_OK):
                return path
        raise xdesk.Failure(f"no at-spi-bus-launcher: install the Debian packages {PACKAGES}")

    def env(self):
        env = super().env()
        if getattr(self, "bus_address", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env


def window_said(name):
    """What Orca says of a window that becomes active: its name, and nothing else but the word
    for its role ("RV93f1 frame." up to Orca 50, "RV93f1" from 51)."""
    return rf"^{re.escape(name)}(?: frame)?\.?$"


def control_said(name, role, value):
    """What Orca says of a control that takes the focus: its name, then its role, which may
    carry its orientation ("horizontal scroll bar", Orca 51), then its value (Orca 51 adds it
    as a percentage of the range)."""
    return rf"^{re.escape(name)},? (?:\w+ )*?{role}\b.*?(?<![\w.]){re.escape(value)}(?!\w|\.\d)"


def qt_announces(version):
    """Qt from 6.8 on sends announcements, which Orca logs as object:announcement with their
    politeness; before, the program shows a notification instead, which has none."""
    return tuple(int(n) for n in re.findall(r"\d+", version)[:2]) >= (6, 8)


def main(program_path, theme):
    missing = [tool for tool in ("orca", "dbus-daemon") if shutil.which(tool) is None]
    check(not missing, f"missing {', '.join(missing)}: install the Debian packages {PACKAGES}")
    with SessionDesktop() as desktop:
        orca = Orca(desktop, desktop.env())
        try:
            orca.wait_said("Orca to start", r"^Screen reader on", ORCA_TIMEOUT)
            env = {"QT_QPA_PLATFORMTHEME": theme} if theme != "none" else {}
            program = desktop.start([program_path], env=env)
            app = xdesk.Rv93(desktop, program)
            desktop.wait_active(app.monitor, "the monitor to be the active window")
            start = [orca.wait_said("the monitor's title", window_said("RV93f1")),
                     orca.wait_said("the scroll bar with the focus, at 0",
                                    control_said("Monitored value", "scroll bar", "0")),
                     orca.wait_said("the scroll bar's description", r"above 60 an alarm")]

            # The bus as a screen reader sees it.
            view = json.loads(subprocess.run(
                [SYSTEM_PYTHON, __file__, "--bus", str(program.pid)], env=desktop.env(),
                stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True,
                timeout=xdesk.TIMEOUT * 3).stdout)
            log(f"on the bus: {json.dumps(view)}")
            check(len(view) == 1, f"the program is on the accessibility bus {len(view)} times "
                                  f"(once expected): {[a['toolkit'] for a in view]}")
            windows = {w["name"]: w for w in view[0]["children"]}
            check(sorted(windows) == sorted(xdesk.WINDOW_NAMES),
                  f"the windows on the bus are {sorted(windows)}")
            for name, window in windows.items():
                check(window["role"] == "frame", f"{name} is a {window['role']}, not a frame")
            controls = {c["name"]: c for c in windows["RV93f1"]["children"]}
            # AT-SPI 2.56 calls a push button a button.
            for name, roles in (("Monitored value", {"scroll-bar"}),
                                ("buAckWarn: acknowledge warnings", {"push-button", "button"}),
                                ("buAckAlarm: acknowledge alarms", {"push-button", "button"})):
                check(name in controls and controls[name]["role"] in roles,
                      f"no {' or '.join(sorted(roles))} {name!r} on the monitor: {controls}")
            for name, window in windows.items():
                for control in window["children"]:
                    check(0 < len(control["description"]) <= 40,
                          f"{name}'s {control['name']!r} has the description "
                          f"{control['description']!r}: none, or too long to hear at every focus")

            # From the keyboard, with the focus on the monitor's scroll bar: End raises an alarm
            # at the next tick; a value stepped to 40 from 0 passes above 30 and raises one
            # warning, whichever key the tick falls on.
            desktop.keys("End")
            alarm = orca.wait_said("the alarm", r"1: Alarm seen at .* Scrollbar Position: 100")
            desktop.keys("Home", *["Right"] * 40)
            warning = orca.wait_said("the warning",
                                     r"1: Warning seen at .* Scrollbar Position: (3[1-9]|40)\b")
            desktop.keys("Tab")
            orca.wait_said("the focus on buAckWarn", r"^buAckWarn: acknowledge warnings")
            desktop.keys("space")
            warnings_acknowledged = orca.wait_said("the warnings' acknowledgement",
                                                   r"Warnings acknowledged")
            desktop.keys("Tab")
            orca.wait_said("the focus on buAckAlarm", r"^buAckAlarm: acknowledge alarms")
            desktop.keys("space")
            alarms_acknowledged = orca.wait_said("the alarms' acknowledgement",
                                                 r"Alarms acknowledged")
            for what, said in (("start", start), ("alarm", alarm), ("warning", warning),
                               ("warnings acknowledged", warnings_acknowledged),
                               ("alarms acknowledged", alarms_acknowledged)):
                log(f"spoken for the {what}: {said!r}")

            announcements = orca.events("object:announcement")
            if qt_announces(view[0]["version"]):
                def politeness(text):
                    for line in announcements:
                        match = re.search(r"\((\d+), \d+, (.*)\)$", line)
                        if match and text in match.group(2):
                            return int(match.group(1))
                    return None
                for text, expected in (("Alarm seen at", ASSERTIVE), ("Warning seen at", POLITE),
                                       ("Warnings acknowledged", POLITE),
                                       ("Alarms acknowledged", POLITE)):
                    check(politeness(text) == expected,
                          f"{text!r} was announced with politeness {politeness(text)}, "
                          f"expected {expected}: {announcements}")

            # Closing the monitor ends the program; what it wrote is checked whole. Not from the
            # keyboard: Qt 6.4 holds each key until the screen reader has seen it, and a key
            # still held when the program ends is never freed (a leak the sanitizers report).
            # The last key was delivered: its click was spoken.
            desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
            program.expect_exit(0)
            output = program.output()
            check(output == "", f"the program wrote during the screen reader's session: {output!r}")
        finally:
            orca.end()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--bus":
        print(json.dumps(bus_view(int(sys.argv[2]))))
        sys.exit(0)
    try:
        main(sys.argv[1], sys.argv[2])
    except xdesk.Failure as failure:
        log(f"FAIL: {failure}")
        sys.exit(1)
    log("PASS")

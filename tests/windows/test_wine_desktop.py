"""The Windows build on a desktop, under Wine, on its own Xvfb with openbox: the program as a
Windows user gets it (the zip unpacked into an empty folder, no path settings), seen and driven
from outside as an operator does; and a start-up failure's message box.

Wine maps each Windows top-level window to an X window: owned windows get WM_TRANSIENT_FOR and
_NET_WM_STATE_SKIP_TASKBAR, so the one window without that state is the one with a task-bar
entry. Windows' own z-order and owners are checked from inside (tst_winapp); the X stacking
that openbox keeps is what the operator sees here.

usage: test_wine_desktop.py ZIP STARTUP-FIXTURE.exe WINDOW-PLACES.exe TEST-WINEPATH LAUNCH.exe
                           UIA-CLIENT.exe
(WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES come from the environment)
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import test_looks  # noqa: E402
import xdesk  # noqa: E402
from xdesk import RED, check, log, wait_for  # noqa: E402

ZIP, FIXTURE, PLACES, TEST_WINEPATH, LAUNCH, UIA_CLIENT = sys.argv[1:7]
ZIP, FIXTURE, PLACES = os.path.abspath(ZIP), os.path.abspath(FIXTURE), os.path.abspath(PLACES)
LAUNCH, UIA_CLIENT = os.path.abspath(LAUNCH), os.path.abspath(UIA_CLIENT)
PREFIX = os.environ["WINEPREFIX"]


def event_line(kind, number, position):
    """Dates in Wine's en-US short format: month/day/four-digit year."""
    return re.compile(rf"^{number}: {kind} seen at \d{{1,2}}/\d{{1,2}}/\d{{4}}"
                      rf"( \d{{1,2}}:\d{{2}}:\d{{2}})? Scrollbar Position: {position}$")


def wine_env(desktop, winepath=None):
    env = desktop.program_env()
    env.pop("WINEPATH", None)
    if winepath:
        env["WINEPATH"] = winepath
    return env


def quiet_prefix():
    """Waits for the prefix's wineserver to end: Wine's helper processes of a previous test hold
    that test's display, which is gone, and a program started among them may hang."""
    subprocess.run(["wineserver", "-w"], check=False, timeout=60)


def start(desktop, argv, winepath=None):
    # As xdesk.Desktop.start, with Wine's own environment: Wine drops QT_* variables anyway.
    program = xdesk.Program(desktop, argv, launcher=["wine"], base_env=wine_env(desktop, winepath))
    desktop.programs.append(program)
    log(f"started wine {' '.join(argv)}, pid {program.pid}")
    return program


def windows_places(desktop):
    """Windows' own rectangles of the three windows, as rv93_window_places reads them in the
    prefix: name -> ((left, top, right, bottom) of the window, (left, top, width, height) of
    its client area), in screen coordinates."""
    result = subprocess.run(["wine", PLACES, *xdesk.WINDOW_NAMES],
                            env=wine_env(desktop, TEST_WINEPATH), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120, check=True)
    places = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        fields = line.split()
        if len(fields) == 11 and fields[1] == "window" and fields[6] == "client":
            places[fields[0]] = (tuple(map(int, fields[2:6])), tuple(map(int, fields[7:11])))
    return places


def unpack_zip():
    """The zip into an empty folder of the prefix; returns the program's Windows path."""
    folder = os.path.join(PREFIX, "drive_c", "unpacked")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(folder)
    check(os.path.isfile(os.path.join(folder, "RV93", "RV93.exe")), "no RV93\\RV93.exe in the zip")
    return r"C:\unpacked\RV93\RV93.exe"


def program_from_the_zip():
    exe = unpack_zip()
    quiet_prefix()
    with xdesk.Desktop() as desktop:
        program = start(desktop, [exe])
        # Wine itself comes up first, which on a busy machine takes a while.
        desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
        app = xdesk.Rv93(desktop, program)
        entry = desktop.wait_managed("RV93")

        # One entry: the application window, titled with the file name; the three windows
        # belong to it and have none.
        check("_NET_WM_STATE_SKIP_TASKBAR" not in desktop.wm_state(entry),
              "the application window is kept out of the task bar")
        for name in xdesk.WINDOW_NAMES:
            window = app.ids[name]
            check("_NET_WM_STATE_SKIP_TASKBAR" in desktop.wm_state(window),
                  f"{name} has a task-bar entry of its own")
            owner = desktop.xprop(window, "WM_TRANSIENT_FOR")
            check(f"{entry:#x}" in owner, f"{name} does not belong to the application window: "
                                          f"{owner.strip()}")
        titles = sorted(desktop.managed_windows())
        check(titles == sorted(["RV93", *xdesk.WINDOW_NAMES]), f"managed windows: {titles}")
        # openbox lists its clients in the order they were mapped: the entry came after the
        # logs, with the monitor, and not while only the logs were on screen.
        order = desktop.client_list()
        expected = [app.warnings, app.alarms, entry, app.monitor]
        check(order == expected, f"mapped in the order {[desktop.window_name(w) for w in order]}")

        # Client sizes and places exactly. Inside, Windows' own rectangles: the frame's top at
        # the designed top, the client area at the designed left (Qt counts Windows' sizing
        # border, which nobody sees here, as invisible, as on Windows 10) and below Windows'
        # title bar and border. Outside, Wine puts the X window of each client area just where
        # Windows has it, and openbox frames it there with a title bar of its own: the frame on
        # the screen is lower than the designed place by the difference of the two title bars
        # (openbox's is 20 px here: Wine 8's 23 px make 3 px, Wine 10's 30 px make 10 px).
        inside = windows_places(desktop)
        for name, (left, top, width, height) in xdesk.DESIGN.items():
            window = app.ids[name]
            g = desktop.geometry(window)
            frame = desktop.frame_extents(window)
            check((g["width"], g["height"]) == (width, height),
                  f"{name}: client {g['width']}x{g['height']}, expected {width}x{height}")
            check(name in inside, f"{name}: no rectangles from inside: {inside}")
            (w_left, w_top, _, _), (c_left, c_top, c_width, c_height) = inside[name]
            check(w_top == top and c_left == left and (c_width, c_height) == (width, height),
                  f"{name}: Windows has the frame at {w_left},{w_top} and the client area at "
                  f"{c_left},{c_top}, {c_width}x{c_height}; designed: the frame at {left},{top} "
                  f"and the client area {width}x{height}")
            check((g["x"], g["y"]) == (c_left, c_top),
                  f"{name}: the client area at {g['x']},{g['y']} on the screen, at "
                  f"{c_left},{c_top} for Windows")
            log(f"{name}: Windows' frame at {w_left},{w_top} with {c_top - w_top} px of title bar "
                f"and border, the client area at {c_left},{c_top}; openbox's frame at "
                f"{g['x'] - frame['left']},{g['y'] - frame['top']} with {frame['top']} px")

        # The monitor in front and active; End moves the scroll bar, which has the focus.
        desktop.wait_active(app.monitor, "the monitor to be the active window")
        stacking = desktop.stacking()
        check(stacking.index(app.monitor) > stacking.index(app.alarms)
              and stacking.index(app.monitor) > stacking.index(app.warnings),
              f"the monitor is not above the logs: {stacking}")
        window_colour = app.area("RV93fAlarms").background
        typed = time.monotonic()
        desktop.keys("End")
        app.expect_flashing("RV93fAlarms", "first alarm", RED, window_colour,
                            plain=window_colour, raised_after=typed)
        app.acknowledge("RV93fAlarms", window_colour)
        alarms = xdesk.expect_lines(app, "RV93fAlarms", [event_line("Alarm", 1, 100)])
        log(f"alarms log: {alarms}")

        # Minimising the monitor minimises the application to its entry, the logs with it;
        # activating the entry brings them all back, the monitor in front.
        app.activate_monitor()
        desktop.xdotool("windowminimize", app.monitor)
        wait_for("the application to be minimised", lambda: desktop.iconic(entry))
        for name in xdesk.WINDOW_NAMES:
            wait_for(f"{name} to be hidden", lambda w=app.ids[name]: not desktop.on_screen(w))
        desktop.run(["wmctrl", "-i", "-a", hex(entry)])
        for name in xdesk.WINDOW_NAMES:
            wait_for(f"{name} to be back", lambda w=app.ids[name]: desktop.viewable(w))
        if wine_major() < 10:
            desktop.wait_active(app.monitor, "the monitor to be the active window again")
        else:
            # Wine 10 maps a window it shows only once the window has drawn itself, and openbox
            # then gives a restored log the focus after the monitor has taken it (seen in CI
            # after most restores, Qt 6.4 and 6.8 alike). Windows never activates a window shown
            # without activation: what this shows is Wine's, and the monitor's activation after
            # a restore is checked under Wine 8.
            log(f"after the restore under Wine {wine_major()}: {desktop.describe_focus()}")
        check(not desktop.iconic(entry), "the application stayed minimised")

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


# The user's regional settings, which Wine reads from the registry when a process starts.
INTERNATIONAL = r"HKEY_CURRENT_USER\Control Panel\International"
# The system colours, which a program reads at its start.
COLOURS = r"HKEY_CURRENT_USER\Control Panel\Colors"
# Two users whose short time format says the opposite of the long one about the hour's leading
# zero and the separator. The line writes seconds: the long format is the one that counts.
REGIONAL_SETTINGS = [
    ("short h:mm, long HH.mm.ss",
     {"sShortDate": "dd.MM.yyyy", "sDate": ".", "sShortTime": "h:mm", "sTimeFormat": "HH.mm.ss",
      "iTLZero": "1", "sTime": "."},
     r"\d{2}\.\d{2}\.\d{4} 0[1-9]\.\d{2}\.\d{2}"),
    ("short HH.mm, long H:mm:ss",
     {"sShortDate": "yyyy-MM-dd", "sDate": "-", "sShortTime": "HH.mm", "sTimeFormat": "H:mm:ss",
      "iTLZero": "0", "sTime": ":"},
     r"\d{4}-\d{2}-\d{2} [1-9]:\d{2}:\d{2}"),
]


def early_morning_zone():
    """A fixed time zone (POSIX TZ, which Wine follows) in which it is now five in the morning
    or thereabouts: an hour of one digit, so that a leading zero shows or does not."""
    offset = (5 - time.gmtime().tm_hour) % 24
    if offset > 14:
        offset -= 24
    return f"RVT{-offset:+d}"


def regional_settings_at_start(what, values, date_time):
    exe = unpack_zip()
    quiet_prefix()
    with registry_values(INTERNATIONAL, values), xdesk.Desktop() as desktop:
        # The time zone reaches Wine through the environment the desktop hands on.
        zone = os.environ.get("TZ")
        try:
            os.environ["TZ"] = early_morning_zone()
            log(f"{what}, TZ={os.environ['TZ']}")
            program = start(desktop, [exe])
            desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
            app = xdesk.Rv93(desktop, program)
            window_colour = app.area("RV93fAlarms").background
            app.activate_monitor()
            desktop.keys("End")
            app.wait_area("RV93fAlarms", "the alarm", lambda c: c.background != window_colour)
            pattern = re.compile(rf"^1: Alarm seen at {date_time} Scrollbar Position: 100$")
            lines = xdesk.expect_lines(app, "RV93fAlarms", [pattern])
            log(f"{what}: {lines[0]}")
            desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
            program.expect_exit(0)
        finally:
            if zone is None:
                os.environ.pop("TZ", None)
            else:
                os.environ["TZ"] = zone


def reg(*args):
    subprocess.run(["wine", "reg", *args], stdin=subprocess.DEVNULL, capture_output=True,
                   timeout=120, check=True)


@contextlib.contextmanager
def registry_values(key, values):
    """Sets string or (given as int) DWORD values (name: value) of one key of the prefix's
    registry for the block, then puts the key back exactly as it was. Wine's programs read the
    user's settings there when they start. Each Wine command costs seconds on a busy machine, so
    the values go in, and the old key comes back, as .reg files."""
    folder = tempfile.mkdtemp(prefix="rv93-reg-")
    saved, settings = os.path.join(folder, "saved.reg"), os.path.join(folder, "settings.reg")
    try:
        reg("export", key, saved, "/y")
        with open(settings, "w", newline="\r\n") as out:
            out.write(f"Windows Registry Editor Version 5.00\n\n[{key}]\n")
            out.writelines(f'"{name}"=dword:{value:08x}\n' if isinstance(value, int)
                           else f'"{name}"="{value}"\n' for name, value in values.items())
        reg("import", settings)
        quiet_prefix()
        yield
    finally:
        if os.path.exists(saved):
            reg("delete", key, "/f")
            reg("import", saved)
            quiet_prefix()
        shutil.rmtree(folder, ignore_errors=True)


def high_contrast():
    """A high-contrast scheme (window black, window text white) set before the start: the
    acknowledged line is white on black, not black on black."""
    exe = unpack_zip()
    quiet_prefix()
    with registry_values(COLOURS, {"Window": "0 0 0", "WindowText": "255 255 255"}), \
            xdesk.Desktop() as desktop:
        program = start(desktop, [exe])
        desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
        app = xdesk.Rv93(desktop, program)
        desktop.wait_active(app.monitor, "the monitor to be the active window")
        window_colour = app.area("RV93fAlarms").background
        check(window_colour == (0, 0, 0), f"the logs show {window_colour}, not the scheme's "
                                          "black window colour")
        typed = time.monotonic()
        desktop.keys("End")
        app.expect_flashing("RV93fAlarms", "alarm", RED, window_colour,
                            plain=window_colour, raised_after=typed)
        app.click_button("buAckAlarm")
        plain = app.wait_area("RV93fAlarms", "text readable on black",
                              lambda c: c.background == window_colour and c.text is not None
                              and xdesk.contrast(c.text, c.background) >= 4.5,
                              timeout=xdesk.TIMEOUT)
        log(f"high contrast, acknowledged: {plain}, contrast "
            f"{xdesk.contrast(plain.text, plain.background):.1f}:1")
        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


def entry_of_a_launched_start(program, command_line, expected):
    """The program from the zip started by a launcher with CreateProcessW(program, command_line),
    "{exe}" in either standing for the unpacked RV93.exe: the task-bar entry reads `expected`,
    whatever the command line's first word says."""
    exe = unpack_zip()
    program = program.replace("{exe}", exe)
    command_line = command_line.replace("{exe}", exe)
    quiet_prefix()
    with xdesk.Desktop() as desktop:
        launched = start(desktop, [LAUNCH, program, command_line], winepath=TEST_WINEPATH)
        desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
        app = xdesk.Rv93(desktop, launched)

        # The entry is the one managed window that is none of the three.
        def entries():
            return [n for n in desktop.managed_windows() if n not in xdesk.WINDOW_NAMES] or None

        found = wait_for("the application window to be managed", entries)
        check(len(found) == 1, f"besides the three windows openbox manages {found}")
        log(f"started as CreateProcessW({program!r}, {command_line!r}): the entry reads "
            f"{found[0]!r}")
        check(found[0] == expected, f"the entry reads {found[0]!r}, expected {expected!r}")
        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        launched.expect_exit(0)


# The desktop's resolution, which Windows' display settings write and a program reads at its
# start: 192 is 200 %.
DESKTOP = r"HKEY_CURRENT_USER\Control Panel\Desktop"


def wine_major():
    found = re.search(r"wine-(\d+)", subprocess.run(["wine", "--version"], capture_output=True,
                                                   text=True, timeout=60).stdout)
    return int(found.group(1)) if found else 0


def scaled_desktop():
    """A prefix at 200 %: the three windows twice as far from the top-left, and twice their
    designed size, as Windows shows a program that is not DPI-aware. Wine 8 makes every process
    DPI-aware, so there Qt scales the program itself and Windows' rectangles are the screen's
    pixels. Wine 10 stretches the program, as Windows does, and Windows' rectangles are the
    program's own 96-dpi ones; but it makes each client area larger than the program asked for
    (236 x 109 became 238 x 136): there the client areas are checked to hold their layouts."""
    exact_sizes = wine_major() < 10
    exe = unpack_zip()
    quiet_prefix()
    with registry_values(DESKTOP, {"LogPixels": 192}), xdesk.Desktop(screen="2560x1600") as desktop:
        program = start(desktop, [exe])
        desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
        desktop.scale = 2.0
        app = xdesk.Rv93(desktop, program)
        inside = windows_places(desktop)
        for name, design in xdesk.DESIGN.items():
            left, top, width, height = (2 * v for v in design)
            g = desktop.geometry(app.ids[name])
            check(name in inside, f"{name}: no rectangles from inside: {inside}")
            (w_left, w_top, _, _), (c_left, c_top, c_width, c_height) = inside[name]
            # How many of the screen's pixels one of Windows' pixels takes in this prefix.
            seen = round(g["width"] / c_width)
            check(abs(g["width"] - c_width * seen) <= 1 and abs(g["height"] - c_height * seen) <= 1,
                  f"{name}: client {g['width']}x{g['height']} on the screen, {c_width}x"
                  f"{c_height} for Windows, not {seen} times that")
            if exact_sizes:
                check(abs(g["width"] - width) <= 1 and abs(g["height"] - height) <= 1,
                      f"{name}: client {g['width']}x{g['height']} on the screen, expected "
                      f"{width}x{height}")
            else:
                check(g["width"] >= width and g["height"] >= height,
                      f"{name}: client {g['width']}x{g['height']} on the screen, smaller than "
                      f"its layout at 200 %, {width}x{height}")
            check(abs(g["x"] - left) <= 1, f"{name}: the client area's left at {g['x']} on the "
                                           f"screen, expected {left}")
            check(abs(w_top * seen - top) <= 1,
                  f"{name}: Windows has the frame's top at {w_top} in its {seen}x pixels, "
                  f"expected {top} on the screen")
            log(f"{name}: on the screen the client area at {g['x']},{g['y']}, "
                f"{g['width']}x{g['height']}; Windows has the frame at {w_left},{w_top} and the "
                f"client area at {c_left},{c_top}, {c_width}x{c_height}")
        shot = desktop.screenshot()
        for button, rect in xdesk.BUTTONS.items():
            found = test_looks.caption(shot, desktop.client_rect(app.monitor, rect))
            log(f"{button}: {found['margin_left']} px clear of the frame on the left, "
                f"{found['margin_right']} px on the right")
            check(min(found["margin_left"], found["margin_right"]) >= 2,
                  f"{button}'s caption is clipped or touches its frame: {found}")
        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


# UI Automation's NotificationProcessing values (UIAutomationCore.h), by name.
PROCESSING = {0: "ImportantAll", 1: "ImportantMostRecent", 2: "All", 3: "MostRecent",
              4: "CurrentThenMostRecent"}
# What Wine 10's stub of UiaRaiseNotificationEvent writes for each call under
# WINEDEBUG=fixme+uiautomation: the provider, kind, processing, text and activity id.
RAISED = re.compile(r'fixme:uiautomation:UiaRaiseNotificationEvent \((\w+), (-?\w+), (-?\w+), '
                    r'L"((?:[^"\\]|\\.)*)", ')
# What a client must read of the controls: (window, control type, name) of each that an
# operator uses or hears, as UI Automation gives them.
CONTROLS = [
    ("RV93f1", "ScrollBar", "Monitored value"),
    ("RV93f1", "Button", "buAckWarn: acknowledge warnings"),
    ("RV93f1", "Button", "buAckAlarm: acknowledge alarms"),
    ("RV93fWarnings", "Edit", "Warnings log"),
    ("RV93fAlarms", "Edit", "Alarms log"),
]


def notifications(program):
    """(processing name, text) of each UI Automation notification the program raised so far."""
    return [(PROCESSING.get(int(m.group(3), 0), m.group(3)), m.group(4))
            for m in RAISED.finditer(program.output())]


def heard_on_windows():
    """A screen reader's UI Automation client on the three windows, as on Windows: it reads the
    controls' names and types and listens; each new alarm line reaches it as an important
    notification, a warning line and each acknowledgement as ordinary ones, each with its text.
    Wine 10's UiaRaiseNotificationEvent is a stub that writes its arguments to Wine's debug
    output, which is the oracle here (Wine 8 has no such function)."""
    exe = unpack_zip()
    quiet_prefix()
    with xdesk.Desktop() as desktop:
        env = wine_env(desktop)
        env["WINEDEBUG"] = "fixme+uiautomation"
        program = xdesk.Program(desktop, [exe], launcher=["wine"], base_env=env)
        desktop.programs.append(program)
        desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
        app = xdesk.Rv93(desktop, program)
        desktop.wait_active(app.monitor, "the monitor to be the active window")

        report, stop = os.path.join(desktop.tmp, "uia.txt"), os.path.join(desktop.tmp, "uia.stop")
        client = start(desktop, [UIA_CLIENT, "Z:" + report.replace("/", "\\"),
                                 "Z:" + stop.replace("/", "\\"), *xdesk.WINDOW_NAMES],
                       winepath=TEST_WINEPATH)

        def read_report():
            with contextlib.suppress(FileNotFoundError), open(report, encoding="utf-8") as f:
                return f.read().splitlines()
            return []

        wait_for("the client to listen", lambda: "listening" in read_report() or
                 (not client.alive() and read_report() + ["ended"]), timeout=6 * xdesk.TIMEOUT)
        lines = read_report()
        check("listening" in lines, f"the client did not get to listen: {lines}")
        for line in lines:
            log(f"client: {line}")
        seen = {tuple(line.split(" ", 3)[1:]) for line in lines if line.startswith("control ")}
        for name in xdesk.WINDOW_NAMES:
            check(f"window {name} Window {name}" in lines, f"{name} is not a window named "
                                                           f"{name} for the client: {lines}")
        for control in CONTROLS:
            check(control in seen, f"the client reads no {control[1]} named {control[2]!r} "
                                   f"in {control[0]}")
        check(notifications(program) == [], f"notifications before any event: "
                                             f"{notifications(program)}")

        expected = []

        def heard(processing, pattern, what):
            expected.append((processing, pattern))

            def all_heard():
                got = notifications(program)
                if len(got) < len(expected):
                    return None
                return got

            got = wait_for(f"the notification of {what}", all_heard, timeout=2 * xdesk.TIMEOUT)
            check(len(got) == len(expected), f"after {what}: notifications {got}")
            for (processing, text), (want, pattern) in zip(got, expected):
                check(processing in want and pattern.match(text),
                      f"after {what}: notification {processing} {text!r}, expected "
                      f"{'/'.join(want)} matching {pattern.pattern}")
            log(f"{what}: {got[-1][0]} {got[-1][1]!r}")

        app.activate_monitor()
        desktop.keys("End")
        heard({"ImportantAll", "ImportantMostRecent"}, event_line("Alarm", 1, 100), "an alarm")
        # The flashing alarms log is the clock that places the warning's last steps.
        xdesk.raise_warning(app)
        heard({"All", "MostRecent", "CurrentThenMostRecent"}, event_line("Warning", 1, 35),
              "a warning")
        app.click_button("buAckAlarm")
        heard({"All", "MostRecent", "CurrentThenMostRecent"}, re.compile("^Alarms acknowledged$"),
              "acknowledging the alarms")
        app.click_button("buAckWarn")
        heard({"All", "MostRecent", "CurrentThenMostRecent"},
              re.compile("^Warnings acknowledged$"), "acknowledging the warnings")

        open(stop, "w").close()
        client.expect_exit(0)
        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


def windows_version(version):
    """The Windows version the prefix reports (winecfg's names: win10, win11), which Qt's style
    plugin reads at the start to choose windowsvista or windows11."""
    subprocess.run(["wine", "winecfg", "/v", version], stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=120, check=True)
    quiet_prefix()


def looks_on_windows(version, colours):
    """The style Qt picks on a Windows version, with or without a high-contrast scheme: both
    captions whole inside their 75 x 25 buttons, End moving the scroll bar to its end, the alarm
    flashing red and the window colour, and the acknowledged line black on the window colour or,
    in high contrast, readable on it. RV93_SHOTS, if set, is a folder for pictures of the
    monitor and the flashing and acknowledged alarms log."""
    exe = unpack_zip()
    quiet_prefix()
    shots = os.environ.get("RV93_SHOTS")
    name = f"{version}{'-contrast' if colours else ''}"
    try:
        windows_version(version)
        with registry_values(COLOURS, colours) if colours else contextlib.nullcontext(), \
                xdesk.Desktop() as desktop:
            program = start(desktop, [exe])
            desktop.wait_managed("RV93f1", timeout=6 * xdesk.TIMEOUT)
            app = xdesk.Rv93(desktop, program)
            desktop.wait_active(app.monitor, "the monitor to be the active window")
            shot = desktop.screenshot()
            for button, rect in xdesk.BUTTONS.items():
                found = test_looks.caption(shot, desktop.client_rect(app.monitor, rect))
                log(f"{name}: {button} {rect[2]}x{rect[3]}: the caption {found['margin_left']} px "
                    f"clear of the frame on the left, {found['margin_right']} px on the right")
                check(min(found["margin_left"], found["margin_right"]) >= 2,
                      f"{name}: {button}'s caption is clipped or touches its frame: {found}")
            window_colour = app.area("RV93fAlarms").background
            typed = time.monotonic()
            desktop.keys("End")
            app.expect_flashing("RV93fAlarms", f"{name}: alarm", RED, window_colour,
                                plain=window_colour, raised_after=typed)
            if shots:
                os.makedirs(shots, exist_ok=True)
                for title in ("RV93f1", "RV93fAlarms"):
                    g = desktop.geometry(app.ids[title])
                    desktop.save_screenshot(os.path.join(shots, f"{name}-{title}-flashing.png"),
                                            (g["x"], g["y"], g["width"], g["height"]))
            app.click_button("buAckAlarm")
            plain = app.wait_area("RV93fAlarms", f"{name}: the acknowledged line readable",
                                  lambda c: c.background == window_colour and c.text is not None
                                  and xdesk.contrast(c.text, c.background) >= 4.5,
                                  timeout=xdesk.TIMEOUT)
            log(f"{name}: acknowledged {plain}, contrast "
                f"{xdesk.contrast(plain.text, plain.background):.1f}:1")
            xdesk.expect_lines(app, "RV93fAlarms", [event_line("Alarm", 1, 100)])
            if shots:
                g = desktop.geometry(app.ids["RV93fAlarms"])
                desktop.save_screenshot(os.path.join(shots, f"{name}-RV93fAlarms-acknowledged.png"),
                                        (g["x"], g["y"], g["width"], g["height"]))
            desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
            program.expect_exit(0)
    finally:
        windows_version("win10")


def missing_layout():
    quiet_prefix()
    with xdesk.Desktop() as desktop:
        program = start(desktop, [FIXTURE, "missing-layout"], winepath=TEST_WINEPATH)
        title = os.path.splitext(os.path.basename(FIXTURE))[0]
        box = desktop.wait_managed(title, timeout=6 * xdesk.TIMEOUT)
        wait_for("the message box to be viewable", lambda: desktop.viewable(box))
        written = program.output()
        check("TNoLayoutForm has no layout description" in written,
              f"the output does not name the failure: {written!r}")
        check(program.alive(), "the process ended before the message box was dismissed")
        desktop.activate(box)
        desktop.keys("Return")
        wait_for("the message box to go", lambda: not desktop.on_screen(box))
        program.expect_exit(217)


if __name__ == "__main__":
    if wine_major() < 10:
        log("the UI Automation client's test is left out: this Wine has no "
            "UiaRaiseNotificationEvent, whose debug output is its oracle; and Windows 11's "
            "style: this Wine cannot report Windows 11")
    xdesk.run_tests([("the program from the zip", program_from_the_zip),
                     ("a high-contrast scheme", high_contrast),
                     ("a desktop at 200 %", scaled_desktop),
                     ("a missing layout", missing_layout),
                     *([("heard by a UI Automation client", heard_on_windows)]
                       if wine_major() >= 10 else []),
                     ("started by a launcher with another first word",
                      lambda: entry_of_a_launched_start("{exe}", "operator-console", "RV93")),
                     # Wine gives the module's name as the file has it; Windows may keep the
                     # spelling the start used. Either way it is not the first word.
                     ("started by another spelling of the name",
                      lambda: entry_of_a_launched_start(r"C:\unpacked\RV93\rv93.EXE", "console",
                                                        "RV93")),
                     *[(f"the regional settings read at the start: {case[0]}",
                        lambda case=case: regional_settings_at_start(*case))
                       for case in REGIONAL_SETTINGS],
                     # Last: they change the Windows version the prefix reports.
                     *[(f"the style on {version}{', high contrast' if colours else ''}",
                        lambda version=version, colours=colours: looks_on_windows(version,
                                                                                  colours))
                       for version in ("win10", "win11")[:2 if wine_major() >= 10 else 1]
                       for colours in ({}, {"Window": "0 0 0", "WindowText": "255 255 255"})]])

"""Start-up on a real desktop: which window comes when and where, who is in front, who has the
keyboard, what the task bar is told, and that both logs open empty.

Under openbox, run under two of its focus policies: with "focus new windows" the window manager alone would
put the last-mapped window in front, so only the run where openbox leaves focus alone shows
that the monitor is brought forward and activated by the program itself.

usage: test_startup.py PATH-TO-RV93
"""

import os
import subprocess
import sys

import xdesk
from xdesk import check, log, wait_for

PROGRAM = sys.argv[1]

# The sizes of the icon drawn at build time, next to the program in its build folder.
ICON_SIZES = (256, 128, 64, 48, 32, 16)
ICONS = os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "icons")


def window_icons(desktop, window):
    """The images of the window's _NET_WM_ICON, in their order: (width, height, pixels as ARGB
    values)."""
    text = desktop.xprop(window, "-len", "2000000", "-notype", "-f", "_NET_WM_ICON", "32c",
                         "_NET_WM_ICON")
    values = [int(v) for v in text.partition("=")[2].replace(",", " ").split()]
    images, at = [], 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        images.append((width, height, values[at + 2:at + 2 + width * height]))
        at += 2 + width * height
    return images


def png_argb(path):
    """The PNG's pixels as ARGB values, read with ImageMagick."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    return [raw[i + 3] << 24 | raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2]
            for i in range(0, len(raw), 4)]


def check_window_icons(desktop, windows):
    """Each window carries the six sizes once, the same pixels as the PNGs of the build: the
    task bars, the window manager and Alt+Tab each take the size they draw. Once written, the
    icon is written whole (one request), so the first reading that holds one is the icon."""
    expected = {size: png_argb(os.path.join(ICONS, f"rv93-{size}.png")) for size in ICON_SIZES}
    for name, window in windows:
        # Written once the window has drawn its first picture: it may come a moment after.
        images = wait_for(f"the {name}'s window icon", lambda w=window: window_icons(desktop, w))
        sizes = [(width, height) for width, height, _ in images]
        check(sorted(sizes) == sorted((s, s) for s in ICON_SIZES),
              f"the {name}'s _NET_WM_ICON holds the sizes {sizes}, expected each of "
              f"{ICON_SIZES} once")
        for width, height, pixels in images:
            if width == height and width in expected:
                check(pixels == expected[width],
                      f"the {name}'s {width} px icon is not the build's rv93-{width}.png")
        log(f"the {name}'s window icon: {', '.join(f'{w}x{h}' for w, h in sizes)}")


FOCUS_POLICIES = [
    ("openbox focuses new windows", True),
    ("openbox leaves focus to the program", False),
]


def startup(focus_new):
    with xdesk.Desktop(focus_new=focus_new) as desktop:
        watcher = xdesk.ClientListWatcher(desktop)
        program = desktop.start([PROGRAM])
        app = xdesk.Rv93(desktop, program)
        wait_for("the monitor to be viewable", lambda: desktop.viewable(app.monitor))
        warnings, alarms, monitor = app.warnings, app.alarms, app.monitor

        # Map order. openbox appends each window it starts managing to _NET_CLIENT_LIST, so the
        # list is the order of mapping; the recorded history adds when each one came.
        final = desktop.client_list()
        check(final == [warnings, alarms, monitor],
              f"_NET_CLIENT_LIST is {[hex(w) for w in final]}, expected warnings "
              f"{warnings:#x}, alarms {alarms:#x}, monitor {monitor:#x} in this order")
        first_seen = []
        for state in watcher.history:
            first_seen += [w for w in state if w not in first_seen]
        check(first_seen == [warnings, alarms, monitor],
              f"windows appeared in the order {[hex(w) for w in first_seen]}")
        check(all(monitor not in state or state.index(monitor) == 2 for state in watcher.history),
              f"the monitor was listed before both logs: {watcher.history}")
        log(f"client list history: {[[hex(w) for w in s] for s in watcher.history]}")
        # The logs ask not to be focused when they are mapped (a user time of 0): a window
        # manager that focuses each new window would otherwise give the focus to a log, and may
        # then refuse the monitor's own request for it.
        for window, name in ((warnings, "warnings log"), (alarms, "alarms log")):
            user_time = desktop.user_time(window)
            check(user_time == 0, f"the {name} has _NET_WM_USER_TIME {user_time}, not 0")
        check(desktop.user_time(monitor) != 0, "the monitor asks not to be focused")

        # In front and active. Where openbox leaves focus alone, only the program's own
        # request can have made it so.
        desktop.wait_active(monitor, "the monitor to be the active window")
        stacking = desktop.stacking()
        check(stacking and stacking[-1] == monitor,
              f"top of _NET_CLIENT_LIST_STACKING is {stacking[-1]:#x}, not the monitor "
              f"{monitor:#x}: {[hex(w) for w in stacking]}")

        # Sizes are those of the client area; left and top place the frame, so the client sits
        # inside it by exactly the frame extents openbox reports.
        for name, (left, top, width, height) in xdesk.DESIGN.items():
            window = app.ids[name]
            g = desktop.geometry(window)
            frame = desktop.frame_extents(window)
            log(f"{name}: client {g['width']}x{g['height']} at {g['x']},{g['y']}, "
                f"frame extents {frame}")
            check((g["width"], g["height"]) == (width, height),
                  f"{name}: client area {g['width']}x{g['height']}, expected {width}x{height}")
            check((g["x"] - frame["left"], g["y"] - frame["top"]) == (left, top),
                  f"{name}: frame at {g['x'] - frame['left']},{g['y'] - frame['top']} "
                  f"(client at {g['x']},{g['y']}), expected the frame at {left},{top}")

        # The task bar: an entry for the monitor only. A state the client writes after mapping
        # would show in xprop too, but openbox would not know it; openbox rewrites
        # _NET_WM_STATE from what it knows whenever it changes a state, so the check is made
        # once more across such a change (above, and back).
        for window, name, skips in ((warnings, "warnings log", True),
                                    (alarms, "alarms log", True),
                                    (monitor, "monitor", False)):
            for change, above in (("add", True), ("remove", False), (None, False)):
                state = desktop.wm_state(window)
                check(("_NET_WM_STATE_SKIP_TASKBAR" in state) == skips,
                      f"the {name} has _NET_WM_STATE {sorted(state)}, expected it "
                      f"{'with' if skips else 'without'} _NET_WM_STATE_SKIP_TASKBAR")
                if change:
                    desktop.run(["wmctrl", "-i", "-r", hex(window), "-b", f"{change},above"])
                    wait_for(f"openbox to {change} the {name}'s above state", lambda w=window, a=above:
                             ("_NET_WM_STATE_ABOVE" in desktop.wm_state(w)) == a)
        wm_class = desktop.wm_class(monitor)
        expected_class = [os.path.basename(PROGRAM)] * 2
        check(wm_class == expected_class,
              f"WM_CLASS of the monitor is {wm_class}, expected {expected_class}")
        check_window_icons(desktop, (("warnings log", warnings), ("alarms log", alarms),
                                     ("monitor", monitor)))
        # The one task-bar entry is the application's: its icon name is the program's name.
        icon_name = desktop.xprop(monitor, "_NET_WM_ICON_NAME")
        check(f'= "{os.path.basename(PROGRAM)}"' in icon_name,
              f"the monitor's icon name is {icon_name.strip()!r}, expected the program's name")

        # Both logs empty: each text area inside its one-pixel border is one colour, the same in
        # both, and it is the text-field colour, not one of the flash colours.
        shot = desktop.screenshot()
        window_colour = None
        for name in ("RV93fWarnings", "RV93fAlarms"):
            area = app.area(name, shot)
            check(area.uniform, f"{name} is not empty at start: {area}")
            window_colour = window_colour or area.background
            check(area.background == window_colour,
                  f"{name} has background {area.background}, the other log {window_colour}")
        check(window_colour not in (xdesk.RED, xdesk.BLUE, xdesk.YELLOW),
              f"the logs open in a flash colour {window_colour}")

        # Scroll bars: a vertical one on the warnings log only, a horizontal one nowhere.
        def inside(name):
            x, y, w, h = desktop.client_rect(app.ids[name], xdesk.MEMO[name])
            return app.clear_of_others(name, (x + 1, y + 1, w - 2, h - 2))

        x, y, w, h = inside("RV93fAlarms")
        alarms_inside = shot.colours((x, y, w, h))
        check(list(alarms_inside) == [window_colour],
              f"the alarms log shows more than its text field (a scroll bar?): "
              f"{sorted(alarms_inside.items(), key=lambda c: -c[1])[:5]}")
        x, y, w, h = inside("RV93fWarnings")
        bar = shot.colours((x + w - 8, y, 1, h))
        check(bar.get(window_colour, 0) < h // 10 and len(bar) > 2,
              f"no vertical scroll bar at the warnings log's right edge: {bar}")
        bottom = shot.colours((x, y + h - 12, w - xdesk.WARNINGS_SCROLLBAR_ROOM, 12))
        check(list(bottom) == [window_colour],
              f"the warnings log shows a horizontal scroll bar: {bottom}")

        # The keyboard: End, typed into whatever has the focus, must reach the scroll bar and
        # raise an alarm at the next tick, and nothing else.
        warnings_stays_empty = lambda s: check(
            app.area("RV93fWarnings", s).uniform, "a warning appeared after End")
        desktop.keys("End")
        app.wait_area("RV93fAlarms", "the first alarm's red",
                      lambda c: c.shows(xdesk.RED, window_colour), during=warnings_stays_empty)
        check(program.alive(), "the program ended")
        xdesk.expect_lines(app, "RV93fAlarms", [xdesk.event_line("Alarm", 1, 100)])
        check(app.area("RV93fWarnings").uniform, "the warnings log is no longer empty")

        desktop.run(["wmctrl", "-i", "-c", hex(monitor)])
        program.expect_exit(0)


if __name__ == "__main__":
    if xdesk.WINDOW_MANAGER == "openbox":
        cases = FOCUS_POLICIES
    else:
        # Only openbox is told here how to treat new windows; the others keep their own way.
        cases = [(f"{xdesk.WINDOW_MANAGER}'s own focus policy", True)]
    xdesk.run_tests([(name, lambda f=focus_new: startup(f)) for name, focus_new in cases])

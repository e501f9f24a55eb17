"""What the desktop around the program does to it: the display going away, and its window manager
crashing or being replaced, with a while in between when none runs. In mutter's Wayland session
(where mutter has no X11 mode) the window manager is the compositor, which no other replaces and
whose crash ends the session: the display goes with it.

usage: test_desktop_faults.py PATH-TO-RV93
"""

import signal
import sys

import xdesk
from xdesk import BLUE, RED, YELLOW, check, log, wait_for

PROGRAM = sys.argv[1]

LOST_DISPLAY_LINE = "RV93: lost the connection to the display: "


def start_flashing(desktop):
    """The program with an alarm and then a warning raised, both logs flashing."""
    program = desktop.start([PROGRAM])
    app = xdesk.Rv93(desktop, program)
    # The keys go to the monitor. Whether the start itself leaves it active is test_startup's
    # subject; here the operator makes sure of it, as one would before a fault.
    desktop.activate(app.monitor)
    window_colour = app.area("RV93fAlarms").background
    desktop.keys("End")
    app.wait_area("RV93fAlarms", "the alarm's red", lambda c: c.shows(RED, window_colour))
    xdesk.raise_warning(app)
    app.wait_area("RV93fWarnings", "the warning flashing", lambda c: not c.uniform)
    return program, app, window_colour


def kill_server(desktop, app):
    desktop.kill_server(signal.SIGKILL)


def kill_compositor(desktop, app):
    desktop.kill_window_manager(signal.SIGKILL)


def cut_connection(desktop, app):
    # The X server closes the client's connection, as a dropped remote session does.
    desktop.run(["xkill", "-id", hex(app.monitor)])


DISPLAY_FAULTS = [
    ("the X server is killed", kill_server),
    ("the X server cuts the program's connection", cut_connection),
]


def display_lost(fault):
    with xdesk.Desktop() as desktop:
        program, app, _ = start_flashing(desktop)
        check(program.alive(), "the program ended before the display went")
        fault(desktop, app)
        rc = program.wait_exit()
        output = program.output()
        log(f"exit status {rc}, stderr {output!r}")
        # A negative status is death by a signal (a crash, a core dump); a sanitizer's report
        # would add lines.
        check(rc > 0, f"the program ended with {'signal ' + signal.Signals(-rc).name if rc < 0 else 'exit code 0'}, "
                      f"expected a failure exit code; its output: {output!r}")
        lines = output.splitlines()
        check(len(lines) == 1 and output.endswith("\n"),
              f"expected one line on stderr, got {len(lines)}: {output!r}")
        check(lines[0].startswith(LOST_DISPLAY_LINE) and "X11" in lines[0],
              f"the line does not say that the display was lost: {lines[0]!r}")


def crash(desktop):
    desktop.kill_window_manager(signal.SIGKILL)
    return True


# The window manager that takes over with --replace: one of the same kind, but for mutter.
# A mutter that is replaced deletes the window-manager hints from the root window as it ends,
# after the new mutter has set them, so the desktop is left without them: the window managers'
# affair, not the program's, so another one takes over from mutter.
REPLACEMENT = {"openbox": "openbox", "kwin": "kwin", "mutter": "openbox"}


def replace(desktop):
    successor = REPLACEMENT[desktop.wm]
    if successor != desktop.wm:
        log(f"{desktop.wm} is replaced by {successor}: a mutter replaced by a mutter leaves the "
            "root window without the window-manager hints")
    desktop.start_window_manager(successor, replace=True)
    return False


WM_FAULTS = [
    ("the window manager crashes, none runs for two ticks, then it starts again", crash),
    ("the window manager is replaced by a new one (--replace)", replace),
]


def window_manager_replaced(fault):
    with xdesk.Desktop() as desktop:
        program, app, window_colour = start_flashing(desktop)
        app.acknowledge("RV93fWarnings", window_colour)
        # The click left the focus on buAckWarn; one step back in tab order is the scroll bar.
        desktop.keys("shift+Tab")
        if fault(desktop):
            # No window manager: the windows stay on screen, unframed, and the program goes on.
            for _ in range(2):
                app.wait_phase_change("RV93fAlarms")
            check(program.alive(), "the program ended without a window manager")
            check(all(desktop.viewable(w) for w in app.ids.values()),
                  "a window left the screen with the window manager")
            desktop.start_window_manager(desktop.wm)

        # Managed again: the same three windows by their titles, where they were.
        for name in xdesk.WINDOW_NAMES:
            check(desktop.wait_managed(name) == app.ids[name], f"{name} is another window now")
        xdesk.wait_until_passes("the windows back at their places", lambda: xdesk.check_places(app))
        xdesk.wait_until_passes("the task-bar hints", lambda: xdesk.check_task_bar_hints(app))
        check(program.alive(), "the program ended")

        # Still ticking, and a warning raised now is recorded and flashes.
        app.wait_phase_change("RV93fAlarms")
        typed = xdesk.raise_warning(app)
        app.expect_flashing("RV93fWarnings", "warning after the change", BLUE, YELLOW,
                            plain=window_colour, raised_after=typed)
        xdesk.expect_lines(app, "RV93fWarnings", [xdesk.event_line("Warning", 1, 35),
                                                  xdesk.event_line("Warning", 2, 35)])

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


def log_unmapped_without_window_manager():
    """With no window manager to map it, a shown log that something unmaps is mapped again by
    the program: whatever the window manager does as it ends, the next one would not take over
    an unmapped window."""
    with xdesk.Desktop() as desktop:
        program = desktop.start([PROGRAM])
        app = xdesk.Rv93(desktop, program)
        watcher = xdesk.StructureWatcher(desktop, app.warnings)
        desktop.kill_window_manager(signal.SIGKILL)
        wait_for("the warnings log handed back to the root window and on screen",
                 lambda: watcher.saw_since(0, "ReparentNotify") and desktop.viewable(app.warnings))
        before = len(watcher.names())
        desktop.xdotool("windowunmap", str(app.warnings))
        wait_for("the warnings log unmapped, then mapped again",
                 lambda: watcher.saw_since(before, "UnmapNotify", "MapNotify"))
        check(desktop.viewable(app.warnings), "the warnings log is not on screen")
        log(f"the warnings log's events after the unmap: {watcher.names()[before:]}")
        check(program.alive(), "the program ended")


if __name__ == "__main__":
    UNMANAGED = [("no window manager: a log unmapped by another client is mapped again",
                  log_unmapped_without_window_manager)]
    if xdesk.wayland_session():
        DISPLAY_FAULTS.append(("the Wayland compositor crashes, and its Xwayland with it",
                               kill_compositor))
        # The window manager is the compositor that runs the X server: without it there is no
        # display, and so no state in which nothing manages the windows.
        WM_FAULTS = []
        UNMANAGED = []
    xdesk.run_tests(
        [(f"display lost: {name}", lambda f=fault: display_lost(f)) for name, fault in DISPLAY_FAULTS]
        + [(f"window manager: {name}", lambda f=fault: window_manager_replaced(f))
           for name, fault in WM_FAULTS]
        + UNMANAGED)

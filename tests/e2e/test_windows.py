"""What the window manager does to the program's windows: minimising the monitor, minimising a
log, closing a log, closing the monitor.

usage: test_windows.py PATH-TO-RV93
"""

import sys

import xdesk
from xdesk import BLUE, RED, check, log, wait_for

PROGRAM = sys.argv[1]


def start(desktop):
    program = desktop.start([PROGRAM])
    app = xdesk.Rv93(desktop, program)
    desktop.wait_active(app.monitor, "the monitor to be the active window")
    return program, app


def raise_alarm_as_clock(app, window_colour):
    """A flashing alarms log shows every tick on screen."""
    app.desktop.keys("End")
    app.wait_area("RV93fAlarms", "the alarm's red", lambda c: c.shows(RED, window_colour))


def minimised_monitor_keeps_ticking():
    with xdesk.Desktop() as desktop:
        program, app = start(desktop)
        window_colour = app.area("RV93fWarnings").background
        raise_alarm_as_clock(app, window_colour)

        # 31 is a warning. The last step goes right after a tick, and the monitor is minimised
        # in the same breath, so that the warning is raised while it is minimised.
        desktop.keys("Home", *["Right"] * 30)
        app.wait_phase_change("RV93fAlarms")
        desktop.xdotool("key", "Right", "windowminimize", "--sync", app.monitor)
        wait_for("the monitor to be iconic", lambda: desktop.iconic(app.monitor))
        # On a machine too busy to see a tick and minimise within the second after it, the
        # warning comes just before; the ticks while minimised then show in the flashing alone.
        raised_before = not app.area("RV93fWarnings").uniform
        if raised_before:
            log("the warning came before the minimise took effect (a busy machine); the ticks "
                "while minimised are seen in the flashing")
        state = desktop.wm_state(app.monitor)
        log(f"monitor minimised, _NET_WM_STATE {state}")
        if desktop.viewable(app.monitor):
            check("_NET_WM_STATE_HIDDEN" in state,
                  f"the minimised monitor is still on screen, not hidden: {sorted(state)}")
            log(f"{desktop.wm_name} keeps a minimised window mapped, iconic and hidden "
                "(its policy)")

        def still_minimised(_shot):
            check(desktop.iconic(app.monitor), "the monitor came back by itself")
            check(program.alive(), "the program ended while minimised")

        if not raised_before:
            app.wait_area("RV93fWarnings", "the warning's blue",
                          lambda c: c.shows(BLUE, xdesk.YELLOW), during=still_minimised)
        for _ in range(2):
            app.wait_phase_change("RV93fWarnings", during=still_minimised)

        # Restored, the monitor is where it was, in front, and the line is the one raised.
        desktop.run(["wmctrl", "-i", "-a", hex(app.monitor)])
        wait_for("the monitor to be viewable again", lambda: desktop.viewable(app.monitor))
        desktop.wait_active(app.monitor, "the monitor to be active again")
        check(not desktop.iconic(app.monitor), "the restored monitor is still iconic")
        xdesk.expect_lines(app, "RV93fWarnings", [xdesk.event_line("Warning", 1, 31)])

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


def minimised_log_alone():
    with xdesk.Desktop() as desktop:
        program, app = start(desktop)
        window_colour = app.area("RV93fWarnings").background
        raise_alarm_as_clock(app, window_colour)
        actions = xdesk.allowed_actions(desktop, app.warnings)
        if "_NET_WM_ACTION_MINIMIZE" not in actions:
            # mutter's (and xfwm4's) policy: what has no task-bar entry cannot be minimised, as
            # it could not be found again. The request is refused: once the window manager has
            # handled a later one, the log is still on screen.
            log(f"{desktop.wm_name} offers no minimise for a window without a task-bar entry "
                f"(its policy): the warnings log allows {sorted(actions)}")
            desktop.xdotool("windowminimize", app.warnings)
            desktop.run(["wmctrl", "-i", "-r", hex(app.warnings), "-b", "add,above"])
            wait_for("the window manager to handle the request after the minimise",
                     lambda: "_NET_WM_STATE_ABOVE" in desktop.wm_state(app.warnings))
            check(not desktop.iconic(app.warnings) and desktop.viewable(app.warnings),
                  "the warnings log was minimised against the window manager's policy")
        else:
            desktop.xdotool("windowminimize", "--sync", app.warnings)
            wait_for("the warnings log to be iconic", lambda: desktop.iconic(app.warnings))
            # Minimised, it has a task-bar entry (and a place in Alt+Tab) to come back from.
            wait_for("the minimised warnings log to have a task-bar entry",
                     lambda: "_NET_WM_STATE_SKIP_TASKBAR" not in desktop.wm_state(app.warnings))
            log(f"minimised, the warnings log has _NET_WM_STATE "
                f"{sorted(desktop.wm_state(app.warnings))}")

            # It concerns that window alone; the program goes on.
            def others_unchanged(_shot):
                check(not desktop.iconic(app.monitor) and not desktop.iconic(app.alarms),
                      "minimising the warnings log took another window with it")
                check(program.alive(), "the program ended")

            for _ in range(2):
                app.wait_phase_change("RV93fAlarms", during=others_unchanged)
            # Restored from that entry (a task bar asks for the window's activation), it is back
            # and out of the task bar again.
            desktop.run(["wmctrl", "-i", "-a", hex(app.warnings)])
            wait_for("the warnings log to be viewable again",
                     lambda: desktop.viewable(app.warnings) and not desktop.iconic(app.warnings))
            wait_for("the restored warnings log to leave the task bar",
                     lambda: "_NET_WM_STATE_SKIP_TASKBAR" in desktop.wm_state(app.warnings))
            xdesk.check_task_bar_hints(app)
        check(desktop.viewable(app.monitor) and desktop.viewable(app.alarms),
              "the monitor or the alarms log left the screen")

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


def closing_a_log_hides_it_closing_the_monitor_ends():
    with xdesk.Desktop() as desktop:
        program, app = start(desktop)
        window_colour = app.area("RV93fAlarms").background

        # The window manager's close, as from the title bar: the warnings log goes off screen
        # and out of the window manager's list, and that is all. (Qt lets go of the X window of
        # a closed window, so it may be gone rather than unmapped; the widget lives on.)
        desktop.run(["wmctrl", "-i", "-c", hex(app.warnings)])
        wait_for("the warnings log to leave the screen", lambda: not desktop.on_screen(app.warnings))
        wait_for("the warnings log to leave the client list",
                 lambda: app.warnings not in desktop.client_list())
        check(program.alive(), f"closing the warnings log ended the program "
                               f"(exit code {program.process.returncode})")
        check(desktop.viewable(app.monitor) and desktop.viewable(app.alarms),
              "closing the warnings log took another window with it")

        # The program goes on: the monitor still takes the keyboard and raises an alarm.
        app.activate_monitor()
        desktop.keys("End")
        app.wait_area("RV93fAlarms", "the alarm's red", lambda c: c.shows(RED, window_colour))
        xdesk.expect_lines(app, "RV93fAlarms", [xdesk.event_line("Alarm", 1, 100)])

        # Alt+F4 on the monitor ends the program, with the alarms log still open and flashing.
        app.activate_monitor()
        check(desktop.viewable(app.alarms), "the alarms log is not open any more")
        desktop.close_from_keyboard(app.monitor)
        program.expect_exit(0)


if __name__ == "__main__":
    xdesk.run_tests([
        ("the minimised monitor keeps ticking", minimised_monitor_keeps_ticking),
        ("a log minimised alone", minimised_log_alone),
        ("closing a log hides it, closing the monitor ends the program",
         closing_a_log_hides_it_closing_the_monitor_ends),
    ])

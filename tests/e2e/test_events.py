"""Warnings and alarms raised from the keyboard, their lines, their flashing on screen and its
acknowledgement with the mouse, on a real desktop.

The program ticks on its own once a second. The tests never guess where a tick falls: they
watch one happen (a log's flash phase changing on screen) and act right after it, with most of
a second to spare before the next one.

usage: test_events.py PATH-TO-RV93
"""

import sys
import time

import xdesk
from xdesk import BLACK, BLUE, RED, YELLOW, check, log

PROGRAM = sys.argv[1]


def events_flashing_and_acknowledgement():
    with xdesk.Desktop() as desktop:
        program = desktop.start([PROGRAM])
        app = xdesk.Rv93(desktop, program)
        desktop.wait_active(app.monitor, "the monitor to be the active window")

        # The text-field colour, as the empty logs show it before anything has coloured them.
        window_colour = app.area("RV93fAlarms").background
        check(app.area("RV93fAlarms").uniform and app.area("RV93fWarnings").uniform,
              "the logs are not empty at start")
        log(f"text-field colour {window_colour}")

        def stays_plain(name):
            def during(shot):
                area = app.area(name, shot)
                check(area.background == window_colour and (area.text is None or area.shows(
                    window_colour, BLACK)), f"{name} left its plain colours: {area}")
            return during

        def no_warning(shot):
            check(app.area("RV93fWarnings", shot).uniform, "a warning line appeared")

        # End: the tick that raises the alarm shows its first phase, red with text in the
        # window colour; the next tick swaps them. No warning comes with it.
        typed = time.monotonic()
        desktop.keys("End")
        app.expect_flashing("RV93fAlarms", "first alarm", RED, window_colour,
                            plain=window_colour, raised_after=typed, during=no_warning)

        # A warning of 35, timed by the alarm's flash: yellow text on blue, then swapped.
        typed = xdesk.raise_warning(app)
        app.expect_flashing("RV93fWarnings", "first warning", BLUE, YELLOW,
                            plain=window_colour, raised_after=typed)

        # Acknowledging the alarm gives black text on the window colour at once, and it stays
        # so. Two phase changes of the still-flashing warnings log are two ticks seen to pass
        # with the alarms log plain on every screenshot in between; this clock is the program's
        # own, so no guessed delay can make the check pass before the ticks have happened.
        app.acknowledge("RV93fAlarms", window_colour)
        for _ in range(2):
            app.wait_phase_change("RV93fWarnings", during=stays_plain("RV93fAlarms"))

        # Now the warnings log, with a new alarm as the clock: it starts again at red, and the
        # acknowledged warnings log stays plain over two of its ticks.
        app.acknowledge("RV93fWarnings", window_colour)
        # The click left the focus on buAckWarn; one step back in tab order is the scroll bar.
        typed = time.monotonic()
        desktop.keys("shift+Tab", "End")
        _, second = app.expect_flashing("RV93fAlarms", "second alarm", RED, window_colour,
                                        plain=window_colour, raised_after=typed,
                                        during=stays_plain("RV93fWarnings"))
        app.wait_phase_change("RV93fAlarms", during=stays_plain("RV93fWarnings"), since=second)

        # The lines, as the operator copies them out of the logs.
        warnings = xdesk.expect_lines(app, "RV93fWarnings",
                                      [xdesk.event_line("Warning", 1, 35)])
        alarms = xdesk.expect_lines(app, "RV93fAlarms", [xdesk.event_line("Alarm", 1, 100),
                                                         xdesk.event_line("Alarm", 2, 100)])
        log(f"warnings log: {warnings}")
        log(f"alarms log: {alarms}")

        # Tab in a log moves the focus, and with no other control there the focus stays: it
        # types nothing, with the caret in a line, at the end, or the whole log selected to
        # copy it out.
        for name, before in (("RV93fWarnings", warnings), ("RV93fAlarms", alarms)):
            window = app.ids[name]
            desktop.activate(window)
            desktop.keys("ctrl+Home", "Right", "Right", "Right", "Tab", "shift+Tab", "ctrl+Tab",
                         "ctrl+End", "Tab", "ctrl+a", "Tab", "ctrl+a", "shift+Tab", "ctrl+a",
                         "ctrl+Tab")
            after = app.lines(name)
            check(after == before, f"Tab changed {name}: {before!r} became {after!r}")
            check(desktop.is_active(window), f"Tab took the focus out of {name}")
        log("Tab, Shift+Tab and Ctrl+Tab left both logs as they were")

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


if __name__ == "__main__":
    xdesk.run_tests([("events, flashing and acknowledgement", events_flashing_and_acknowledgement)])

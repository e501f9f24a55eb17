"""A log closed by the window manager and shown again by the program, in a build that does so
(rv93_reshow_probe): it comes back without a task-bar entry of its own, as at the start.

usage: test_reshown.py PATH-TO-RV93_RESHOW_PROBE
"""

import re
import sys

import xdesk
from xdesk import check, log, wait_for

PROGRAM = sys.argv[1]


def shown_again_keeps_off_the_task_bar():
    with xdesk.Desktop() as desktop:
        program = desktop.start([PROGRAM])
        app = xdesk.Rv93(desktop, program)
        xdesk.check_task_bar_hints(app)
        closed = app.warnings
        desktop.run(["wmctrl", "-i", "-c", hex(closed)])

        def shown_again():
            found = re.search(r"shown again: (0x[0-9a-f]+)", program.output())
            return int(found.group(1), 16) if found else None

        window = wait_for("the probe to show the warnings log again", shown_again)
        log(f"the warnings log was {closed:#x}, is shown again as {window:#x}"
            + (" (a new X window)" if window != closed else ""))
        check(desktop.wait_managed("RV93fWarnings") == window,
              "the managed warnings log is not the window the probe showed")
        app.ids["RV93fWarnings"] = window
        # The window manager reads the state as it maps the window and may set it a moment
        # after it lists the window as managed.
        xdesk.wait_until_passes("the task-bar hints", lambda: xdesk.check_task_bar_hints(app))
        check(program.alive(), "the program ended")
        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


if __name__ == "__main__":
    xdesk.run_tests([
        ("a log shown again after it was closed stays off the task bar",
         shown_again_keeps_off_the_task_bar),
    ])

"""A window that cannot be created at start-up: the operator sees one message box titled with the
program's name and nothing else of it, Return dismisses it, and the process ends with 217.

The failures are forced in rv93_startup_fixture, which starts up as the program does.

usage: test_startup_failure.py PATH-TO-rv93_startup_fixture
"""

import os
import sys

import xdesk
from xdesk import check, log, wait_for

FIXTURE = sys.argv[1]
TITLE = os.path.splitext(os.path.basename(FIXTURE))[0]

# (mode, what the report must say)
CASES = [
    ("missing-layout", "TNoLayoutForm has no layout description"),
    ("missing-layout-after-monitor", "TNoLayoutForm has no layout description"),
    ("no-timer", "could not provide the timer Timer1"),
]


def failure_is_reported(mode, reason):
    with xdesk.Desktop() as desktop:
        program = desktop.start([FIXTURE, mode])
        box = desktop.wait_managed(TITLE)
        wait_for("the message box to be viewable", lambda: desktop.viewable(box))
        desktop.wait_active(box, "the message box to be the active window")

        # Nothing else of the program is on screen: a monitor built before the failure stays
        # unshown.
        managed = desktop.managed_windows()
        check(list(managed.values()) == [box],
              f"besides the message box openbox manages {sorted(n for n in managed if n != TITLE)}")
        for name in xdesk.WINDOW_NAMES:
            found = desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                check_rc=False)
            check(not found.strip(), f"{name} is on screen next to the message box")

        # A dialog, the operator's report; stderr carries the same text for a log. (The box's
        # own text cannot be copied out on X11: Qt offers Ctrl+C in message boxes on Windows
        # only.)
        window_type = desktop.xprop(box, "_NET_WM_WINDOW_TYPE")
        check("_NET_WM_WINDOW_TYPE_DIALOG" in window_type,
              f"the message box is no dialog: {window_type.strip()}")
        written = program.output()
        log(f"stderr: {written!r}")
        check(any(reason in line for line in written.splitlines()),
              f"stderr does not say {reason!r}: {written!r}")

        if mode == "missing-layout-after-monitor":
            # The monitor's Timer1 was armed when the failure came. The fixture tells each of
            # its ticks, and a timer of its own due two and a half ticks later; once that one
            # is told, every tick the message box's loop would have served is told too.
            wait_for("the fixture's own timer to run out",
                     lambda: "2.5 s passed" in program.output(), timeout=6 * xdesk.TIMEOUT)
            check("Timer1 ticked" not in program.output(),
                  f"Timer1 ticked behind the start-up error's message box: "
                  f"{program.output()!r}")
        check(program.alive(), "the process ended before the message box was dismissed")
        desktop.keys("Return")
        wait_for("the message box to go", lambda: not desktop.on_screen(box))
        program.expect_exit(217)


if __name__ == "__main__":
    xdesk.run_tests([(mode, lambda m=mode, r=reason: failure_is_reported(m, r))
                     for mode, reason in CASES])

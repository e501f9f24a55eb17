"""The date-time text of an event line comes from the locale the system writes dates with (on
Linux LC_ALL, else LC_TIME, else LANG), whatever the messages' locale is, and the program's
start-up reads it: the program's own start-up, its environment set as a session sets it, on the
offscreen platform and on a real X server with a window manager.

rv93_event_probe is the program with a clock standing at 2013-01-05 09:03:08 and the scroll bar
moved to its right end once the loop runs; it prints the alarms log after the tick that raises
the alarm and closes its monitor window.

usage: test_locale.py PATH-TO-rv93_event_probe
"""

import os
import subprocess
import sys
import tempfile

import xdesk
from xdesk import check, log

PROBE = sys.argv[1]

GERMAN = "05.01.13 09:03:08"    # dd.MM.yy, HH:mm
BRITISH = "05/01/2013 09:03:08"  # dd/MM/yyyy, HH:mm
FALLBACK = "1/5/13 9:03:08"      # nothing to read: m/d/yy, hours without a leading zero

DE = "de_DE.UTF-8"

# (the locale variables set, nothing else of them; what the event line's date and time read)
CASES = [
    ({"LANG": DE, "LC_MESSAGES": "C"}, GERMAN),
    ({"LANG": "C", "LC_TIME": DE}, GERMAN),
    ({"LANG": DE, "LC_TIME": "C"}, FALLBACK),
    ({"LC_ALL": DE, "LC_TIME": "C", "LANG": "C"}, GERMAN),
    ({"LC_ALL": "C.UTF-8", "LC_TIME": DE, "LANG": DE}, FALLBACK),
    ({"LANG": "en_GB.UTF-8", "LC_MESSAGES": DE}, BRITISH),
    ({}, FALLBACK),
]


def expected_lines(date_time):
    return [f"1: Alarm seen at {date_time} Scrollbar Position: 100"]


def describe(locale):
    return " ".join(f"{k}={v}" for k, v in locale.items()) or "no locale variable"


def alarm_lines(text):
    return [line for line in text.splitlines() if " Alarm seen at " in line]


def compare(locale, lines, date_time):
    """Every case is run and each wrong one told, so that a failure shows the whole pattern."""
    if lines == expected_lines(date_time):
        return []
    return [f"{describe(locale)}: the alarms log reads {lines!r}, expected "
            f"{expected_lines(date_time)!r}"]


def offscreen():
    with tempfile.TemporaryDirectory(prefix="rv93-locale-") as tmp:
        runtime = os.path.join(tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith(("LC_", "QT_"))
                and k not in ("LANG", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY")}
        base.update({"QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": runtime, "HOME": tmp})
        wrong = []
        for locale, date_time in CASES:
            # Bounded only so that a hung program fails the test; nothing is timed.
            result = subprocess.run(xdesk.EMULATOR + [PROBE], env={**base, **locale}, cwd=tmp,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            out = result.stdout.decode(errors="replace")
            err = result.stderr.decode(errors="replace")
            log(f"{describe(locale)}: {out.strip()!r}")
            check(result.returncode == 0,
                  f"{describe(locale)}: the program ended with {result.returncode}: {err!r}")
            wrong += compare(locale, out.splitlines(), date_time)
        check(not wrong, "; ".join(wrong))


def desktop():
    with xdesk.Desktop() as desk:
        wrong = []
        for locale, date_time in CASES:
            program = desk.start([PROBE], locale=locale)
            program.expect_exit(0, timeout=120)
            lines = alarm_lines(program.output())
            log(f"{describe(locale)}: {lines!r}")
            wrong += compare(locale, lines, date_time)
        check(not wrong, "; ".join(wrong))


if __name__ == "__main__":
    xdesk.run_tests([("offscreen platform", offscreen), ("X server with openbox", desktop)])

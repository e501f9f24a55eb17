"""What the program is designed to show: its windows, their places and controls, its colours
and its event lines."""

import re

WINDOW_NAMES = ("RV93f1", "RV93fWarnings", "RV93fAlarms")

# Designed client geometry (left, top, width, height) of the three windows, and of the controls
# the tests look at, in their window's client coordinates.
DESIGN = {
    "RV93f1": (286, 107, 236, 109),
    "RV93fWarnings": (540, 40, 349, 110),
    "RV93fAlarms": (514, 204, 412, 158),
}
MEMO = {
    "RV93fWarnings": (8, 8, 314, 94),
    "RV93fAlarms": (8, 8, 392, 136),
}
BUTTONS = {
    "buAckWarn": (64, 48, 75, 25),
    "buAckAlarm": (64, 72, 75, 25),
}
# Each log's acknowledge button on the monitor.
ACKNOWLEDGE = {"RV93fWarnings": "buAckWarn", "RV93fAlarms": "buAckAlarm"}

RED = (255, 0, 0)
BLUE = (0, 0, 255)
YELLOW = (255, 255, 0)
BLACK = (0, 0, 0)

EVENT_DATE_TIME = r"\d{1,2}/\d{1,2}/\d{2}( \d{1,2}:\d{2}:\d{2})?"
"""Under LC_ALL=C.UTF-8 the short date is month/day/two-digit year and the clock is 24-hour;
the time is left out only at exactly midnight."""

# The program's own locale: fixed, so that the date in an event line has one known shape.
PROGRAM_LOCALE = "C.UTF-8"


def event_line(kind, number, position):
    return re.compile(rf"^{number}: {kind} seen at {EVENT_DATE_TIME} "
                      rf"Scrollbar Position: {position}$")

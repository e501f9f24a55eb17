"""A private X desktop for driving the built RV93 from outside, the way an operator does.

Each test gets its own Xvfb (on a display number the server picks itself) and its own window
manager (openbox, or mutter or kwin_x11 as RV93_E2E_WM says; where mutter has no X11 mode, its
Wayland session and the Xwayland it starts), on the screen RV93_E2E_SCREEN names (0 unless
set), runs the program on it with xdotool and reads the result back with xprop, xwininfo, wmctrl,
xclip and screenshots. Everything this package starts it also ends, by pid, and nothing else.

Nothing here sleeps and hopes: every wait is a poll of something observable, bounded by a
timeout, and a timeout is a test failure that says what was awaited.

The tests import what they use from here; where each thing lives:
  server.py          Desktop: the X server, its screen and environment, the programs on it
  window_manager.py  starting, replacing and ending the window manager
  windows.py         what the server and the window manager say of the windows
  screen.py          screenshots and the colours of a text area
  driving.py         keys, clicks, activation and the clipboard
  program.py         the program's process, its three windows, and the checks tests share
  design.py          the designed places, controls, colours and event lines
  waiting.py         failures and bounded waits
  runner.py          running a script's tests
"""

from .design import (ACKNOWLEDGE, BLACK, BLUE, BUTTONS, DESIGN, EVENT_DATE_TIME, MEMO,
                     PROGRAM_LOCALE, RED, WINDOW_NAMES, YELLOW, event_line)
from .program import (EMULATOR, TICK_TIMEOUT, WARNINGS_SCROLLBAR_ROOM, Program, Rv93,
                      check_places, check_task_bar_hints, expect_lines, raise_warning)
from .runner import run_tests
from .screen import AreaColours, Image, contrast, distance, luminance
from .server import Desktop
from .waiting import TIMEOUT, Failure, NotYet, check, log, wait_for, wait_until_passes
from .window_manager import WINDOW_MANAGER, wayland_session
from .windows import START_TIMEOUT, ClientListWatcher, StructureWatcher, allowed_actions

__all__ = [
    "ACKNOWLEDGE", "BLACK", "BLUE", "BUTTONS", "DESIGN", "EVENT_DATE_TIME", "MEMO",
    "PROGRAM_LOCALE", "RED", "WINDOW_NAMES", "YELLOW", "event_line", "EMULATOR", "TICK_TIMEOUT",
    "WARNINGS_SCROLLBAR_ROOM", "Program", "Rv93", "check_places", "check_task_bar_hints",
    "expect_lines", "raise_warning", "run_tests", "AreaColours", "Image", "contrast", "distance",
    "luminance", "Desktop", "TIMEOUT", "Failure", "NotYet", "check", "log", "wait_for",
    "wait_until_passes", "WINDOW_MANAGER", "wayland_session", "START_TIMEOUT",
    "ClientListWatcher", "StructureWatcher", "allowed_actions",
]

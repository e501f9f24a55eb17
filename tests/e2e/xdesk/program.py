"""The program under test: its process, its three windows and what they show, and the checks
the tests share."""

import os
import shlex
import signal
import subprocess
import time

from .design import ACKNOWLEDGE, BLACK, BUTTONS, DESIGN, MEMO, WINDOW_NAMES
from .screen import AreaColours
from .waiting import TIMEOUT, Failure, check, log, wait_for

# How long a window's colours must hold before they count as drawn: mutter's fade-in of a new
# window takes about 0.3 s.
SETTLE_TIME = 1.0
# The program's ticks are a second apart, give or take the 5 % that Qt allows a coarse timer:
# a span shorter than this holds one tick at the most.
ONE_TICK_AT_MOST = 0.9
# How long the program may take to repaint after a click before its colours count as its answer.
REPAINT_ROOM = 0.3

# One tick is a second; a condition that is to hold "from the next tick on" is given this long.
TICK_TIMEOUT = 5.0

# A cross build's programs run through the emulator its tests run under (a command prefix such
# as qemu-aarch64); nothing for a native build.
EMULATOR = shlex.split(os.environ.get("RV93_EMULATOR", ""))

# Room kept between a text area whose colours are read and any other window: the shadow a
# compositing window manager draws around a frame (mutter's reaches about 20 pixels).
SHADOW_ROOM = 32
# Kept out of the warnings log's text when its colours are read: its vertical scroll bar and then
# some, whatever the style makes of the bar's width.
WARNINGS_SCROLLBAR_ROOM = 24


class Program:
    """The program under test, started on a desktop; ends with the desktop if still running."""

    def __init__(self, desktop, argv, locale=None, env=None, launcher=None, base_env=None):
        """launcher comes before argv (the emulator, if any, when not given); base_env stands in
        for the desktop's environment for programs."""
        self.desktop = desktop
        self.stderr_path = os.path.join(desktop.tmp, f"program-{len(desktop.programs)}.log")
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            (EMULATOR if launcher is None else launcher) + argv,
            env={**(desktop.program_env(locale) if base_env is None else base_env), **(env or {})},
            stdin=subprocess.DEVNULL,
            stdout=self.stderr,
            stderr=subprocess.STDOUT,
            cwd=desktop.tmp,
        )
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program (pid {self.pid}) did not end within {timeout:g} s")

    def expect_exit(self, expected, timeout=TIMEOUT):
        rc = self.wait_exit(timeout)
        if rc < 0:
            got = f"death by {signal.Signals(-rc).name}"
        else:
            got = f"exit code {rc}"
        check(rc == expected, f"the program ended with {got}, expected exit code {expected}; "
                              f"its output: {self.output()!r}")

    def output(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")


class Rv93:
    """The three windows of a running RV93 and what they show."""

    def __init__(self, desktop, program):
        self.desktop = desktop
        self.program = program
        self.ids = {}
        for name in WINDOW_NAMES:
            try:
                self.ids[name] = desktop.wait_managed(name)
            except Failure as failure:
                raise Failure(f"{failure}; the program's output so far: "
                              f"{program.output()[-2000:]!r}") from None
        self.monitor = self.ids["RV93f1"]
        self.warnings = self.ids["RV93fWarnings"]
        self.alarms = self.ids["RV93fAlarms"]
        # Where each text area is read depends on the frames around the windows: none is
        # measured before all three are framed.
        for window in self.ids.values():
            desktop.wait_framed(window)
        self.memo_rects = {}
        self._wait_logs_drawn()

    def _wait_logs_drawn(self):
        """The logs open empty, in one colour, the same in both: the colour the tests take for
        the window colour. A compositing window manager shows a window only once it has drawn
        it, and mutter fades it in: for a few tenths of a second both logs are one colour a
        little short of it, (254, 254, 254) for white. So that colour must hold for a while."""
        held = {"colour": None, "since": 0.0, "shots": 0}

        def settled():
            shot = self.desktop.screenshot()
            warnings, alarms = self.area("RV93fWarnings", shot), self.area("RV93fAlarms", shot)
            colour = warnings.background
            if not (warnings.uniform and alarms.uniform and alarms.background == colour):
                colour = None
            if colour != held["colour"]:
                held.update(colour=colour, since=time.monotonic(), shots=0)
            held["shots"] += 1
            return (colour is not None and held["shots"] >= 3
                    and time.monotonic() - held["since"] >= SETTLE_TIME)

        wait_for("both logs to be drawn, empty, in a colour that holds", settled)

    def memo_inside(self, name):
        """The text area without its sunken border (and, for the warnings log, scroll bar), and
        clear of the other windows."""
        if name not in self.memo_rects:
            x, y, w, h = MEMO[name]
            right = 4 + (WARNINGS_SCROLLBAR_ROOM if name == "RV93fWarnings" else 0)
            self.memo_rects[name] = self.clear_of_others(name, self.desktop.client_rect(
                self.ids[name], (x + 4, y + 4, w - 4 - right, h - 8)))
        return self.memo_rects[name]

    def clear_of_others(self, name, rect):
        """The largest part of rect (on the screen, inside window `name`) that no other window
        of the program covers or shades: a compositing window manager (mutter) draws a shadow
        around each frame, and the monitor's falls on the alarms log."""
        x, y, w, h = rect
        for other, window in self.ids.items():
            if other == name:
                continue
            g = self.desktop.geometry(window)
            frame = self.desktop.frame_extents(window)
            left = g["x"] - frame["left"] - SHADOW_ROOM
            top = g["y"] - frame["top"] - SHADOW_ROOM
            right = g["x"] + g["width"] + frame["right"] + SHADOW_ROOM
            bottom = g["y"] + g["height"] + frame["bottom"] + SHADOW_ROOM
            if right <= x or left >= x + w or bottom <= y or top >= y + h:
                continue
            parts = [(max(x, right), y, x + w - max(x, right), h),
                     (x, y, min(x + w, left) - x, h),
                     (x, max(y, bottom), w, y + h - max(y, bottom)),
                     (x, y, w, min(y + h, top) - y)]
            x, y, w, h = max(parts, key=lambda p: max(p[2], 0) * max(p[3], 0))
        check(w > 0 and h > 0, f"{name}'s text area is covered by another window")
        return x, y, w, h

    def area(self, name, shot=None):
        shot = shot or self.desktop.screenshot()
        return AreaColours(shot.colours(self.memo_inside(name)))

    def wait_area(self, name, what, predicate, timeout=TICK_TIMEOUT, during=None, looks=None):
        """Polls screenshots until the text area of log `name` satisfies predicate; `during`,
        if given, is checked on every screenshot on the way (a condition that must hold
        throughout). `looks`, if given, gets the times each screenshot began and ended."""
        seen = []

        def probe():
            began = time.monotonic()
            shot = self.desktop.screenshot()
            if looks is not None:
                looks.append((began, time.monotonic()))
            colours = self.area(name, shot)
            if during:
                during(shot)
            seen.append(repr(colours))
            return colours if predicate(colours) else None

        try:
            return wait_for(f"{name}'s text area to show {what}", probe, timeout)
        except Failure as failure:
            raise Failure(f"{failure}; last seen: {seen[-1] if seen else 'nothing'}") from None

    def wait_phase_change(self, name, timeout=TICK_TIMEOUT, during=None, since=None):
        """Waits for the flashing log `name` to change its background: one tick has passed.
        `since` is a phase already seen: the change is counted from it, not from a screenshot
        taken now, which on a busy machine may come after the very tick awaited."""
        before = (since if since is not None else self.area(name)).background
        return self.wait_area(name, f"a background other than {before}",
                              lambda c: c.background != before, timeout, during)

    def expect_flashing(self, name, what, background, text, plain, raised_after, during=None):
        """Log `name` flashing `what`, raised by a tick after the time `raised_after` (the
        monotonic clock's): from its `plain` background, a first phase of `text` on `background`,
        then at the next tick the two colours swapped. Returns both phases.

        Ticks come a second apart, so a log first seen flashing less than that after it was
        last seen plain shows its first phase. On a machine so busy that a second or more went
        by in between, a tick may have passed unseen and which phase came first cannot be told:
        the test says so and checks only that the two phases take turns."""
        looks = []
        first = self.wait_area(name, f"the {what}", lambda c: c.background != plain,
                               during=during, looks=looks)
        plain_last_seen = max(raised_after, looks[-2][0]) if len(looks) > 1 else raised_after
        unseen = looks[-1][1] - plain_last_seen
        if unseen < ONE_TICK_AT_MOST or first.shows(background, text):
            check(first.shows(background, text),
                  f"the {what}'s first phase is {first}, expected text {text} on {background}")
        else:
            log(f"{what}: {unseen:.2f} s between the last look at the plain log and the first at "
                "the flashing one, time for two ticks; which phase came first cannot be told")
            check(first.shows(text, background),
                  f"the {what} shows {first}, expected text {text} on {background} or the reverse")
            background, text = text, background
        second = self.wait_phase_change(name, during=during, since=first)
        check(second.shows(text, background),
              f"the {what}'s next phase is {second}, expected text {background} on {text}")
        log(f"{what} phases: {first} / {second}")
        return first, second

    def acknowledge(self, name, window_colour):
        """Clicks the acknowledge button of the flashing log `name`, which then shows black text
        on the window colour at once, well within a tick. The log's own phases are the clock:
        the click follows a phase change just seen, so the next tick comes no sooner than
        ONE_TICK_AT_MOST after the last look at the phase before. A look at the log that began
        REPAINT_ROOM after the click and ended before then must find it plain; an
        acknowledgement that waited for the next tick shows the flash there. A machine so busy
        that no look fits in between cannot tell: the test says so and waits for the plain
        colours as long as a step may take."""
        rect = self.memo_inside(name)
        point = self.desktop.client_rect(self.monitor, BUTTONS[ACKNOWLEDGE[name]])
        plain = lambda c: c.shows(window_colour, BLACK)  # noqa: E731

        def look():
            began = time.monotonic()
            colours = AreaColours(self.desktop.screenshot().colours(rect))
            return began, time.monotonic(), colours

        began, _, before = look()
        started = began
        check(not plain(before), f"{name} is not flashing before its acknowledgement: {before}")
        while True:
            next_began, ended, seen = look()
            if seen.background != before.background:
                break
            began = next_began
            check(ended - started < TICK_TIMEOUT, f"{name} stopped flashing before its "
                                                  f"acknowledgement: {seen}")
        next_tick = began + ONE_TICK_AT_MOST
        x, y, w, h = point
        self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")
        clicked = time.monotonic()
        looks = []
        while True:
            look_began, look_ended, colours = look()
            if look_ended >= next_tick:
                break
            looks.append((look_began, colours))
            if plain(colours):
                log(f"{name} acknowledged: {colours}, seen {look_ended - clicked:.2f} s after "
                    f"the click, {next_tick - look_ended:.2f} s before the next tick at the "
                    "soonest")
                return colours
        telling = [c for b, c in looks if b >= clicked + REPAINT_ROOM]
        check(not telling, f"{name} still shows {telling[-1] if telling else None} "
                           f"{REPAINT_ROOM} s and more after the click, before the next tick: the "
                           "acknowledgement waits for a tick")
        log(f"{name}: no look between {REPAINT_ROOM} s after the click and the next tick on this "
            "busy machine; whether the acknowledgement came within the tick cannot be told")
        colours = self.wait_area(name, "black text on the window colour", plain, timeout=TIMEOUT)
        log(f"{name} acknowledged: {colours}")
        return colours

    def lines(self, name):
        """The text of log `name`, line by line, as the operator copies it out: select all,
        copy, and read the clipboard. An empty log has nothing to copy; ask the screen."""
        desktop = self.desktop
        desktop.activate(self.ids[name])
        deadline = time.monotonic() + TIMEOUT
        while True:
            owner = desktop.own_clipboard()
            desktop.keys("ctrl+a", "ctrl+c")
            # Our xclip ends as soon as the program takes the clipboard over. An append between
            # the two keys drops the selection and nothing is copied; then try again.
            try:
                wait_for(f"{name} to take the clipboard", lambda: owner.poll() is not None, 1.5)
                break
            except Failure:
                desktop.end(owner)
                check(time.monotonic() < deadline, f"{name} copied nothing to the clipboard")
        text = desktop.clipboard()
        check(text is not None, f"the clipboard copied from {name} cannot be read")
        # Leave the text unselected: a selection would colour the area in highlight colours.
        desktop.keys("ctrl+End")
        lines = text.replace("\r\n", "\n").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def activate_monitor(self):
        self.desktop.activate(self.monitor)

    def click_button(self, button):
        self.desktop.click(self.monitor, BUTTONS[button])


def check_places(app, title_bars=None):
    """Every window at its designed place (left and top place the frame, counted from the
    primary monitor) and size (that of the client area), at the desktop's scale within a pixel.
    title_bars, if given, are the frames' top extents the window manager chose for the windows'
    sizes: one that grew its title bar since, and kept the frame's size, took that from the
    client area's height."""
    desktop = app.desktop
    seen = []
    slack = 0 if desktop.scale == 1 else 1
    for name, design in DESIGN.items():
        left, top, width, height = (v * desktop.scale for v in design)
        left, top = left + desktop.origin[0], top + desktop.origin[1]
        window = app.ids[name]
        g = desktop.geometry(window)
        frame = desktop.frame_extents(window)
        taken = max(frame["top"] - title_bars[name], 0) if title_bars else 0
        check(abs(g["width"] - width) <= slack and -slack - taken <= g["height"] - height <= slack,
              f"{name}: client area {g['width']}x{g['height']}, expected {width:g}x{height:g}")
        place = g["x"] - frame["left"], g["y"] - frame["top"]
        check(abs(place[0] - left) <= slack and abs(place[1] - top) <= slack,
              f"{name}: frame at {place[0]},{place[1]} (client at {g['x']},{g['y']}, frame "
              f"extents {frame}), expected the frame at {left:g},{top:g}")
        seen.append(f"{name} frame at {place[0]},{place[1]}, client {g['width']}x{g['height']} "
                    f"at {g['x']},{g['y']}, frame extents {frame}")
    log("at their places: " + "; ".join(seen))


def check_task_bar_hints(app):
    """A task-bar entry for the monitor only."""
    for name in WINDOW_NAMES:
        state = app.desktop.wm_state(app.ids[name])
        skips = name != "RV93f1"
        check(("_NET_WM_STATE_SKIP_TASKBAR" in state) == skips,
              f"{name} has _NET_WM_STATE {sorted(state)}, expected it "
              f"{'with' if skips else 'without'} _NET_WM_STATE_SKIP_TASKBAR")


def raise_warning(app, clock="RV93fAlarms"):
    """35 steps up from the left end, typed into the monitor. Up to 30 no tick can raise
    anything, wherever it falls; the last five go right after a tick (seen on the flashing log
    `clock`), so that the next one reads exactly 35. Returns the time before those five: the
    warning comes with the first tick after it."""
    app.activate_monitor()
    app.desktop.keys("Home", *["Right"] * 30)
    app.wait_phase_change(clock)
    typed = time.monotonic()
    app.desktop.keys(*["Right"] * 5)
    return typed


def expect_lines(app, name, patterns):
    lines = app.lines(name)
    check(len(lines) == len(patterns),
          f"{name} holds {len(lines)} line(s), expected {len(patterns)}: {lines!r}")
    for line, pattern in zip(lines, patterns):
        check(pattern.match(line), f"{name}: line {line!r} does not match {pattern.pattern}")
    return lines

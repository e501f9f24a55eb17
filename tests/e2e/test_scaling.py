"""The program on the displays operators work at: a desktop scaled for a high-resolution screen
(Xft.dpi as GNOME and KDE set it at 125, 150 and 200 %, Qt's own scale factors), several
monitors, and a scale that changes while the program runs. Read from the screen: every window's
frame at its designed place times the scale and its client area at its designed size times the
scale, within a pixel, both captions whole and clear of their buttons' frames, and the places
counted from the primary monitor's top-left.

usage: test_scaling.py PATH-TO-RV93 [SET-UP ...]     (every set-up when none is named)
"""

import os
import signal
import sys

import test_looks
import xdesk
from xdesk import check, log, wait_for

PROGRAM = sys.argv[1]

# Two monitors side by side, as GNOME and KDE set them up (RandR 1.5 monitors); the name with a
# leading * is the primary's. The primary comes first and so takes the server's one output: mutter
# makes that output RandR's primary one, and Qt counts the monitor that holds it as primary too.
LEFT, RIGHT = "1920/508x1080/286+0+0", "1920/508x1080/286+1920+0"

# name: (what the desktop is made of, the scale the program's environment sets, whether the
# captions are read)
SET_UPS = {
    "150 %": (dict(dpi=144, screen="1920x1200"), {}, True),
    # Then the window manager crashes and starts again (not in mutter's Wayland session).
    "200 %": (dict(dpi=192, screen="2560x1600"), {}, True),
    # Fractional scales go through unrounded.
    "125 %": (dict(dpi=120, screen="1600x1000"), {}, True),
    "QT_SCALE_FACTOR=2": (dict(screen="2560x1600"), {"QT_SCALE_FACTOR": "2"}, True),
    "QT_SCREEN_SCALE_FACTORS=1.75": (dict(screen="2560x1600"),
                                     {"QT_SCREEN_SCALE_FACTORS": "1.75"}, True),
    "two monitors, the primary on the right": (
        dict(screen="3840x1080", monitors=(("*RIGHT", RIGHT), ("LEFT", LEFT))), {}, False),
    "two monitors, the primary on the left": (
        dict(screen="3840x1080", monitors=(("*LEFT", LEFT), ("RIGHT", RIGHT))), {}, False),
}


def check_captions(app):
    """Under openbox as the look tests read them: each caption as wide as the same text typed
    into a log, and clear of its button's frame. Under mutter the room alone: its compositor
    now and then keeps showing a text that was deleted (seen with a bare QPlainTextEdit at
    96 dpi too), and the look tests empty the log between the two captions."""
    desktop = app.desktop
    test_looks.LOOK = f"at {desktop.scale:g}x"
    if desktop.wm_name == "openbox":
        test_looks.check_captions(app)
        return
    shot = desktop.screenshot()
    for button, rect in xdesk.BUTTONS.items():
        found = test_looks.caption(shot, desktop.client_rect(app.monitor, rect))
        log(f"{test_looks.LOOK}: {button}: caption {found['width']} px wide, "
            f"{found['margin_left']} px clear of the frame on the left, "
            f"{found['margin_right']} px on the right")
        check(min(found["margin_left"], found["margin_right"]) >= test_looks.MIN_CAPTION_MARGIN,
              f"{button}'s caption is {found['margin_left']} px from the frame on the left and "
              f"{found['margin_right']} px on the right, less than "
              f"{test_looks.MIN_CAPTION_MARGIN}")


def start(desktop, env=None):
    program = desktop.start([PROGRAM], env=env)
    app = xdesk.Rv93(desktop, program)
    desktop.wait_active(app.monitor, "the monitor to be active")
    return program, app


def end(desktop, app, program):
    desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
    program.expect_exit(0)


def scaled(name):
    desktop_set_up, env, captions = SET_UPS[name]

    def run():
        with xdesk.Desktop(**desktop_set_up) as desktop:
            for factor in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
                if factor in env:
                    desktop.scale = float(env[factor])
            program, app = start(desktop, env)
            xdesk.check_places(app)
            if captions:
                check_captions(app)
            if name == "200 %" and desktop.session:
                log("mutter's Wayland session: its window manager is the compositor, whose "
                    "crash ends the session, so none starts again (test_desktop_faults)")
            elif name == "200 %":
                # The program asks the new one for each frame's place, in the screen's pixels.
                desktop.kill_window_manager(signal.SIGKILL)
                desktop.start_window_manager(desktop.wm)
                for window_name in xdesk.WINDOW_NAMES:
                    check(desktop.wait_managed(window_name) == app.ids[window_name],
                          f"{window_name} is another window now")
                xdesk.wait_until_passes("the windows back at their places",
                                        lambda: xdesk.check_places(app))
            end(desktop, app, program)

    return run


def settings_daemon(desktop, dpi):
    """An XSETTINGS manager (xsettingsd) publishing Xft/DPI, as GNOME's settings daemon does;
    returns it and its configuration file, once it owns the screen's settings selection."""
    config = os.path.join(desktop.tmp, "xsettingsd.conf")
    with open(config, "w") as f:
        f.write(f"Xft/DPI {dpi * 1024}\n")
    output = os.path.join(desktop.tmp, "xsettingsd.log")
    with open(output, "wb") as log_file:
        daemon = desktop.spawn(["xsettingsd", "-c", config], stderr=log_file)

    def owns_selection():
        check(daemon.poll() is None, f"xsettingsd ended: {open(output).read()!r}")
        return "Took ownership of selection _XSETTINGS_S0" in open(output).read()

    wait_for("xsettingsd to own the settings selection", owns_selection)
    return daemon, config


def scale_changed_while_running():
    """200 % set in the desktop's settings while the program runs at 100 %: the windows follow
    as a new start would place them, their text with them."""
    with xdesk.Desktop(screen="2560x1600") as desktop:
        daemon, config = settings_daemon(desktop, 96)
        program, app = start(desktop)
        xdesk.check_places(app)
        title_bars = {name: desktop.frame_extents(window)["top"]
                      for name, window in app.ids.items()}
        with open(config, "w") as f:
            f.write(f"Xft/DPI {192 * 1024}\n")
        daemon.send_signal(signal.SIGHUP)
        log("the settings daemon now publishes Xft/DPI 192")
        desktop.scale = 2.0
        # Where the text areas are read is measured anew.
        app.memo_rects.clear()
        # mutter (48 always, 43 now and then) draws its title bars anew at the new scale,
        # taller, and keeps each frame's size: what its title bar gains, the client area loses
        # (its policy; a new start at that scale has the taller title bar and the whole client
        # area).
        xdesk.wait_until_passes("the windows at twice their designed places and sizes",
                                lambda: xdesk.check_places(app, title_bars))
        # Placed, every window is painted anew at the new scale: the logs all of one colour
        # inside, both captions there, the same in two screenshots in a row.
        app._wait_logs_drawn()
        seen = []

        def painted():
            shot = desktop.screenshot()
            seen.append([test_looks.caption(shot, desktop.client_rect(app.monitor, rect))
                         for rect in xdesk.BUTTONS.values()])
            return len(seen) > 1 and seen[-1] == seen[-2]

        xdesk.wait_until_passes("the monitor painted at the new scale",
                                lambda: check(painted(), "not the same twice yet"))
        check_captions(app)
        end(desktop, app, program)


TESTS = {name: scaled(name) for name in SET_UPS}
TESTS["a change of scale while running"] = scale_changed_while_running

if __name__ == "__main__":
    chosen = sys.argv[2:] or list(TESTS)
    xdesk.run_tests([(name, TESTS[name]) for name in chosen])

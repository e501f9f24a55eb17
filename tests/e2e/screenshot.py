"""Takes the pictures of the program for the README and docs/. Not a test; run by hand after a
change to the windows' look (docs/make-pictures.sh runs it for every picture).

usage: screenshot.py PATH-TO-RV93 OUTPUT.png [DPI]
       screenshot.py PATH-TO-RV93 OUTPUT.png LOOK flashing|acknowledged

The first: one warning, acknowledged, and one alarm, still flashing, on a desktop of DPI
(Xft.dpi; 96 when not given). The second: the three
windows under LOOK (a look of test_looks.py: default, gnome-dark, breeze-dark, ...), an alarm
in its red phase or after its acknowledgement.
"""

import sys

import test_looks
import xdesk
from xdesk import RED

MARGIN = 12


def save_windows(desktop, app, output):
    frames = []
    for window in app.ids.values():
        g = desktop.geometry(window)
        e = desktop.frame_extents(window)
        frames.append((g["x"] - e["left"], g["y"] - e["top"],
                       g["x"] + g["width"] + e["right"], g["y"] + g["height"] + e["bottom"]))
    left = min(f[0] for f in frames) - MARGIN
    top = min(f[1] for f in frames) - MARGIN
    right = max(f[2] for f in frames) + MARGIN
    bottom = max(f[3] for f in frames) + MARGIN
    desktop.save_screenshot(output, (left, top, right - left, bottom - top))
    print(f"saved {output}: {right - left}x{bottom - top}")


def readme_picture(program, output, dpi=None):
    scaled = dict(dpi=int(dpi), screen="2560x1600") if dpi else {}
    with xdesk.Desktop(**scaled) as desktop:
        app = xdesk.Rv93(desktop, desktop.start([program]))
        desktop.wait_active(app.monitor, "the monitor to be active")
        window_colour = app.area("RV93fAlarms").background

        # A warning of 42, its last steps right after a tick (the alarms log's flash shows
        # the ticks), then acknowledged.
        desktop.keys("End")
        app.wait_area("RV93fAlarms", "the alarm", lambda c: c.shows(RED, window_colour))
        desktop.keys("Home", *["Right"] * 30)
        app.wait_phase_change("RV93fAlarms")
        desktop.keys(*["Right"] * 12)
        app.wait_area("RV93fWarnings", "the warning", lambda c: not c.uniform)
        app.acknowledge("RV93fWarnings", window_colour)
        app.wait_area("RV93fAlarms", "the red phase", lambda c: c.shows(RED, window_colour))
        save_windows(desktop, app, output)


def look_picture(program, output, look, stage):
    test_looks.LOOK = look
    with xdesk.Desktop() as desktop:
        env = test_looks.set_up_look(desktop, look)
        app = xdesk.Rv93(desktop, desktop.start([program], env=env))
        desktop.wait_active(app.monitor, "the monitor to be active")
        window_colour = app.area("RV93fAlarms").background
        desktop.keys("End")
        app.wait_area("RV93fAlarms", "the alarm", lambda c: c.shows(RED, window_colour))
        if stage == "acknowledged":
            app.click_button("buAckAlarm")
            test_looks.wait_plain(app, "RV93fAlarms", window_colour)
            # The pointer off the button: not the hovered button in the picture.
            desktop.xdotool("mousemove", "--sync", 0, 0)
        else:
            app.wait_phase_change("RV93fAlarms")
            app.wait_area("RV93fAlarms", "the red phase", lambda c: c.shows(RED, window_colour))
        save_windows(desktop, app, output)


if __name__ == "__main__":
    if len(sys.argv) in (3, 4):
        readme_picture(*sys.argv[1:4])
    else:
        look_picture(*sys.argv[1:5])

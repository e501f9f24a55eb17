"""The program under the looks of the desktops it runs in: GNOME's (Qt's gtk3 platform theme,
Cantarell 11, Adwaita or Adwaita:dark) and KDE Plasma's (plasma-integration, Breeze, Noto Sans 10,
the Breeze or Breeze Dark colour scheme), and the bare X desktop's for comparison. Read from the
screen: the buttons' captions whole and clear of the frames, the alarm's two flash phases, and
the acknowledged line readable (WCAG AA, 4.5:1). Under Breeze, the desktop then switches to
Breeze Dark while the alarm flashes: every log takes the new colours at once, scroll bars too,
and the flashing goes on in phase.

usage: test_looks.py PATH-TO-RV93 LOOK [DPI]
       (LOOK: default, gnome, gnome-dark, breeze, breeze-dark; DPI: the desktop's Xft.dpi, as
       GNOME and KDE set it at 150 or 200 %)
"""

import os
import shutil
import subprocess
import sys
import time

import xdesk
from xdesk import (BLACK, BUTTONS, MEMO, RED, check, contrast, distance, log, luminance,
                   wait_for)

# Set from the command line; screenshot.py sets them to use the looks.
PROGRAM = LOOK = DPI = None

# Fusion's window colour: what the monitor shows with no platform theme (and, Qt 6.4's gtk3
# theme having no palette of its own for Adwaita, under GNOME's light look on Debian 12).
FUSION_WINDOW = (239, 239, 239)
COLOR_SCHEMES = "/usr/share/color-schemes"
KDE_FONT = "Noto Sans,10,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
# Rows at the top and bottom of a button left out of the caption's measurement: its frame's
# rounded corners.
BUTTON_EDGE_ROWS = 4
MIN_CAPTION_MARGIN = 2
MIN_CONTRAST = 4.5


# -- the looks -------------------------------------------------------------------------------

def read_ini(path):
    """A KDE configuration file as [(group, [(key, value)])], in its own order."""
    groups = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                groups.append((line, []))
            elif "=" in line and groups:
                key, value = line.split("=", 1)
                groups[-1][1].append((key, value))
    return groups


def write_kdeglobals(config_home, scheme):
    """What Plasma's System Settings leaves in kdeglobals for `scheme`, font Noto Sans 10 and the
    Breeze widget style."""
    groups = read_ini(os.path.join(COLOR_SCHEMES, scheme + ".colors"))
    wanted = {"[General]": {"font": KDE_FONT, "ColorScheme": scheme},
              "[KDE]": {"widgetStyle": "Breeze"}}
    for name, entries in wanted.items():
        if name not in (g for g, _ in groups):
            groups.append((name, []))
        for group, keys in groups:
            if group == name:
                keys[:] = [(k, v) for k, v in keys if k not in entries] + list(entries.items())
    text = "\n\n".join(g + "\n" + "\n".join(f"{k}={v}" for k, v in keys) for g, keys in groups)
    os.makedirs(config_home, exist_ok=True)
    path = os.path.join(config_home, "kdeglobals")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(path + ".new", path)


def session_bus(desktop):
    """A private session bus, as a Plasma session has: the platform theme hears of a new colour
    scheme on it."""
    check(shutil.which("dbus-daemon") and shutil.which("dbus-send"),
          "the KDE looks need dbus-daemon and dbus-send (Debian packages dbus-daemon dbus-bin)")
    bus = desktop.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                        stdout=subprocess.PIPE)
    address = bus.stdout.readline().decode().strip()
    check(address, "dbus-daemon printed no address")
    log(f"session bus {address}, pid {bus.pid}")
    return address


def set_up_look(desktop, look):
    """The program's environment for `look`, its configuration written into the desktop's
    home."""
    config = os.path.join(desktop.tmp, "config")
    if look == "default":
        return {}
    if look.startswith("gnome"):
        os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-font-name=Cantarell 11\n")
        env = {"QT_QPA_PLATFORMTHEME": "gtk3", "XDG_CURRENT_DESKTOP": "GNOME"}
        if look == "gnome-dark":
            env["GTK_THEME"] = "Adwaita:dark"
        return env
    write_kdeglobals(config, "BreezeDark" if look == "breeze-dark" else "BreezeLight")
    return {"QT_QPA_PLATFORMTHEME": "kde", "XDG_CURRENT_DESKTOP": "KDE",
            "KDE_FULL_SESSION": "true", "DBUS_SESSION_BUS_ADDRESS": session_bus(desktop)}


# -- reading the screen ----------------------------------------------------------------------

def ink_threshold(pixels, background):
    """Antialiased glyphs blend into the background; a pixel counts as ink when it is at least
    a third of the way from the background to the text's core colour."""
    far = max((distance(p, background) for p in pixels), default=0)
    return max(far / 3, 24)


def caption(shot, rect):
    """The caption of the button at rect on the screen: its ink's columns and its room on each
    side inside the frame, row by row the least. The face is the colour most of a row has; the
    frame is what lies between the button's edge and the face."""
    x0, y0, w, h = rect
    rows = []
    for y in range(y0 + BUTTON_EDGE_ROWS, y0 + h - BUTTON_EDGE_ROWS):
        row = [shot.pixel(x, y) for x in range(x0, x0 + w)]
        face = max(set(row), key=row.count)
        left = next((i for i in range(w) if row[i] == face), 0)
        right = next((i for i in range(w - 1, -1, -1) if row[i] == face), w - 1)
        rows.append((row, face, left, right))
    middle = [p for row, _, _, _ in rows for p in row[w // 4: 3 * w // 4]]
    threshold = ink_threshold(middle, rows[len(rows) // 2][1])
    ink, margins = [], []
    for row, face, left, right in rows:
        columns = [x for x in range(left, right + 1) if distance(row[x], face) >= threshold]
        if columns:
            ink += columns
            margins.append((columns[0] - left, right - columns[-1]))
    check(ink, f"no caption found on the button at {rect}")
    return {"ink_left": min(ink), "ink_right": max(ink), "width": max(ink) - min(ink) + 1,
            "margin_left": min(m[0] for m in margins), "margin_right": min(m[1] for m in margins)}


def text_width(shot, rect):
    """The width of the ink of the text in rect, the text area's inside."""
    counts = shot.colours(rect)
    background = max(counts, key=counts.get)
    threshold = ink_threshold(counts, background)
    x0, y0, w, h = rect
    columns = [x for x in range(x0, x0 + w) for y in range(y0, y0 + h)
               if distance(shot.pixel(x, y), background) >= threshold]
    check(columns, "no typed text found in the text area")
    return max(columns) - min(columns) + 1


def check_captions(app):
    """Each caption whole: as wide as the same text typed into a log, which no frame clips, and
    clear of the frame on both sides."""
    desktop = app.desktop
    shot = desktop.screenshot()
    measured = {}
    for button, rect in BUTTONS.items():
        measured[button] = caption(shot, desktop.client_rect(app.monitor, rect))
    for button, found in measured.items():
        desktop.activate(app.warnings)
        desktop.xdotool("type", "--delay", "0", button)
        # Copied out, the text is all there; read with the monitor active, since the caret is
        # not drawn in an inactive window, and in two screenshots alike.
        check(app.lines("RV93fWarnings") == [button], f"{button} was not typed into the log")
        app.activate_monitor()
        inside = app.memo_inside("RV93fWarnings")
        line = (inside[0], inside[1], inside[2], min(inside[3], 30))
        widths = []

        def typed_width():
            widths.append(text_width(desktop.screenshot(), line))
            return len(widths) > 1 and widths[-1] == widths[-2]

        wait_for(f"{button} drawn in the warnings log", typed_width)
        width = widths[-1]
        desktop.activate(app.warnings)
        desktop.keys("ctrl+a", "Delete")
        app.wait_area("RV93fWarnings", "nothing again", lambda c: c.uniform)
        log(f"{LOOK}: {button}: caption {found['width']} px wide (typed: {width} px), "
            f"{found['margin_left']} px clear of the frame on the left, "
            f"{found['margin_right']} px on the right")
        # A button draws its caption a pixel or two wider than a text area draws the same text
        # (measured 1 to 2 px for every look); clipped, it is narrower. Scaled, the two place
        # the glyphs on the screen's pixels each their own way: a pixel less too.
        scaled = desktop.scale != 1
        check(width - scaled <= found["width"] <= width + 3,
              f"{button}'s caption is {found['width']} px wide, the same text typed {width} px: "
              "clipped, or in another font")
        check(min(found["margin_left"], found["margin_right"]) >= MIN_CAPTION_MARGIN,
              f"{button}'s caption is {found['margin_left']} px from the frame on the left and "
              f"{found['margin_right']} px on the right, less than {MIN_CAPTION_MARGIN}")
    app.activate_monitor()


THEME_PLUGINS = {"gnome": "libqgtk3.so", "breeze": "KDEPlasmaPlatformTheme6.so"}


def check_look_applied(app, look):
    """The look's platform theme loaded, and the colours light or dark as the look is."""
    g = app.desktop.geometry(app.monitor)
    window = app.desktop.screenshot().pixel(g["x"] + 4, g["y"] + g["height"] - 4)
    base = app.area("RV93fAlarms").background
    log(f"{look}: window {window}, text area {base}")
    if look == "default":
        check(window == FUSION_WINDOW, f"the monitor shows {window}, not Fusion's {FUSION_WINDOW}")
    else:
        plugin = THEME_PLUGINS[look.split("-")[0]]
        check(f'{plugin}" loaded library' in app.program.output(),
              f"the platform theme {plugin} was not loaded")
    dark = look.endswith("dark")
    check((luminance(base) < 0.1) if dark else (luminance(base) > 0.7),
          f"the text areas are {base}, not {'dark' if dark else 'light'}")
    return base


def wait_plain(app, name, window_colour, what="plain colours"):
    """Log `name` in its plain colours: text readable on the window colour."""
    def readable(c):
        return (c.background == window_colour and c.text is not None
                and contrast(c.text, c.background) >= MIN_CONTRAST)

    plain = app.wait_area(name, f"{what}: text at {MIN_CONTRAST}:1 or more on {window_colour}",
                          readable, timeout=xdesk.TIMEOUT)
    log(f"{LOOK}: {name} in {what}: {plain}, contrast {contrast(plain.text, plain.background):.1f}:1")
    return plain


def scroll_bar_colour(app, shot=None):
    """The colour most of the warnings log's vertical scroll bar shows."""
    x, y, w, h = MEMO["RV93fWarnings"]
    rect = app.desktop.client_rect(app.warnings, (x + w - 12, y + 24, 6, h - 48))
    counts = (shot or app.desktop.screenshot()).colours(rect)
    return max(counts, key=counts.get)


def switch_to_breeze_dark(app, window_colour):
    """Breeze to Breeze Dark as System Settings does it: the new scheme in kdeglobals, then the
    signal on the session bus. The alarm flashes, the warnings log is acknowledged."""
    desktop = app.desktop
    # The click that acknowledged left the keyboard focus on buAckAlarm; the scroll bar is next
    # in the tab order.
    app.activate_monitor()
    desktop.keys("Tab")
    raise_alarm(app, window_colour)
    xdesk.raise_warning(app)
    app.wait_area("RV93fWarnings", "the warning", lambda c: not c.uniform)
    app.click_button("buAckWarn")
    wait_plain(app, "RV93fWarnings", window_colour)
    bar_before = scroll_bar_colour(app)

    write_kdeglobals(os.path.join(desktop.tmp, "config"), "BreezeDark")
    env = {**desktop.env(), "DBUS_SESSION_BUS_ADDRESS": app.bus}
    subprocess.run(["dbus-send", "--session", "--type=signal", "/KGlobalSettings",
                    "org.kde.KGlobalSettings.notifyChange", "int32:0", "int32:0"],
                   env=env, check=True, timeout=xdesk.TIMEOUT)
    log("switched to Breeze Dark")
    # The acknowledged log at once, not at a tick: in the new window colour, readable.
    dark = wait_for("the warnings log in a dark window colour",
                    lambda: (lambda c: c.background if luminance(c.background) < 0.1 else None)(
                        app.area("RV93fWarnings")), timeout=xdesk.TIMEOUT)
    wait_plain(app, "RV93fWarnings", dark, "Breeze Dark's plain colours")
    bar_after = wait_for("the scroll bar in the new colours",
                         lambda: (lambda c: c if c != bar_before else None)(scroll_bar_colour(app)))
    log(f"the warnings log's scroll bar: {bar_before} before, {bar_after} after")
    check(luminance(bar_after) < 0.2, f"the scroll bar shows {bar_after}, not a dark colour")
    # The alarm flashes on in phase, now in red and the new window colour.
    first = app.wait_area("RV93fAlarms", "red and the new window colour",
                          lambda c: c.shows(RED, dark) or c.shows(dark, RED))
    second = app.wait_phase_change("RV93fAlarms", since=first)
    check(second.shows(first.text, first.background) if first.text else False,
          f"after {first} the alarm shows {second}, not the two colours swapped")
    third = app.wait_phase_change("RV93fAlarms", since=second)
    check(third.background == first.background, f"the third phase is {third}, not {first}")
    log(f"the alarm after the switch: {first} / {second} / {third}")


def raise_alarm(app, window_colour):
    app.activate_monitor()
    raised = time.monotonic()
    app.desktop.keys("End")
    return app.expect_flashing("RV93fAlarms", "alarm", RED, window_colour, window_colour, raised)


def main():
    scaled = dict(dpi=DPI, screen="2560x1600") if DPI else {}
    with xdesk.Desktop(**scaled) as desktop:
        env = set_up_look(desktop, LOOK)
        # Qt says which plugins it loads: the platform theme must be among them.
        env["QT_DEBUG_PLUGINS"] = "1"
        program = desktop.start([PROGRAM], env=env)
        app = xdesk.Rv93(desktop, program)
        app.bus = env.get("DBUS_SESSION_BUS_ADDRESS")
        desktop.wait_active(app.monitor, "the monitor to be active")
        window_colour = check_look_applied(app, LOOK)
        check_captions(app)

        raise_alarm(app, window_colour)
        app.click_button("buAckAlarm")
        plain = wait_plain(app, "RV93fAlarms", window_colour)
        if LOOK == "default":
            check(plain.shows(window_colour, BLACK), f"plain colours are {plain}, not black text")

        if LOOK == "breeze":
            switch_to_breeze_dark(app, window_colour)

        desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
        program.expect_exit(0)


if __name__ == "__main__":
    PROGRAM, LOOK = sys.argv[1], sys.argv[2]
    DPI = int(sys.argv[3]) if len(sys.argv) > 3 else None
    xdesk.run_tests([(f"the {LOOK} look" + (f" at {DPI} dpi" if DPI else ""), main)])

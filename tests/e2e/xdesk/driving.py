"""The desktop driven as an operator drives it: keys, clicks, activation and the clipboard."""

import subprocess
import time

from .waiting import TIMEOUT, Failure, log, wait_for


class Driving:
    """Mixed into Desktop, whose run(), spawn(), end() and window queries it uses."""

    def xdotool(self, *args):
        return self.run(["xdotool", *[str(a) for a in args]])

    def keys(self, *keys):
        """Typed into whatever has the keyboard focus, as an operator would."""
        self.xdotool("key", "--delay", "0", *keys)

    def activate(self, window):
        """Asks the window manager to activate (raise and focus) the window, and asks again each
        second until it is active, as an operator clicks again: a window manager that has just
        taken over the screen settles its own focus first and may drop a request meanwhile.
        Active is both the hint and the keyboard focus: a crashed window manager leaves its last
        _NET_ACTIVE_WINDOW on the root window, true of nothing."""
        self.xdotool("windowactivate", window)
        next_request = time.monotonic() + 1.0

        def active():
            nonlocal next_request
            if self.is_active(window):
                return True
            if time.monotonic() >= next_request:
                next_request = time.monotonic() + 1.0
                self.xdotool("windowactivate", window)
            return False

        try:
            wait_for(f"window {window:#x} to be active", active)
        except Failure as failure:
            raise Failure(f"{failure}; {self.describe_focus()}") from None

    def click(self, window, rect):
        x, y, w, h = self.client_rect(window, rect)
        self.xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")

    def close_from_keyboard(self, window):
        """Alt+F4, the window manager's close from the keyboard, on the active window."""
        if self.wm_name == "kwin":
            # kwin_x11 takes its shortcuts from KDE's global shortcut service, which is no part
            # of a bare kwin_x11 on a private X server: the window manager's close request is
            # what the key would have made.
            log("kwin: no global shortcut service, so Alt+F4 is sent as the window manager's "
                "close request (wmctrl -c)")
            self.run(["wmctrl", "-i", "-c", hex(window)])
        elif self.session:
            # In a Wayland session the compositor reads its shortcuts from the seat's keyboard,
            # and a key made in Xwayland (XTEST) reaches X clients alone: the close request is
            # what the compositor would have made of the key.
            log("mutter's Wayland session: a key typed into Xwayland never reaches mutter, so "
                "Alt+F4 is sent as the window manager's close request (wmctrl -c)")
            self.run(["wmctrl", "-i", "-c", hex(window)])
        else:
            self.keys("alt+F4")

    def own_clipboard(self):
        """Puts a text of ours on the clipboard, held by an xclip that stays in the foreground
        until another client takes the clipboard: its ending shows that a copy happened."""
        owner = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"],
                           stdin=subprocess.PIPE)
        owner.stdin.write(b"rv93-e2e-clipboard-sentinel")
        owner.stdin.close()
        wait_for("xclip to own the clipboard",
                 lambda: self.clipboard() == "rv93-e2e-clipboard-sentinel")
        return owner

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

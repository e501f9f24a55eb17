"""Failures and bounded waits: every wait polls something observable, and a timeout is a
failure that says what was awaited."""

import time

POLL = 0.05
TIMEOUT = 10.0


class Failure(AssertionError):
    pass


class NotYet(RuntimeError):
    """Something the window manager sets in its own time is not there yet: inside a wait_for
    probe it means "poll again", unlike a Failure."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe() until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Failure:
            raise
        except Exception as error:  # a tool that fails now may answer on the next poll
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(POLL)


def wait_until_passes(what, checks, timeout=TIMEOUT):
    """Polls checks() until it raises no Failure: for a state a window manager reaches over
    several steps (taking over windows, framing them). Fails with the last failure seen."""
    last = []

    def probe():
        try:
            checks()
            return True
        except Failure as failure:
            last[:] = [failure]
            return False

    try:
        wait_for(what, probe, timeout)
    except Failure as failure:
        raise Failure(f"{failure}; last: {last[0] if last else 'nothing'}") from None

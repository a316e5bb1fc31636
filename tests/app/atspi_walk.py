#!/usr/bin/python3
"""The desktop client's windows as a screen reader reads them, over AT-SPI.

Finds the application APP on the accessibility bus, walks every window it
shows: no focusable, showing object without a name; the contact tree's
item of Han reads SPOKEN (name and presence). Then asks for two messages
(a line "send TEXT" on standard output) and counts the announcements:
exactly one notification showing with each message's sender and text,
none of them with a time. Exit 0 when all holds, 1 when not, 77 when AT-SPI cannot
start at all.
Usage: atspi_walk.py APP SPOKEN
"""
import re
import sys
import time

SKIPPED = 77
WAIT_S = 60  # the longest wait for anything; each wait ends as soon as it holds
MOST_OBJECTS = 5000

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print(f"SKIP: AT-SPI for Python is missing ({error}); install python3-pyatspi", file=sys.stderr)
    sys.exit(SKIPPED)


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    sys.exit(f"FAIL: {what} within {WAIT_S} s")


def find_app(name):
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        count = desktop.childCount
    except Exception as error:  # the bus or the registry is not there
        print(f"SKIP: the AT-SPI registry cannot be reached ({error})", file=sys.stderr)
        sys.exit(SKIPPED)
    del count

    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        return None

    return wait_for(look, f"no application {name!r} on the accessibility bus")


def walk(root):
    """Every object under root (root included), depth first, in order."""
    stack = [root]
    seen = 0
    while stack and seen < MOST_OBJECTS:
        node = stack.pop()
        if node is None:
            continue
        seen += 1
        yield node
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue
        stack.extend(reversed(children))


def describe(node):
    try:
        return f"{node.getRoleName()} {node.name!r} in {node.parent.name!r}"
    except Exception:
        return "an object that went away"


def showing_windows(app):
    def look():
        windows = []
        for window in app:
            if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                windows.append(window)
        return windows if len(windows) >= 3 else None

    return wait_for(look, "the main window, the chat window and the history viewer showing")


def main():
    app_name, spoken = sys.argv[1], sys.argv[2]
    app = find_app(app_name)
    faults = []
    focusable = 0
    tree_items = []
    windows = showing_windows(app)
    for window in windows:
        for node in walk(window):
            try:
                states = node.getState()
                role = node.getRole()
                name = node.name
            except Exception:
                continue
            if role in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM):
                tree_items.append(name)
            if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
                focusable += 1
                if not name.strip():
                    faults.append(f"a focusable object without a name: {describe(node)}")
    print(f"windows: {', '.join(window.name for window in windows)}", file=sys.stderr)
    print(f"{focusable} focusable objects, {len(tree_items)} items", file=sys.stderr)
    if spoken not in tree_items:
        faults.append(f"no tree item reads {spoken!r}; the items read {tree_items!r}")

    # The announcements of two arriving messages.
    heard = []

    # A notification that shows: what a screen reader says wherever the focus is.
    kinds = ["object:state-changed:showing", "object:announcement"]

    def listen(event):
        try:
            if event.source.getRole() == pyatspi.ROLE_NOTIFICATION or "announcement" in event.type:
                heard.append(event.source.name if "showing" in event.type else str(event.any_data))
        except Exception:  # gone before it was asked
            pass

    pyatspi.Registry.registerEventListener(listen, *kinds)
    texts = ["hello over the bus", "and once more"]
    for text in texts:
        print(f"send {text}", flush=True)
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline and not any(text in words for words in heard):
            if not GLib.MainContext.default().iteration(False):
                time.sleep(0.05)
    while GLib.MainContext.default().iteration(False):
        pass
    pyatspi.Registry.deregisterEventListener(listen, *kinds)
    for text in texts:
        said = [words for words in heard if text in words]
        print(f"announced: {said!r}", file=sys.stderr)
        if len(said) != 1:
            faults.append(f"{len(said)} announcements of {text!r} (one wanted): {heard!r}")
        elif re.search(r"\d\d:\d\d", said[0]) or ": " not in said[0]:
            faults.append(f"the announcement {said[0]!r} is not sender and text alone")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

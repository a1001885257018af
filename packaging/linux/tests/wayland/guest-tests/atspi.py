#!/usr/bin/env python3
"""Reaches Kittora's control centre through the accessibility bus, as the
session's user. Usage:
  atspi.py press LABEL   presses the button whose text is LABEL
  atspi.py find TEXT     exits 0 when an element with that text is shown
Retries until the deadline (KITTORA_ATSPI_SECONDS, default 120): the page
may still be loading."""
import os
import sys
import time

import pyatspi

APP_NAMES = ("kittora", "nimbi")


def walk(node, depth=0, limit=40):
    """Every accessible below node, depth first."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def apps():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
        except Exception:
            continue
        if app is not None and (app.name or "").lower() in APP_NAMES + ("webkitwebprocess",):
            yield app
    # WebKit's web processes may register under their own names.
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
        except Exception:
            continue
        if app is not None and "webkit" in (app.name or "").lower():
            yield app


def find(text, role=None):
    for app in apps():
        for node in walk(app):
            try:
                name = node.name or ""
                if name.strip() != text:
                    continue
                if role is not None and node.getRole() != role:
                    continue
                return node
            except Exception:
                continue
    return None


def main():
    verb, text = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + float(os.environ.get("KITTORA_ATSPI_SECONDS", "120"))
    while time.monotonic() < deadline:
        if verb == "press":
            node = find(text, pyatspi.ROLE_PUSH_BUTTON)
            if node is not None:
                action = node.queryAction()
                for i in range(action.nActions):
                    if action.getName(i) in ("press", "click", "activate", "Press", "Click"):
                        action.doAction(i)
                        print(f"pressed {text!r} ({action.getName(i)})")
                        return 0
                if action.nActions > 0:
                    action.doAction(0)
                    print(f"pressed {text!r} ({action.getName(0)})")
                    return 0
        elif find(text) is not None:
            print(f"found {text!r}")
            return 0
        time.sleep(1)
    names = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            names.append(desktop.getChildAtIndex(i).name)
        except Exception:
            pass
    print(f"{text!r} not found; applications on the bus: {names}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Reads the desktop's accessibility tree (AT-SPI, through pyatspi) as a screen
reader does and prints one JSON line.

  a11y_overlay.py dialog TITLE        every dialog or alert named TITLE, with the
                                      application and frame holding it, its
                                      description, its push buttons and their
                                      actions, and what in that frame is focused
  a11y_overlay.py press TITLE LABEL   runs the first action of the push button
                                      LABEL in that dialog

Waits up to 60 s for the dialog; prints {"error": ...} and exits 1 when it
never comes or the bus does not answer.
"""
import json
import sys
import time

import pyatspi

DIALOG_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT}


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:  # a node that went away while read
        return []


def walk(acc, depth=0):
    if acc is None or depth > 60:
        return
    yield acc
    for child in children(acc):
        yield from walk(child, depth + 1)


def state_names(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def button(acc):
    try:
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    return {"name": acc.name, "actions": actions}


def find_dialogs(title):
    found = []
    for app in children(pyatspi.Registry.getDesktop(0)):
        for frame in children(app):
            for acc in walk(frame):
                if acc.getRole() not in DIALOG_ROLES or acc.name != title:
                    continue
                buttons = [a for a in walk(acc) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
                focused = [a.name or a.getRoleName() for a in walk(frame)
                           if a.getState().contains(pyatspi.STATE_FOCUSED)]
                found.append({
                    "app": app.name,
                    "frame": frame.name,
                    "frameStates": state_names(frame),
                    "role": acc.getRoleName(),
                    "name": acc.name,
                    "description": acc.description,
                    "states": state_names(acc),
                    "buttons": [button(b) for b in buttons],
                    "buttonObjects": buttons,
                    "focused": focused,
                })
    return found


def main():
    mode, title = sys.argv[1], sys.argv[2]
    end = time.monotonic() + 60
    last_error = "no such dialog"
    while time.monotonic() < end:
        try:
            found = find_dialogs(title)
        except Exception as e:  # the registry or the app not answering yet
            found, last_error = [], repr(e)
        if found:
            break
        time.sleep(0.5)
    else:
        print(json.dumps({"error": f"no dialog named {title!r}: {last_error}"}))
        return 1
    if mode == "press":
        label = sys.argv[3]
        for b in found[0]["buttonObjects"]:
            if b.name == label:
                ok = b.queryAction().doAction(0)
                print(json.dumps({"pressed": label, "ok": bool(ok)}))
                return 0
        print(json.dumps({"error": f"no button {label!r}"}))
        return 1
    for d in found:
        del d["buttonObjects"]
    print(json.dumps({"dialogs": found}))
    return 0


if __name__ == "__main__":
    sys.exit(main())

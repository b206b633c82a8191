#!/usr/bin/env python3
"""The floors of the C++ code: each folder includes only itself and the floors
below it, and no two product files share a base name across folders (so a
name says where a unit lives). Prints every breach and fails on any."""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))

PORTS = 'platform'  # the port headers platform/*.h and their portable sources
BELOW = {
    'base': set(),
    PORTS: {'base'},
    'store': {'base', PORTS},
    'state': {'base', PORTS, 'store'},
    'delivery': {'base', PORTS, 'store', 'state'},
    'calendar': {'base', PORTS, 'store', 'state'},
    'update': {'base', PORTS},
    'app': {'base', PORTS, 'store', 'state', 'delivery', 'calendar', 'update'},
    'platform/windows': {'base', PORTS, 'store'},
    'platform/linux': {'base', PORTS, 'store', 'state', 'delivery', 'calendar', 'update', 'app', 'web'},
}
SOURCE = re.compile(r'\.(h|hpp|cpp|c)$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def floor_of(rel):
    if rel.startswith('platform/linux/'):
        return 'platform/linux'
    if rel.startswith('platform/windows/'):
        return 'platform/windows'
    top = rel.split('/', 1)[0]
    return top if top in BELOW else None


def main():
    breaches = []
    names = defaultdict(set)
    for floor in BELOW:
        base = os.path.join(ROOT, floor)
        for dirpath, dirnames, files in os.walk(base):
            rel_dir = os.path.relpath(dirpath, ROOT)
            if floor == PORTS:
                dirnames[:] = []  # the backends are floors of their own
            for name in files:
                if not SOURCE.search(name):
                    continue
                rel = os.path.join(rel_dir, name)
                names[os.path.splitext(name)[0]].add(rel_dir)
                with open(os.path.join(dirpath, name), encoding='utf-8') as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    to = floor_of(target)
                    if to is None or to == floor:
                        continue
                    if to not in BELOW[floor]:
                        breaches.append(f'{rel}: includes {target}, a floor above or beside {floor}/')
    for name, dirs in sorted(names.items()):
        if len(dirs) > 1:
            breaches.append(f'base name "{name}" in {", ".join(sorted(dirs))}')
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())

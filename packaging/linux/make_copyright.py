#!/usr/bin/env python3
"""Writes the package's copyright file: the program's own stanza, then every
front-end package bundled into the executable with the licence its own
package.json declares.

    make_copyright.py FRONTEND_DIR OUT

The bundled packages are the ones package-lock.json lists outside the
development dependencies; each one's name, version and licence are read from
FRONTEND_DIR/<its path>/package.json, so the list follows what is installed.
"""
import json
import os
import sys

HEADER = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kittora
Upstream-Contact: The Kittora developers <dev@kittora.io>

Files: *
Copyright: 2026 The Kittora developers
License: proprietary
 All rights reserved.
 .
 The program embeds the front-end packages below, each under the licence
 its own package.json names (an SPDX expression):
 .
"""


def licence_of(manifest):
    value = manifest.get("license")
    if isinstance(value, dict):
        value = value.get("type")
    if not value and isinstance(manifest.get("licenses"), list):
        value = " OR ".join(l.get("type", "") for l in manifest["licenses"] if isinstance(l, dict))
    return value or None


def bundled(frontend):
    with open(os.path.join(frontend, "package-lock.json"), encoding="utf-8") as f:
        lock = json.load(f)
    for path, entry in sorted(lock.get("packages", {}).items()):
        if not path or entry.get("dev") or entry.get("devOptional") or entry.get("link"):
            continue
        manifest_path = os.path.join(frontend, path, "package.json")
        try:
            with open(manifest_path, encoding="utf-8") as f:
                manifest = json.load(f)
        except OSError as e:
            if entry.get("optional"):
                continue  # an optional package for another platform
            raise SystemExit(f"make_copyright: {manifest_path}: {e.strerror} (run npm ci)")
        name = manifest.get("name") or path.rsplit("node_modules/", 1)[-1]
        licence = licence_of(manifest)
        if not licence:
            raise SystemExit(f"make_copyright: {manifest_path} names no licence")
        yield name, manifest.get("version", "?"), licence


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_copyright.py FRONTEND_DIR OUT")
    frontend, out = sys.argv[1], sys.argv[2]
    lines = [f"  {name} {version}: {licence}" for name, version, licence in sorted(set(bundled(frontend)))]
    if not lines:
        raise SystemExit("make_copyright: no bundled packages found")
    text = HEADER + "\n".join(lines) + "\n"
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()

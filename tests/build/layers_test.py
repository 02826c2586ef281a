"""The layers of src/ include one way only: each file names headers of its own layer or of a
layer below it, never of one above it or beside it.

    python3 layers_test.py <src folder>
"""

import os
import re
import sys

# Layer folders, lowest first. Folders of the same rank stand beside each other and include
# neither one another. agent_bridge is one library with its subfolders.
RANKS = {
    "base": 0,
    "fs": 1,
    "process": 1,
    "records": 2,
    "git": 3,
    "scanner": 4,
    "agent_bridge": 5,
    "desktop/net": 6,
    "desktop/assets": 6,
    "desktop/app": 7,
    "desktop/commands": 8,
    "desktop/gtk": 9,
    "main.cpp": 10,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
GENERATED = {"app_manifest_values.hpp"}  # written into the build folder by CMake


def layer_of(path):
    """The layer folder a path under src/ belongs to, or None."""
    best = None
    for folder in RANKS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def violations(src):
    found = []
    for dirpath, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".cpp", ".hpp", ".in")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, src)
            own = layer_of(rel)
            if own is None:
                found.append(f"{rel}: in no layer folder")
                continue
            with open(full, encoding="utf-8") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                if header in GENERATED:
                    continue
                target = layer_of(header)
                if target is None:
                    found.append(f"{rel}: includes \"{header}\", which is in no layer folder")
                elif target != own and RANKS[target] >= RANKS[own]:
                    found.append(f"{rel} ({own}) includes \"{header}\" ({target})")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: layers_test.py <src folder>")
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print("every include points to its own layer or one below it")


if __name__ == "__main__":
    main()

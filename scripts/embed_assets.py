#!/usr/bin/env python3
"""Turns the web interface's build output into a C++ source file for the program.

  embed_assets.py --source-dir <repo> --out <file.cpp> --brotli <brotli tool>

1. dist/ must be the build of the current ui/ sources. When it is missing or older
   than any of them, it is rebuilt with `npm run build` if ui/node_modules exists;
   otherwise the step fails: an old interface is never embedded silently.
2. dist/ must hold exactly the three files the manifest lists (the page, one script,
   one stylesheet), and the page must name the other two by their keys.
3. Each file is compressed with the brotli tool at the manifest's quality into a raw
   Brotli stream; the table records its key, MIME type, compressed bytes and size.
4. The script hash is the SHA-256 digest of the uncompressed script, base64, written
   as a content-security source: 'sha256-<digest>'.
5. The window icon is the manifest's 32x32 PNG decoded to raw RGBA rows; the tray icon
   is that PNG file itself, so both show exactly the same pixels.
The output file is rewritten only when its content changes, so an unchanged build
recompiles nothing.
"""

import argparse
import base64
import fnmatch
import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

GENERATOR_VERSION = "2"


def fail(message):
    print(f"embed_assets: {message}", file=sys.stderr)
    sys.exit(1)


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.join(folder, name))
    return found


def ui_inputs(ui_dir):
    inputs = [os.path.join(ui_dir, n) for n in ("index.html", "vite.config.js", "package.json", "package-lock.json")]
    inputs += files_under(os.path.join(ui_dir, "src"))
    return [p for p in inputs if os.path.isfile(p)]


def dist_is_current(ui_dir, dist_dir):
    built = files_under(dist_dir) if os.path.isdir(dist_dir) else []
    if not built:
        return False, "dist/ is missing or empty"
    newest_input = max(os.path.getmtime(p) for p in ui_inputs(ui_dir))
    oldest_output = min(os.path.getmtime(p) for p in built)
    if newest_input > oldest_output:
        return False, "dist/ is older than the ui/ sources"
    return True, ""


def ensure_dist(ui_dir, dist_dir):
    current, why = dist_is_current(ui_dir, dist_dir)
    if current:
        return
    if not os.path.isdir(os.path.join(ui_dir, "node_modules")):
        fail(f"{why}, and ui/node_modules is not installed; run: cd ui && npm ci && npm run build")
    print(f"embed_assets: {why}; running npm run build", file=sys.stderr)
    result = subprocess.run(["npm", "run", "build"], cwd=ui_dir)
    if result.returncode != 0:
        fail("npm run build failed")
    current, why = dist_is_current(ui_dir, dist_dir)
    if not current:
        fail(f"{why} even after npm run build")


def collect_assets(dist_dir, asset_list):
    keys = sorted("/" + os.path.relpath(p, dist_dir).replace(os.sep, "/") for p in files_under(dist_dir))
    patterns = [entry["key"] for entry in asset_list["files"]]
    if len(keys) != len(patterns):
        fail(f"dist/ holds {len(keys)} files, expected exactly {len(patterns)}: {keys}")
    matched = []
    for pattern in patterns:
        hits = [k for k in keys if fnmatch.fnmatchcase(k, pattern)]
        if len(hits) != 1:
            fail(f"expected one file in dist/ for {pattern}, found {hits}")
        matched.append(hits[0])
    if sorted(matched) != keys:
        fail(f"dist/ files {keys} do not match the manifest's list {patterns}")
    return sorted(matched)


def mime_for(key, mime_types):
    ext = os.path.splitext(key)[1]
    if ext not in mime_types:
        fail(f"no MIME type for {key}")
    return mime_types[ext]


def brotli_compress(tool, quality, data):
    result = subprocess.run([tool, f"--quality={quality}", "--stdout", "-"], input=data, capture_output=True)
    if result.returncode != 0:
        fail(f"brotli failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def decode_png_rgba(data):
    """Pixels of an 8-bit RGBA, non-interlaced PNG as rows from top to bottom."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("icon is not a PNG file")
    pos, header, idat = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail("icon PNG has no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        fail("icon PNG must be 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            corner = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                fail(f"icon PNG uses unknown filter {kind}")
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def byte_array(name, data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join(str(b) for b in data[i : i + 20]) + ",")
    body = "\n".join(lines) if lines else "    0,"
    return f"const unsigned char {name}[] = {{\n{body}\n}};\n"


def cpp_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            fail(f"unexpected character in {text!r}")
    return '"' + "".join(out) + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--brotli", default="brotli")
    args = parser.parse_args()

    root = os.path.abspath(args.source_dir)
    app_dir = os.path.join(root, "app")
    with open(os.path.join(app_dir, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    asset_list = manifest["assets"]
    dist_dir = os.path.normpath(os.path.join(app_dir, asset_list["frontendDist"]))
    ensure_dist(os.path.join(root, "ui"), dist_dir)
    keys = collect_assets(dist_dir, asset_list)

    bodies = {}
    for key in keys:
        with open(os.path.join(dist_dir, key.lstrip("/")), "rb") as f:
            bodies[key] = f.read()
    script_key = next(k for k in keys if k.endswith(".js"))
    style_key = next(k for k in keys if k.endswith(".css"))
    page = bodies["/index.html"].decode("utf-8")
    for ref in (script_key, style_key):
        if f'"{ref}"' not in page:
            fail(f"index.html does not name {ref}")

    icon_path = os.path.join(app_dir, manifest["bundle"]["trayIcon"]["source"])
    with open(icon_path, "rb") as f:
        tray_png = f.read()

    quality = asset_list["compression"]["quality"]
    fingerprint = hashlib.sha256()
    fingerprint.update(GENERATOR_VERSION.encode())
    fingerprint.update(json.dumps(asset_list, sort_keys=True).encode())
    for key in keys:
        fingerprint.update(key.encode() + b"\0" + bodies[key])
    fingerprint.update(tray_png)
    stamp = f"// inputs: {fingerprint.hexdigest()}\n"
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            if f.readline() == stamp:
                return

    width, height, rgba = decode_png_rgba(tray_png)
    if (width, height) != (32, 32) or len(rgba) != 4096:
        fail(f"window icon must be 32x32 RGBA, got {width}x{height}")
    digest = base64.b64encode(hashlib.sha256(bodies[script_key]).digest()).decode()
    script_hash = f"'sha256-{digest}'"

    parts = [
        stamp,
        "// Generated from dist/ and app/ by scripts/embed_assets.py; do not edit.\n",
        '#include "desktop/assets/app_manifest.hpp"\n\n',
        "namespace kestrom::desktop::embedded {\n\n",
    ]
    entries = []
    for i, key in enumerate(keys):
        packed = brotli_compress(args.brotli, quality, bodies[key])
        parts.append(byte_array(f"ASSET_{i}", packed))
        entries.append(
            f"    {{{cpp_string(key)}, {cpp_string(mime_for(key, asset_list['mimeTypes']))}, "
            f"ASSET_{i}, {len(packed)}, {len(bodies[key])}}},"
        )
    parts.append("\nextern const EmbeddedAsset ASSETS[] = {\n" + "\n".join(entries) + "\n};\n")
    parts.append(f"extern const std::size_t ASSET_COUNT = {len(keys)};\n\n")
    parts.append(f"extern const char SCRIPT_HASH[] = {cpp_string(script_hash)};\n\n")
    parts.append("extern " + byte_array("TRAY_ICON_PNG", tray_png))
    parts.append(f"extern const std::size_t TRAY_ICON_PNG_SIZE = {len(tray_png)};\n\n")
    parts.append("extern " + byte_array("WINDOW_ICON_RGBA", rgba))
    parts.append("\n}  // namespace kestrom::desktop::embedded\n")
    text = "".join(parts)

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    temp = args.out + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temp, args.out)


if __name__ == "__main__":
    main()

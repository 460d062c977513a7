#!/usr/bin/env python3
"""Makes the page in one HTML file, which works opened from disk.

A browser opening a page as a file loads no module, worker or WebAssembly
file beside it. Here the page's modules are bundled by esbuild into one
module, written into the page; the worker's modules, with both builds of
the core (made with their WebAssembly inside them), into one classic
script, which the page starts as its workers from its own text; and the style sheet is
written into the page. The manifest and icons are left out: a page opened
as a file cannot be installed.
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def bundle(esbuild, stage, entry, form):
    out = stage / "out" / entry
    subprocess.run(
        [esbuild, str(stage / entry), "--bundle", f"--format={form}", "--log-level=error", f"--outfile={out}"],
        check=True,
    )
    text = out.read_text(encoding="utf-8")
    # A script element ends at the first "</script" in it, wherever it is.
    if re.search(r"</script", text, re.IGNORECASE):
        sys.exit(f"{entry}'s bundle holds '</script' and cannot be written into a page")
    return text


def replace_once(text, old, new):
    if text.count(old) != 1:
        sys.exit(f"index.html does not hold exactly one {old!r}")
    return text.replace(old, new)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--esbuild", required=True)
    parser.add_argument("--site", required=True, type=pathlib.Path)
    parser.add_argument("--core", required=True, type=pathlib.Path, help="the builds with their WebAssembly inside")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        stage = pathlib.Path(scratch)
        for script in args.site.glob("*.js"):
            shutil.copy(script, stage)
        for build in ("adp_core_simd.js", "adp_core_plain.js"):
            shutil.copy(args.core / build, stage)
        page = bundle(args.esbuild, stage, "app.js", "esm")
        # A classic script: a page opened as a file cannot start a module
        # worker, even from its own text.
        worker = bundle(args.esbuild, stage, "adp_worker.js", "iife")
    html = (args.site / "index.html").read_text(encoding="utf-8")
    for link in (
        '  <link rel="manifest" href="manifest.webmanifest">\n',
        '  <link rel="icon" href="icon-192.png" type="image/png">\n',
        '  <link rel="apple-touch-icon" href="icon-192.png">\n',
    ):
        html = replace_once(html, link, "")
    style = (args.site / "style.css").read_text(encoding="utf-8")
    html = replace_once(html, '<link rel="stylesheet" href="style.css">', f"<style>\n{style}</style>")
    html = replace_once(
        html,
        '<script type="module" src="app.js"></script>',
        "<script>window.ADP_SINGLE_FILE = true;</script>\n"
        f'  <script type="text/plain" id="adp-worker-source">{worker}</script>\n'
        f'  <script type="module">{page}</script>',
    )
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(html, encoding="utf-8")


if __name__ == "__main__":
    main()

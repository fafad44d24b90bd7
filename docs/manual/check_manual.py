#!/usr/bin/env python3
"""Checks the crew's manual as built.

For each language: every picture the pages show was taken by the key scripts,
the HTML page was made, shows them all and has every heading the pages link
to, and every screen that the index's
table of covered screens lists has a picture that exists. Both languages must
cover the same screens with the same pictures.

Exit 0 when all holds; otherwise every fault on its own line and exit 1.
"""
import argparse
import pathlib
import re
import sys

IMAGE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)\)")
LINK = re.compile(r"\]\((shots/[^)\s]+\.png)\)")
ANCHOR = re.compile(r"\]\(#([^)\s]+)\)")
BEGIN, END = "<!-- covered-screens -->", "<!-- /covered-screens -->"


def covered_rows(index_text):
    """The table rows between the markers: (first cell, pictures linked)."""
    if BEGIN not in index_text or END not in index_text:
        return None
    block = index_text.split(BEGIN, 1)[1].split(END, 1)[0]
    rows = []
    for line in block.splitlines():
        line = line.strip()
        if not line.startswith("|") or re.match(r"^\|[\s:|-]+\|$", line):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append((cells[0], LINK.findall(line)))
    return rows[1:]  # the header row


def check_language(source, html, language, faults):
    pages = sorted((source / language).glob("*.md"))
    if not (source / language / "index.md").exists():
        faults.append(f"{language}: no index.md")
        return None
    shown = set()
    anchors = set()
    for page in pages:
        anchors.update((page.name, a) for a in ANCHOR.findall(page.read_text(encoding="utf-8")))
        for target in IMAGE.findall(page.read_text(encoding="utf-8")):
            shown.add(target)
            if not (html / language / target).is_file():
                faults.append(f"{language}/{page.name}: shows {target}, which no key script took")

    page_html = html / language / "index.html"
    if not page_html.is_file():
        faults.append(f"{language}: {page_html} was not made")
    else:
        text = page_html.read_text(encoding="utf-8")
        for target in sorted(shown):
            if f'src="{target}"' not in text:
                faults.append(f"{language}: index.html does not show {target}")
        for name, anchor in sorted(anchors):
            if f'id="{anchor}"' not in text:
                faults.append(f"{language}/{name}: links to #{anchor}, which is no heading of the page")

    rows = covered_rows((source / language / "index.md").read_text(encoding="utf-8"))
    if rows is None:
        faults.append(f"{language}/index.md: no table of covered screens between {BEGIN} and {END}")
        return None
    if not rows:
        faults.append(f"{language}/index.md: the table of covered screens is empty")
    covered = []
    for screen, pictures in rows:
        if not pictures:
            faults.append(f"{language}/index.md: covered screen '{screen}' names no picture")
        for picture in pictures:
            if not (html / language / picture).is_file():
                faults.append(f"{language}/index.md: covered screen '{screen}': {picture} was not taken")
            if picture not in shown:
                faults.append(f"{language}/index.md: covered screen '{screen}': {picture} is shown on no page")
        covered.append(tuple(pictures))
    return covered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=pathlib.Path, required=True, help="docs/manual")
    parser.add_argument("--html", type=pathlib.Path, required=True, help="the built html folder")
    parser.add_argument("--languages", nargs="+", required=True)
    args = parser.parse_args()

    faults = []
    coverage = {}
    for language in args.languages:
        coverage[language] = check_language(args.source, args.html, language, faults)
    known = [(l, c) for l, c in coverage.items() if c is not None]
    for language, covered in known[1:]:
        first, first_covered = known[0]
        if sorted(covered) != sorted(first_covered):
            missing = set(first_covered) - set(covered)
            extra = set(covered) - set(first_covered)
            faults.append(f"{language} covers other screens than {first}: "
                          f"missing {sorted(missing)}, extra {sorted(extra)}")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    counts = ", ".join(f"{l}: {len(c)} screens" for l, c in known)
    print(f"manual complete ({counts})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

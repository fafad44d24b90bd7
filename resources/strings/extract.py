#!/usr/bin/env python3
"""Builds strings.tsv (id TAB text) from the system description's quoted texts.

Usage: extract.py DESCRIPTION.md [extra.tsv] > strings.tsv

Texts are kept exactly as quoted; a line break written as \\n stays the two
characters backslash and n (the loader turns it into a line break). The extra
file holds the labels that have no id of their own in the description (menu
captions and the like); its ids must not collide with extracted ones.
"""
import re
import sys

TABLE_ROW = re.compile(r'^\|\s*(6\d{4})\s*\|\s*"(.*)"\s*\|')
ID_THEN_TEXT = re.compile(r'\b(6\d{4})\s+\(?"([^"\n]+)"')
TEXT_THEN_ID = re.compile(r'"([^"\n]+)"\s*\((?:[^()"\n]*?,\s*)?(6\d{4})(?:,[^()"\n]*)?\)')
PRESET_LETTERS = re.compile(r'letters "A" to "J" \(string table entries 62404 to 62413\)')
MATERIALS = re.compile(r'Factory names \(string table entries 62080 to 62099[^:]*:(.*)')


def extract(lines):
    table, inline = {}, {}
    for line in lines:
        m = TABLE_ROW.match(line)
        if m:
            table.setdefault(int(m.group(1)), m.group(2))
            continue
        if PRESET_LETTERS.search(line):
            for i in range(10):
                inline.setdefault(62404 + i, chr(ord('A') + i))
        m = MATERIALS.search(line)
        if m:
            names = re.findall(r'"([^"]+)"', m.group(1))
            for i, name in enumerate(names[:20]):
                inline.setdefault(62080 + i, name)
            continue
        for m in ID_THEN_TEXT.finditer(line):
            inline.setdefault(int(m.group(1)), m.group(2))
        for m in TEXT_THEN_ID.finditer(line):
            inline.setdefault(int(m.group(2)), m.group(1))
    # A catalogue row carries the whole text (inner quotes included); prefer it.
    merged = dict(inline)
    merged.update(table)
    return merged


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding='utf-8') as f:
        strings = extract(f.read().splitlines())
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding='utf-8') as f:
            for n, line in enumerate(f, 1):
                line = line.rstrip('\n')
                if not line or line.startswith('#'):
                    continue
                sid, _, text = line.partition('\t')
                if int(sid) in strings:
                    sys.exit(f'{sys.argv[2]}:{n}: id {sid} already has a text')
                strings[int(sid)] = text
    out = sys.stdout
    out.write('# id\ttext (UTF-8; \\n is a line break, \\t a tab, \\\\ a backslash)\n')
    for sid in sorted(strings):
        text = strings[sid].replace('\t', '\\t')
        out.write(f'{sid}\t{text}\n')


if __name__ == '__main__':
    main()

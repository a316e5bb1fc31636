#!/usr/bin/env python3
"""The desktop client's texts against the table of what it must show.

Every Chinese text in the code (as the translation file lists it) is in
interface_texts.txt, word for word, and every text there is still in the
code; no text without Chinese shows in the Chinese interface unless the
table allows it; the English interface has no Chinese left, no empty or
placeholder text, and fills in the same values as the Chinese.
Usage: interface_texts.py TRANSLATION.ts TABLE.txt
"""
import html
import re
import sys

CJK = re.compile(r"[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]")
FILLED = re.compile(r"%(?:[0-9]|n|L[0-9])")


def same_form(text):
    """What is filled in, written %s whatever its form."""
    return re.sub(r"%(?:[0-9]|n|L[0-9]|s|d)", "%s", text)


def messages(path):
    with open(path, encoding="utf-8") as file:
        content = file.read()
    for block in re.findall(r"<message(?: [^>]*)?>.*?</message>", content, re.S):
        source = html.unescape(re.search(r"<source>(.*?)</source>", block, re.S).group(1))
        forms = re.findall(r"<numerusform>(.*?)</numerusform>", block, re.S)
        if not forms:
            forms = [re.search(r"<translation[^>]*>(.*?)</translation>", block, re.S).group(1)]
        unfinished = 'type="unfinished"' in block
        yield source, [html.unescape(form) for form in forms], unfinished


def table(path):
    entries = {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if fields[0] not in ("given", "ours", "latin") or len(fields) < 2:
                sys.exit(f"{path}:{number}: not a table line: {line!r}")
            if fields[0] == "ours" and len(fields) < 3:
                sys.exit(f"{path}:{number}: a text of our own says why it exists")
            entries[fields[1].replace("\\n", "\n")] = fields[0]
    return entries


def main():
    translation_file, table_file = sys.argv[1], sys.argv[2]
    wanted = table(table_file)
    faults = []
    in_code = set()
    for source, forms, unfinished in messages(translation_file):
        key = same_form(source)
        in_code.add(key)
        if key not in wanted:
            kind = "a Chinese text" if CJK.search(source) else "a text without Chinese"
            faults.append(f"{kind} not in the table: {source!r}")
        elif not CJK.search(source) and wanted[key] != "latin":
            faults.append(f"no Chinese in a text the table gives in Chinese: {source!r}")
        for form in forms:
            if unfinished or not form.strip():
                faults.append(f"no English for {source!r}")
            elif CJK.search(form):
                faults.append(f"Chinese left in the English text {form!r}")
            elif re.fullmatch(r"\W*(todo|tbd|xxx|fixme)\W*", form, re.I):
                faults.append(f"a placeholder as the English text of {source!r}")
            elif sorted(set(FILLED.findall(form))) != sorted(set(FILLED.findall(source))):
                faults.append(f"{form!r} does not fill in what {source!r} does")
    for text in wanted:
        if text not in in_code:
            faults.append(f"in the table but no longer in the code: {text!r}")
    for fault in faults:
        print(fault)
    print(f"{len(in_code)} texts checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

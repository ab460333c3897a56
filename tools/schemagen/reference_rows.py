"""The class tree (tb_type) and the publisher register (tb_press) of a new
database, made from the public reference data under data/ (sources and
licences in data/README.md).

Class tree
  * The 22 top classes get typ_id 1..22 in the order A B C D E F G H I J K N
    O P Q R S T U V X Z.
  * The second-level classes of top class n are numbered without gaps from
    100 * n + 1, in the order of the public tree.
  * Only plain current classes are taken: no alternate classes in brackets
    ("[C7]"), no braced ones ("{G5}") and no ranges ("D33/37").
  * Rule for the deeper rows: level by level (3, 4, 5), the plain children of
    the rows already taken are added in the order of BUSY_CLASSES, the
    second-level classes that libraries catalogue most, until the level holds
    its count (332, 562, 145; the fixed and added rows of a level count).
    The tree has five levels and no more.
  * A few rows keep a fixed place and wording: A11 is the first deeper row
    (2208), the chain I24 > I247 > I247.5 ends the tree at 3303..3305, so the
    next class row gets 3306, and TP311.13 (数据库理论与系统), the class of
    database books, is added on the fifth level below TP31 (its own parents
    TP311.1 and TP311 would put it on the seventh).  The other deeper rows are
    numbered onward from 2208, parents before children, in the order of the
    tree.

Publisher register
  * Group 7 comes from isbn-publishers.tsv: pr_id is the prefix, pr_name the
    name, pr_add the city without the closing 市 ("北京市" -> "北京"; a city
    whose name is a single character and 市, like "芒市", stays whole).  A row
    without a city is left out.
  * The other groups have no public source; they keep the rows of FIXED_PRESS.
  * pr_py is the pinyin initials of the name by the client's own rule
    (commonpack/pinyin.cpp): each Han character gives the lower-case first
    letter of its ICU Han-Latin reading, every other character is kept as it
    is.  "(台)..." gives "(t)...", "中国ISBN中心" gives "zgISBNzx".
"""

import csv
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

TOP_ORDER = list("ABCDEFGHIJKNOPQRSTUVXZ")

# Rows per level below the top level.
LEVEL_COUNTS = {3: 332, 4: 562, 5: 145}

# The second-level classes that libraries catalogue most, most catalogued
# first: computing, Chinese literature, foreign languages, education,
# management, mathematics, Chinese history, law, psychology and so on.
BUSY_CLASSES = [
    "TP", "I2", "H3", "G4", "F2", "O1", "K2", "D9", "B84", "F8", "J2", "R2",
    "TN", "TU", "K81", "F7", "H1", "O4", "TM", "G2", "D6", "B2", "R5", "F4",
    "TS", "O6", "J6", "G8", "K9", "I0", "I1", "F3", "E2",
]

FIRST_DEEPER_ID = 2208
LAST_CHAIN = [
    # typ_id, code, caption as this system writes it
    (3303, "I24", "小说"),
    (3304, "I247", "建国后作品"),
    (3305, "I247.5", "新体长篇、中篇小说"),
]
FIXED_CLASSES = {
    # code: caption as this system writes it (the public tree words it otherwise)
    "A11": "选集、文选",
}
EXTRA_CLASSES = [
    # code, parent code (a fourth-level class), caption
    ("TP311.13", "TP31", "数据库理论与系统"),
]
DEPTH = 5

# Publishers of the groups the public register does not cover.
FIXED_PRESS = [
    ("957-0161", "(台)文光图书有限公司", "台北"),
    ("957-13", "(台)时报文化出版企业有限公司", "台北"),
    ("962-04", "(港)三联书店(香港)有限公司", "香港"),
]

_NOT_PLAIN = re.compile(r"[\[\]{}/]")


def _tsv(name):
    with open(os.path.join(DATA, name), encoding="utf-8", newline="") as fh:
        return list(csv.DictReader(fh, delimiter="\t"))


def _plain(code):
    return bool(code) and not _NOT_PLAIN.search(code)


def class_rows():
    """tb_type rows (typ_id, typ_name, typ_par, typ_disn) in id order."""
    src = [r for r in _tsv("clc-classes.tsv") if _plain(r["code"])]
    order = {}          # (code, parent) -> position in the public tree
    children = {}       # parent code -> [(code, caption)] in tree order
    for pos, r in enumerate(src):
        key = (r["code"], r["parent_code"])
        if key in order:
            continue
        order[key] = pos
        children.setdefault(r["parent_code"], []).append((r["code"], r["caption"]))

    # Top and second level.
    rows = []
    ids = {}
    tops = dict(children[""])
    assert sorted(tops) == sorted(TOP_ORDER), sorted(tops)
    for n, code in enumerate(TOP_ORDER, 1):
        rows.append((n, code, 0, tops[code]))
        ids[code] = n
    for n, top in enumerate(TOP_ORDER, 1):
        for k, (code, caption) in enumerate(children.get(top, []), 1):
            assert k < 100, top
            rows.append((100 * n + k, code, n, caption))
            ids[code] = 100 * n + k

    # Deeper levels.
    chain = {code for _, code, _ in LAST_CHAIN}
    fixed_parent = {"A11": "A1", "I24": "I2", "I247": "I24", "I247.5": "I247"}
    level_of = {code: 2 for _, code, par, _ in rows if par}
    taken = {code: (par, FIXED_CLASSES[code]) for code, par in fixed_parent.items()
             if code in FIXED_CLASSES}                       # code -> (parent, caption)
    busy_root = {}                                           # code -> index in BUSY_CLASSES
    for i, code in enumerate(BUSY_CLASSES):
        assert level_of.get(code) == 2, code
        busy_root[code] = i
    extra_parent = {code: parent for code, parent, _ in EXTRA_CLASSES}

    def extra_level(code):
        parent = extra_parent[code]
        if parent not in level_of and parent not in taken:
            return None
        return _level(parent, taken, level_of) + 1

    frontier = list(BUSY_CLASSES)
    for level in range(3, DEPTH + 1):
        count = sum(1 for c in taken if c not in chain and _level(c, taken, level_of) == level)
        count += sum(1 for c in chain if _level_fixed(c) == level)
        count += sum(1 for c in extra_parent if extra_level(c) == level)
        nxt = []
        for parent in frontier:
            for code, caption in children.get(parent, []):
                if code in chain or code in taken or code in ids or code in extra_parent:
                    continue
                if count >= LEVEL_COUNTS[level]:
                    break
                taken[code] = (parent, caption)
                busy_root[code] = busy_root[parent]
                nxt.append(code)
                count += 1
        assert count == LEVEL_COUNTS[level], (level, count)
        frontier = nxt

    # Numbering: levels 3, 4, 5 in tree order, then the added rows, then the chain.
    def tree_pos(code):
        return order[(code, taken[code][0])]

    deeper = sorted(taken, key=lambda c: (_level(c, taken, level_of), tree_pos(c)))
    assert deeper[0] == "A11"
    next_id = FIRST_DEEPER_ID
    for code in deeper:
        parent, caption = taken[code]
        rows.append((next_id, code, ids[parent], caption))
        ids[code] = next_id
        next_id += 1
    for code, parent, caption in EXTRA_CLASSES:
        assert extra_level(code) is not None and extra_level(code) <= DEPTH, code
        rows.append((next_id, code, ids[parent], caption))
        ids[code] = next_id
        next_id += 1
    assert next_id <= LAST_CHAIN[0][0]
    for tid, code, caption in LAST_CHAIN:
        rows.append((tid, code, ids[fixed_parent[code]], caption))
        ids[code] = tid
    return rows


def _level_fixed(code):
    return {"I24": 3, "I247": 4, "I247.5": 5}[code]


def _level(code, taken, level_of):
    n = 0
    while code not in level_of:
        code = taken[code][0]
        n += 1
    return level_of[code] + n


# --- publishers -------------------------------------------------------------

_translit = None


def _transliterator():
    global _translit
    if _translit is None:
        import icu  # Debian: python3-icu
        _translit = icu.Transliterator.createInstance("Han-Latin; Latin-ASCII")
    return _translit


def _is_han(ch):
    import icu
    return icu.Script.getScript(ch).getScriptCode() == icu.UScriptCode.HAN


def pinyin_initials(text):
    """Per code point: a Han character gives its lower-case initial, every
    other character is kept as it is."""
    out = []
    for ch in text:
        if _is_han(ch):
            latin = _transliterator().transliterate(ch)
            first = latin[:1]
            if first.isascii() and first.isalpha():
                out.append(first.lower())
                continue
        out.append(ch)
    return "".join(out)


def city(text):
    parts = []
    for part in text.split("／"):
        if part.endswith("市") and len(part) > 2:
            part = part[:-1]
        parts.append(part)
    return "／".join(parts)


def press_rows():
    """tb_press rows (pr_id, pr_name, pr_add, pr_py) in ascending text order of pr_id."""
    rows = {}
    for r in _tsv("isbn-publishers.tsv"):
        if not r["city"].strip():
            continue
        rows[r["prefix"]] = (r["name"], city(r["city"]))
    for prefix, name, place in FIXED_PRESS:
        assert prefix not in rows
        rows[prefix] = (name, place)
    return [(prefix, name, place, pinyin_initials(name))
            for prefix, (name, place) in sorted(rows.items())]

"""What the tree checks of .ci share: the tree's files, C++ text read
without its comments, and the lists of places a check lets pass."""
import os
import re
import subprocess
import sys


def tree_root(script):
    """The tree whose .ci folder holds this script."""
    return os.path.dirname(os.path.dirname(os.path.abspath(script)))


def tree_files(root):
    """The files of the tree: tracked, or new and not ignored."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"], check=True,
                            capture_output=True, text=True).stdout.split("\n")
    return sorted(p for p in listed if p and os.path.exists(os.path.join(root, p)))


def strip_comments(text):
    """Comments become spaces (newlines kept); strings stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def load_exemptions(root, name, check):
    """The entries of .ci/<name>: "file | pattern | reason", a line each;
    the pattern (a Python regular expression) is looked for in the source
    lines the check flags and must match exactly one of them."""
    rules = []
    with open(os.path.join(root, ".ci", name), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) != 3 or not all(parts):
                sys.exit("%s: .ci/%s:%d: want \"file | pattern | reason\"" % (check, name, number))
            rules.append({"file": parts[0], "pattern": re.compile(parts[1]), "reason": parts[2],
                          "where": ".ci/%s:%d" % (name, number), "lines": set()})
    return rules


def exempt(hits, exemptions):
    """The hits (file, line, what, source line) no exemption names, then the
    exemptions that name no hit and those that name more than one; each
    printed."""
    bare = []
    for hit in hits:
        named = [e for e in exemptions if e["file"] == hit[0] and e["pattern"].search(hit[3])]
        for e in named:
            e["lines"].add(hit[1])
        if not named:
            bare.append(hit)
    for rel, line, name, source in bare:
        print("%s:%d: %s: %s" % (rel, line, name, source))
    stale = [e for e in exemptions if not e["lines"]]
    for e in stale:
        print("%s: exemption matches nothing any more: %s | %s" % (e["where"], e["file"], e["pattern"].pattern))
    # An exemption is for one place: a second one in its file needs a
    # reason of its own.
    wide = [e for e in exemptions if len(e["lines"]) > 1]
    for e in wide:
        print("%s: exemption covers %d places (%s lines %s), not one: %s" % (
            e["where"], len(e["lines"]), e["file"], ", ".join(map(str, sorted(e["lines"]))), e["pattern"].pattern))
    return bare, stale, wide

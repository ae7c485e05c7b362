"""What the tree checks of .ci share: the tree's files and C++ text read
without its comments."""
import os
import subprocess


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

"""The process tree as /proc shows it, for test drivers that must see their children end."""
import os


def parents():
    """Maps every process id to its parent's id."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold anything; the state and parent follow.
        found[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    return found


def process_tree(root):
    """`root` and every process below it, parents before children."""
    tree_of = parents()
    tree = [root]
    for pid in tree:
        tree.extend(child for child, parent in tree_of.items() if parent == pid)
    return tree


def alive(pid):
    """Whether `pid` is running (an ended process waiting for its parent is not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False

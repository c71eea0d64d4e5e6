"""Pools of rendered training pages: made once beside the pool, then moved in page by page so
that running trainers keep reading whole files."""
import glob
import os


def is_current(pool, version):
    """Whether the pool was made by this version of its maker."""
    done = os.path.join(pool, "done")
    return os.path.exists(done) and open(done).read().strip() == str(version)


def move_in(fresh, pool, version):
    """Moves the pages made in `fresh` into `pool`, pictures before the files that point to
    them, and marks the pool as made by `version`."""
    os.makedirs(pool, exist_ok=True)
    for name in sorted(os.listdir(fresh), key=lambda n: (not n.endswith(".png"), n)):
        os.replace(os.path.join(fresh, name), os.path.join(pool, name))
    os.rmdir(fresh)
    with open(os.path.join(pool, "done"), "w") as f:
        f.write(f"{version}\n")


def stems(pool):
    """Every page of the pool, as the path without its extension."""
    return sorted(p[:-5] for p in glob.glob(os.path.join(pool, "*.json")))

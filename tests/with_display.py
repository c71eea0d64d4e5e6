#!/usr/bin/python3
"""Runs one test command on an X display of its own, in a private D-Bus session.

    with_display.py [--timeout SECONDS] COMMAND [ARG...]

An Xvfb is started with -displayfd, so it picks a free display number itself and says which
once it accepts clients; nothing else ever uses that display, so what one test types or clicks
cannot reach another test's window. The command runs in a process group of its own under
dbus-run-session. When it ends, fails or runs past SECONDS, everything it left behind is ended
(this launcher is the reaper of the orphans, so even processes that left the group are found),
then the display. The exit status is the command's, 124 after a time-out.
"""
import ctypes
import os
import select
import signal
import subprocess
import sys
import time

from processes import alive, process_tree

SCREEN = "1280x1024x24"
# How long Xvfb may take to accept clients on a loaded machine.
START_PATIENCE = 120
# How long a process may take to end after SIGTERM before it gets SIGKILL.
END_PATIENCE = 15
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36

libc = ctypes.CDLL(None, use_errno=True)


class Stopped(Exception):
    pass


def die_with_parent():
    # Run in the child before exec: a launcher that is killed outright takes it along.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def descendants():
    """Every live process below this one."""
    return [pid for pid in process_tree(os.getpid())[1:] if alive(pid)]


def reap():
    """Collects every child that has ended (orphans come to this process too)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_all(keep=()):
    """Ends every descendant except `keep`: SIGTERM, then SIGKILL for what is still there."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        targets = [pid for pid in descendants() if pid not in keep]
        if not targets:
            return
        for pid in targets:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + END_PATIENCE
        while time.monotonic() < deadline:
            reap()
            if not [pid for pid in descendants() if pid not in keep]:
                return
            time.sleep(0.05)


def start_display():
    """Starts Xvfb and answers (process, display name) once it accepts clients."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        preexec_fn=die_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_PATIENCE
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                raise RuntimeError("Xvfb did not report its display within %d s" % START_PATIENCE)
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended before it reported a display: "
                                   + server.stderr.read().decode(errors="replace").strip())
            number += chunk
    except BaseException:
        server.kill()
        server.wait()
        raise
    finally:
        os.close(read_end)
    # Its messages are of no interest once it runs; a full pipe must not stall it.
    server.stderr.close()
    return server, ":" + number.decode().strip()


def run(command, timeout):
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def stop(signum, _frame):
        raise Stopped("stopped by signal %d" % signum)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)

    server = None
    status = 1
    try:
        server, display = start_display()
        env = dict(os.environ, DISPLAY=display)
        for var in ("WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            env.pop(var, None)
        test = subprocess.Popen(["dbus-run-session", "--", *command], env=env, start_new_session=True,
                                preexec_fn=die_with_parent)
        try:
            status = test.wait(timeout=timeout)
            if status < 0:
                status = 128 - status
        except subprocess.TimeoutExpired:
            print("with_display: %s did not end within %d s" % (command[0], timeout), file=sys.stderr, flush=True)
            status = 124
    except Stopped as e:
        print("with_display: %s" % e, file=sys.stderr, flush=True)
        status = 130
    except (OSError, RuntimeError) as e:
        print("with_display: %s" % e, file=sys.stderr, flush=True)
        status = 1
    finally:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        # The test's own processes first, with the display still there; then the display.
        end_all(keep=(server.pid,) if server else ())
        if server:
            server.terminate()
            try:
                server.wait(timeout=END_PATIENCE)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        reap()
    return status


def main(argv):
    timeout = 600
    if len(argv) > 2 and argv[1] == "--timeout":
        timeout = int(argv[2])
        argv = argv[2:]
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    return run(argv[1:], timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""CPU time that the notch's pointer tracking costs, side by side with a bare one-window WebKitGTK
program idling for the same time, on one Xvfb display (with a window manager, as on a desktop).

  bare:        the bare program showing the start page, idle
  far still:   Ovix Desktop with the notch enabled, its page ready (from a loopback stand-in
               service), the panel closed and the pointer resting far from it
  far moving:  the same with the pointer moving to and fro far from the notch
  inside open: the panel opened and the pointer resting on its interactive part

For each: CPU seconds of the program and every helper process over the window, as the scheduler
counts them (every thread of every process; exact, where the tick-sampled user and system times
are not for a thread that wakes often and briefly),
as a share of one core, and for Ovix the pointer thread's own share (the tracking itself) and how
often that thread woke up.

Usage: measure.py OVIX_BINARY BARE_BINARY DIST_DIR SERVICE_SCRIPT PORT [SECONDS]
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from measure_session import Control, fresh_env, start_service, start_xvfb, stop, tree  # noqa: E402

OVIX, BARE, DIST, SERVICE, PORT = sys.argv[1:6]
SECONDS = float(sys.argv[6]) if len(sys.argv) > 6 else 60.0
POINTER_THREAD = "ovix-notch-ptr"


def task_cpu(task_dir):
    """Seconds on a CPU, as the scheduler counts them (nanoseconds, not sampled at the tick)."""
    with open(f"{task_dir}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def process_cpu(pid):
    total = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            total += task_cpu(f"/proc/{pid}/task/{tid}")
        except OSError:
            pass
    return total


def tree_cpu(pid):
    total = 0.0
    for p in tree(pid):
        try:
            total += process_cpu(p)
        except OSError:
            pass
    return total


def thread_stats(pid, name):
    """The named thread's CPU seconds and the times it was switched out (each wake ends in one)."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            return task_cpu(f"/proc/{pid}/task/{tid}"), switches
        except OSError:
            pass
    return None


def over_window(pid):
    """Over SECONDS: the whole tree's share of one core, and the pointer thread's share and wakes
    per second (None if absent)."""
    tree0, thread0, t0 = tree_cpu(pid), thread_stats(pid, POINTER_THREAD), time.monotonic()
    time.sleep(SECONDS)
    tree1, thread1, t1 = tree_cpu(pid), thread_stats(pid, POINTER_THREAD), time.monotonic()
    if thread0 is None or thread1 is None:
        return (tree1 - tree0) / (t1 - t0), None, None
    return (tree1 - tree0) / (t1 - t0), (thread1[0] - thread0[0]) / (t1 - t0), (thread1[1] - thread0[1]) / (t1 - t0)


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], env={"PATH": "/usr/bin:/bin", "DISPLAY": display}, check=True)


def run_bare(display, root):
    env = fresh_env(display, root, {})
    proc = subprocess.Popen([BARE, DIST, ""], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)  # past the first paint and the web process's start
        return over_window(proc.pid)[0]
    finally:
        stop(proc)


def run_ovix(display, root, cert):
    env = fresh_env(display, root, {"OVIX_E2E_CONTROL": f"{root}/control.sock", "OVIX_E2E_TRUST_CERT": cert})
    proc = subprocess.Popen([OVIX], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        control = Control(f"{root}/control.sock", proc)
        control.wait("notch", "window.__notch && window.__notch.ready === 'ok'")
        # Closed, and the pointer in the far corner of the screen.
        xdotool(display, "mousemove", "1900", "1060")
        time.sleep(3)
        far = over_window(proc.pid)

        # Still closed, the pointer moving to and fro in that corner as a mouse moves it (an
        # absolute move of xdotool is a warp, which no input device reports).
        moving = threading.Event()

        def move():
            steps = [("--", "-200", "-160"), ("--", "200", "160")]
            i = 0
            while not moving.is_set():
                xdotool(display, "mousemove_relative", *steps[i % 2])
                i += 1
                time.sleep(0.02)

        mover = threading.Thread(target=move)
        mover.start()
        try:
            far_moving = over_window(proc.pid)
        finally:
            moving.set()
            mover.join()
        xdotool(display, "mousemove", "1900", "1060")

        # Opened, with an interactive part and the pointer resting on it.
        second = subprocess.run([OVIX, "ovix://notch"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if second.returncode != 0:
            raise RuntimeError("ovix://notch failed")
        control.wait("notch", "window.__notch.events.includes('notch:open')")
        control.eval("notch", "(window.__OVIX_IPC__.invoke('notch_set_hit_rect', "
                              "{ rect: { x: 0, y: 0, width: 720, height: 200 } }), true)")
        xdotool(display, "mousemove", "960", "100")
        time.sleep(3)
        inside = over_window(proc.pid)
        return far, far_moving, inside
    finally:
        stop(proc)


def main():
    xvfb, display = start_xvfb()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env={"PATH": "/usr/bin:/bin", "DISPLAY": display},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="ovix-notch-cpu-")
    try:
        service, cert = start_service(work, SERVICE, PORT)
        try:
            far, far_moving, inside = run_ovix(display, f"{work}/ovix", cert)
        finally:
            stop(service)
        bare = run_bare(display, f"{work}/bare")

        pct = lambda share: f"{share * 100:6.2f} %" if share is not None else "   n/a  "
        wakes = lambda rate: f"{rate:6.1f} wakes/s" if rate is not None else "   n/a"
        print(f"CPU time per {SECONDS:.0f} s as a share of one core (every thread of every process of the program):")
        print(f"  bare WebKitGTK program, idle          {pct(bare)}")
        for label, run in (("ovix, notch ready, pointer far, still ", far),
                           ("ovix, notch ready, pointer far, moving", far_moving),
                           ("ovix, notch open, pointer inside     ", inside)):
            print(f"  {label} {pct(run[0])}   pointer thread {pct(run[1])} {wakes(run[2])}")
        print(f"  tracking with the pointer far and still: {pct(far[1])} of one core   (aim: under 0.3 %)")
    finally:
        stop(wm)
        stop(xvfb)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()

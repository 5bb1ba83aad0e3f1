#!/usr/bin/env python3
"""Side-by-side start-up, memory and command round-trip measurements of Ovix Desktop against a
bare one-window WebKitGTK program showing the same start page, in one run, on one Xvfb display.

  start-up:   exec to the start page's first paint (paint timing of the page, as epoch time)
  memory:     PSS of the program and all its helper processes; Ovix with "main", "notch" and
              "overlay" loaded (pages from a loopback stand-in service), the bare program with its
              one window
  round trip: page -> program -> page for a command the start page may call (whether the main
              window is maximised), per call, in blocks of 20 sequential calls (the page's clock
              has whole-millisecond resolution), 1000 calls a run; Ovix through its page API, the
              bare program through the engine's own message-with-reply channel, answered by a
              handler that reads the same command and window from the message. Runs alternate,
              so both see the same machine load.

Usage: measure.py OVIX_BINARY BARE_BINARY DIST_DIR SERVICE_SCRIPT PORT [RUNS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from measure_session import Control, fresh_env, start_service, start_xvfb, stop, tree  # noqa: E402

OVIX, BARE, DIST, SERVICE, PORT = sys.argv[1:6]
RUNS = int(sys.argv[6]) if len(sys.argv) > 6 else 7
RT_ROUNDS = 5

# The timed loop both programs run in their start page: `call()` makes one call and returns its
# promise. Sets window.__rt to the per-call times of each block, in ms.
RT_LOOP = r"""async (call) => {
  const times = [];
  for (let i = 0; i < 20; i++) await call();
  for (let b = 0; b < 50; b++) {
    const t = performance.now();
    for (let i = 0; i < 20; i++) await call();
    times.push((performance.now() - t) / 20);
  }
  return times;
}"""
OVIX_CALL = "() => window.__OVIX_IPC__.invoke('plugin:window|is_maximized', { label: 'main' })"
BARE_CALL = ("() => window.webkit.messageHandlers.bare.postMessage("
             "{ cmd: 'plugin:window|is_maximized', args: { label: 'main' } })")
# In the bare program the loop starts half a second after the page's load, as in Ovix, and hands
# its result back through the title.
BARE_RT = ("addEventListener('load', () => setTimeout(async () => { document.title = 'rt ' + JSON.stringify("
           "await (" + RT_LOOP + ")(" + BARE_CALL + ")); }, 500));")

RECORDER = r"""(() => {
  const report = (t) => {
    if (window.__paintEpoch !== undefined) return;
    window.__paintEpoch = performance.timeOrigin + t;
    window.__paintKind = kind;
    if (window.__reportTitle) document.title = "paint " + window.__paintEpoch.toFixed(1) + " " + (window.__dclEpoch || 0).toFixed(1);
  };
  let kind = "first-contentful-paint";
  addEventListener("DOMContentLoaded", () => { window.__dclEpoch = performance.timeOrigin + performance.now(); });
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === "first-contentful-paint") report(e.startTime);
    }).observe({ type: "paint", buffered: true });
  } catch (_) {}
  addEventListener("DOMContentLoaded", () => requestAnimationFrame(() => requestAnimationFrame(() => {
    if (window.__paintEpoch === undefined) { kind = "second animation frame"; report(performance.now()); }
  })));
})();"""


def pss_mb(pid):
    total, names = 0, []
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
            with open(f"/proc/{p}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return total / 1024.0, names


def run_bare(display, root, measure_memory):
    env = fresh_env(display, root, {})
    t0 = time.time() * 1000
    proc = subprocess.Popen([BARE, DIST, "window.__reportTitle = true;" + RECORDER], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    paint = float(line.split()[1]) - t0
    dcl = float(line.split()[2]) - t0
    mem = None
    if measure_memory:
        time.sleep(3)
        mem = pss_mb(proc.pid)
    stop(proc)
    return paint, mem, dcl


def run_bare_roundtrip(display, root):
    env = fresh_env(display, root, {})
    proc = subprocess.Popen([BARE, DIST, BARE_RT], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    try:
        for line in proc.stdout:
            if line.startswith("rt "):
                return json.loads(line[3:])
        raise RuntimeError("the bare program ended before its round trip")
    finally:
        stop(proc)


def run_ovix(display, root, with_service, cert, measure):
    extra = {"OVIX_E2E_CONTROL": f"{root}/control.sock", "OVIX_E2E_PAGE_SCRIPT": RECORDER}
    if cert:
        extra["OVIX_E2E_TRUST_CERT"] = cert
    env = fresh_env(display, root, extra)
    t0 = time.time() * 1000
    proc = subprocess.Popen([OVIX], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    control = Control(f"{root}/control.sock", proc)
    # The page keeps its own paint time, so asking seldom loses nothing, and every question is work
    # for the program and its page while they start (the bare program tells through its title).
    paint = control.wait("main", "location.href.startsWith('ovix-app:') && window.__paintEpoch", interval=0.2) - t0
    kind = control.eval("main", "window.__paintKind || null")
    dcl = control.eval("main", "window.__dclEpoch || 0") - t0
    result = {"paint": paint, "kind": kind, "dcl": dcl}
    if measure == "memory":
        for label in ("main", "notch", "overlay"):
            control.wait(label, "document.readyState === 'complete' && location.href.startsWith('https://')")
        time.sleep(3)
        result["memory"] = pss_mb(proc.pid)
    elif measure == "roundtrip":
        control.wait("main", "document.readyState === 'complete'")
        time.sleep(0.5)
        control.eval("main", f"(window.__rt = null, ({RT_LOOP})({OVIX_CALL}).then((t) => {{ window.__rt = t; }}), true)")
        # Asked seldom: every question is work for the page and the program while they are timed.
        deadline = time.time() + 120
        while (times := control.eval("main", "window.__rt")) is None:
            if time.time() > deadline:
                raise RuntimeError("the round trip did not finish")
            time.sleep(0.5)
        result["roundtrip"] = times
    stop(proc)
    return result


def quantiles(times):
    """Median, 90th percentile and maximum."""
    ordered = sorted(times)
    return statistics.median(ordered), ordered[int(len(ordered) * 0.9)], ordered[-1]


def main():
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="ovix-measure-")
    try:
        bare_paint, ovix_paint, bare_dcl, ovix_dcl, kinds = [], [], [], [], set()
        for i in range(RUNS):
            # Alternate, so both see the same cache state and machine load.
            b = run_bare(display, f"{work}/bare-{i}", False)
            bare_paint.append(b[0])
            bare_dcl.append(b[2])
            r = run_ovix(display, f"{work}/ovix-{i}", False, None, None)
            ovix_paint.append(r["paint"])
            ovix_dcl.append(r["dcl"])
            kinds.add(r["kind"])

        ovix_rt, bare_rt = [], []
        for i in range(RT_ROUNDS):
            bare_rt += run_bare_roundtrip(display, f"{work}/bare-rt-{i}")
            ovix_rt += run_ovix(display, f"{work}/ovix-rt-{i}", False, None, "roundtrip")["roundtrip"]

        service, cert = start_service(work, SERVICE, PORT)
        try:
            ovix_mem = run_ovix(display, f"{work}/ovix-mem", True, cert, "memory")["memory"]
        finally:
            stop(service)
        bare_mem = run_bare(display, f"{work}/bare-mem", True)[1]

        bp, op = statistics.median(bare_paint), statistics.median(ovix_paint)
        print(f"first paint of the start page (median of {RUNS}, measured by {', '.join(sorted(kinds))}):")
        print(f"  bare WebKitGTK program   {bp:7.1f} ms   runs: {', '.join(f'{v:.0f}' for v in bare_paint)}")
        print(f"  ovix-desktop             {op:7.1f} ms   runs: {', '.join(f'{v:.0f}' for v in ovix_paint)}")
        print(f"  ratio                    {op / bp:7.2f} x   (aim: within 1.0 x)")
        bd, od = statistics.median(bare_dcl), statistics.median(ovix_dcl)
        print(f"start page's DOMContentLoaded (median of {RUNS}):")
        print(f"  bare {bd:7.1f} ms   ovix {od:7.1f} ms   ratio {od / bd:.2f} x")
        print("memory, PSS of the program and all its processes:")
        print(f"  bare, one window         {bare_mem[0]:7.1f} MB   {' '.join(bare_mem[1])}")
        print(f"  ovix, main+notch+overlay {ovix_mem[0]:7.1f} MB   {' '.join(ovix_mem[1])}")
        print(f"  ratio                    {ovix_mem[0] / bare_mem[0]:7.2f} x   (aim: within 0.8 x)")
        print(f"command round trip page -> program -> page ({RT_ROUNDS} runs of 50 blocks of 20 sequential calls, "
              "per call):")
        bare_q, ovix_q = quantiles(bare_rt), quantiles(ovix_rt)
        print(f"  bare message with reply  median {bare_q[0]:.3f} ms   p90 {bare_q[1]:.3f} ms   max {bare_q[2]:.3f} ms")
        print(f"  ovix-desktop             median {ovix_q[0]:.3f} ms   p90 {ovix_q[1]:.3f} ms   max {ovix_q[2]:.3f} ms")
        print(f"  ratio                    median {ovix_q[0] / bare_q[0]:.2f} x   p90 {ovix_q[1] / bare_q[1]:.2f} x   "
              "(aim: median within 1.5 x, p90 within 2 x)")
    finally:
        stop(xvfb)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()

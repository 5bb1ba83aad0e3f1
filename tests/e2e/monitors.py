#!/usr/bin/env python3
"""Splits the test display into monitors and keeps them for as long as it runs.

Usage: monitors.py NAME:WIDTHxHEIGHT+X+Y ... (the first one is the primary and takes the screen's
output; the others have none). The X server drops the monitors a client made when that client
disconnects, so this stays connected until it is stopped. Prints "ready" once they exist.
"""
import ctypes
import signal
import sys

x = ctypes.CDLL("libX11.so.6")
r = ctypes.CDLL("libXrandr.so.2")


class Monitor(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]


class Resources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.c_void_p), ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]


x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
r.XRRAllocateMonitor.restype = ctypes.POINTER(Monitor)
r.XRRAllocateMonitor.argtypes = [ctypes.c_void_p, ctypes.c_int]
r.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Monitor)]
r.XRRGetScreenResources.restype = ctypes.POINTER(Resources)
r.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def main():
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = x.XDefaultRootWindow(display)
    resources = r.XRRGetScreenResources(display, root)
    for index, monitor_text in enumerate(sys.argv[1:]):
        name, geometry = monitor_text.split(":")
        size, xs, ys = geometry.replace("+", " ").split()
        width, height = (int(v) for v in size.split("x"))
        first = index == 0
        monitor = r.XRRAllocateMonitor(display, 1 if first else 0)
        m = monitor.contents
        m.name = x.XInternAtom(display, name.encode(), 0)
        m.primary = 1 if first else 0
        m.x, m.y, m.width, m.height = int(xs), int(ys), width, height
        m.mwidth, m.mheight = width * 254 // 960, height * 254 // 960
        if first:
            m.outputs[0] = resources.contents.outputs[0]
        r.XRRSetMonitor(display, root, monitor)
    x.XSync(display, 0)
    print("ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit(0))
    signal.pause()


if __name__ == "__main__":
    main()

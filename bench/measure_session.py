"""What the side-by-side measurements share: a private Xvfb display, a fresh home for each program,
the program's process tree, its end-to-end control socket and the loopback stand-in service."""

import json
import os
import signal
import socket
import subprocess
import time


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 16)
    os.close(r)
    return proc, ":" + number.decode().strip()


def fresh_env(display, root, extra):
    for sub in ("home", "config", "data", "state", "cache", "run"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    os.chmod(os.path.join(root, "run"), 0o700)
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": display, "HOME": f"{root}/home",
           "XDG_CONFIG_HOME": f"{root}/config", "XDG_DATA_HOME": f"{root}/data", "XDG_STATE_HOME": f"{root}/state",
           "XDG_CACHE_HOME": f"{root}/cache", "XDG_RUNTIME_DIR": f"{root}/run"}
    env.update(extra)
    return env


def tree(pid):
    """The process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except OSError:
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def stop(proc):
    """Ends the process and waits until its helper processes are gone too, so that the next
    program measured does not start beside the end of this one."""
    helpers = [p for p in tree(proc.pid) if p != proc.pid]
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for last_resort in (False, True):
        deadline = time.time() + 5
        while helpers and time.time() < deadline:
            helpers = [p for p in helpers if not _is_gone(p)]
            time.sleep(0.01)
        if not helpers or last_resort:
            return
        for p in helpers:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass


def _is_gone(pid):
    """Ended: no such process, or one that only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def start_service(work, script, port):
    """The stand-in service on a throw-away certificate; (process, certificate path) once it listens."""
    cert, key = f"{work}/cert.pem", f"{work}/key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key,
                    "-out", cert], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service = subprocess.Popen(["python3", script, "--port", port, "--cert", cert, "--key", key],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    service.stdout.readline()
    return service, cert


class Control:
    """The test build's control socket: scripts evaluated in a window's page."""

    def __init__(self, path, proc, timeout=30):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline or proc.poll() is not None:
                    raise RuntimeError("no control socket")
                time.sleep(0.01)
        self.file = self.sock.makefile("rw")

    def eval(self, label, js):
        self.file.write(json.dumps({"op": "eval", "label": label, "js": js}) + "\n")
        self.file.flush()
        answer = json.loads(self.file.readline())
        if not answer.get("ok"):
            raise RuntimeError(answer.get("error"))
        return answer["value"]

    def wait(self, label, js, timeout=30, interval=0.01):
        """The script's first value that is neither null nor false, asked every `interval` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                value = self.eval(label, js)
                if value not in (None, False):
                    return value
            except RuntimeError:
                pass
            time.sleep(interval)
        raise RuntimeError("timed out waiting for " + js)

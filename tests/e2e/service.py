#!/usr/bin/env python3
"""A stand-in for the web service on loopback, for the end-to-end tests only.

Serves over HTTPS with a throw-away certificate:
  /            a service page; it embeds /frame from another origin (127.0.0.1) and records what
               that frame could reach
  /frame       the foreign frame: it tries every way to reach the program and reports back
  /clipboard   a service page whose foreign frame (/clipboard-frame on 127.0.0.1) tries the
               clipboard without a gesture and reports what it could do
  /to-file     a redirect to a file: URL
  /srcdoc      a service page with a frame of inline content (srcdoc); it records the frame's text
  /framed-file a service page whose foreign frame (/to-file on 127.0.0.1) is redirected to a file:
               URL; it records when its own load, which waits for the frame's, has ended
  /long-top    a service page whose foreign frame (/long-top-frame on 127.0.0.1) sets top.location
               to a service address with a query of the length the page asks it for; the page
               records each length the frame has sent the top frame to
  /redirect-to-pricing   a redirect to a public route of the service (which belongs in the browser)
  /desktop/notch  the notch page: reports ready, records the events it hears (the shortcut keys'
               with their payloads) and the presses that reach it, and links to another origin
  /desktop/overlay  the capture overlay's page, as small as the real one's duties: it shows the
               frozen image (held back while a test asks, and recorded once painted), turns a drag
               into an area (Escape cancels), and plays the glow as an orange frame along its
               edges, ended after 300 ms unless a test holds it
  /__e2e/drop/PATH   makes every request for /PATH fail as a dropped connection, until
  /__e2e/serve/PATH  serves it again (--drop PATH does the same from the start)
  /anything    a plain page
Every request is logged on standard output as "GET <path>".
"""
import argparse
import http.server
import ssl

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Service</title></head>
<body><h1>service</h1>
<script>
window.__frameReport = null;
window.addEventListener("message", (e) => { if (e.data && e.data.kind === "frame-report") window.__frameReport = e.data; });
</script>
<iframe id="foreign" src="https://127.0.0.1:{port}/frame"></iframe>
</body></html>"""

FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
(async () => {
  const report = { kind: "frame-report", ipc: typeof window.__OVIX_IPC__, desktop: typeof window.__OVIX_DESKTOP__,
                   handler: "none", parent: "none" };
  try {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovix;
    if (h) {
      try { await h.postMessage({ k: "cmd", id: 1, cmd: "get_desktop_info", args: "{}" }); report.handler = "answered"; }
      catch (e) { report.handler = "refused: " + e.message; }
    }
  } catch (e) { report.handler = "error: " + e.message; }
  try {
    const ipc = window.parent.__OVIX_IPC__;
    report.parent = typeof ipc;
    if (ipc) { await ipc.invoke("get_desktop_info"); report.parent = "answered"; }
  } catch (e) { report.parent = "blocked"; }
  window.parent.postMessage(report, "*");
})();
</script></body></html>"""


CLIPBOARD_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Service</title></head>
<body><h1>clipboard</h1>
<script>
window.__clipboardReport = null;
window.addEventListener("message", (e) => { if (e.data && e.data.kind === "clipboard-report") window.__clipboardReport = e.data; });
</script>
<iframe id="foreign" src="https://127.0.0.1:{port}/clipboard-frame"></iframe>
</body></html>"""

CLIPBOARD_FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<textarea id="t">written by the frame</textarea>
<script>
(async () => {
  const report = { kind: "clipboard-report" };
  try { await navigator.clipboard.writeText("written by the frame"); report.write = "done"; }
  catch (e) { report.write = "refused"; }
  try { report.read = "read: " + await navigator.clipboard.readText(); }
  catch (e) { report.read = "refused"; }
  try { document.getElementById("t").select(); report.copy = document.execCommand("copy") ? "done" : "refused"; }
  catch (e) { report.copy = "refused"; }
  const child = document.createElement("iframe");
  document.body.appendChild(child);
  try { await child.contentWindow.navigator.clipboard.readText(); report.child = "read"; }
  catch (e) { report.child = "refused"; }
  window.parent.postMessage(report, "*");
})();
</script></body></html>"""


SRCDOC_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Service</title></head>
<body><h1>inline frame</h1>
<script>window.__inlineFrame = null;</script>
<iframe id="inline" srcdoc="<p id=text>inline content</p>"
        onload="window.__inlineFrame = this.contentDocument.getElementById('text').textContent"></iframe>
</body></html>"""


FRAMED_FILE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Service</title></head>
<body><h1>framed file</h1>
<script>
window.__frameEnded = false;
// A refused frame load fires no event on the frame; the page's own load waits for it to end.
window.addEventListener("load", () => { window.__frameEnded = true; });
</script>
<iframe id="foreign" src="https://127.0.0.1:{port}/to-file"></iframe>
</body></html>"""


LONG_TOP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Service</title></head>
<body><h1>long address</h1>
<script>
window.__longFrame = { ready: false, sent: [] };
window.addEventListener("message", (e) => {
  if (e.data && e.data.kind === "long-ready") window.__longFrame.ready = true;
  if (e.data && e.data.kind === "long-sent") window.__longFrame.sent.push(e.data.length);
});
// The frame learns where to send the top frame, and how long a query to give it, from here.
window.__sendTopToLongAddress = (length) => {
  document.getElementById("foreign").contentWindow.postMessage({ kind: "long-go", origin: location.origin, length }, "*");
  return true;
};
</script>
<iframe id="foreign" src="https://127.0.0.1:{port}/long-top-frame"></iframe>
</body></html>"""

LONG_TOP_FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
window.addEventListener("message", (e) => {
  if (!e.data || e.data.kind !== "long-go") return;
  top.location.href = e.data.origin + "/long-landing?" + "q=" + "a".repeat(e.data.length - 2);
  window.parent.postMessage({ kind: "long-sent", length: e.data.length }, "*");
});
window.parent.postMessage({ kind: "long-ready" }, "*");
</script></body></html>"""


NOTCH = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Notch</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: transparent; }
#away { display: block; width: 200px; height: 40px; background: #333; color: #fff; }</style></head>
<body><a id="away" href="https://127.0.0.1:{port}/elsewhere">elsewhere</a>
<script>
window.__notch = { ready: null, events: [], presses: 0, keys: [] };
document.addEventListener("mousedown", () => { window.__notch.presses += 1; }, true);
(async () => {
  const ipc = window.__OVIX_IPC__;
  for (const name of ["notch:open", "notch:close", "notch:geometry", "notch:prefs", "notch:blur"]) {
    await ipc.listen(name, () => window.__notch.events.push(name));
  }
  await ipc.listen("notch:pointer", (e) => window.__notch.events.push("notch:pointer " + e.payload));
  for (const name of ["notch:hotkey", "notch:capture", "notch:escape"]) {
    await ipc.listen(name, (e) => window.__notch.keys.push({ event: name, payload: e.payload }));
  }
  try { await ipc.invoke("notch_page_ready"); window.__notch.ready = "ok"; }
  catch (e) { window.__notch.ready = String(e); }
})();
</script></body></html>"""


OVERLAY = """<!doctype html><html><head><meta charset="utf-8"><title>Ovix Overlay</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: transparent; overflow: hidden; }
img { position: fixed; inset: 0; width: 100%; height: 100%; }
#glow { display: none; position: fixed; inset: 0; box-shadow: inset 0 0 0 24px rgb(255, 136, 0); }
body.glowing #glow { display: block; }</style></head>
<body><img id="frozen" alt="" draggable="false"><div id="glow"></div>
<script>
const ipc = window.__OVIX_IPC__;
// painted: the number of the selection whose image has been drawn (two frames after it loaded);
// held: the one whose image waits for releaseImage() while holdImage is set.
window.__overlay = { selects: 0, shown: 0, painted: 0, held: 0, holdImage: false, releaseImage: null, flashes: 0,
                     holdGlow: false, frozen: null, sent: null, keys: [] };
for (const type of ["keydown", "keyup"]) {
  document.addEventListener(type, (e) => { if (!e.repeat) window.__overlay.keys.push(type + " " + e.key); });
}
// Width and height from the JPEG's start-of-frame marker.
const jpegSize = (buffer) => {
  const b = new Uint8Array(buffer);
  for (let i = 2; i + 9 < b.length;) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1], length = (b[i + 2] << 8) | b[i + 3];
    if (marker >= 0xc0 && marker <= 0xc2) return { height: (b[i + 5] << 8) | b[i + 6], width: (b[i + 7] << 8) | b[i + 8] };
    i += 2 + length;
  }
  return null;
};
window.__jpegSize = jpegSize;
ipc.listen("overlay:select", async () => {
  window.__overlay.selects++;
  const bytes = await ipc.invoke("overlay_frozen_image");
  const img = document.getElementById("frozen"), selection = window.__overlay.selects;
  window.__overlay.frozen = { arrayBuffer: bytes instanceof ArrayBuffer, size: jpegSize(bytes) };
  window.__overlay.shown = selection;
  if (window.__overlay.holdImage) {
    // A page slow to draw the image: two frames go by without it, then it waits for the test.
    await new Promise((go) => requestAnimationFrame(() => requestAnimationFrame(go)));
    window.__overlay.held = selection;
    await new Promise((go) => { window.__overlay.releaseImage = go; });
  }
  img.onload = () => requestAnimationFrame(() => requestAnimationFrame(() => { window.__overlay.painted = selection; }));
  img.src = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
});
let start = null;
const fraction = (e) => [e.clientX / window.innerWidth, e.clientY / window.innerHeight];
// No native drag of the image: it would swallow the mouseup.
document.addEventListener("mousedown", (e) => { e.preventDefault(); start = fraction(e); });
document.addEventListener("mouseup", (e) => {
  if (!start) return;
  const end = fraction(e);
  const area = { x: Math.min(start[0], end[0]), y: Math.min(start[1], end[1]),
                 width: Math.abs(end[0] - start[0]), height: Math.abs(end[1] - start[1]) };
  start = null;
  window.__overlay.sent = area;
  ipc.invoke("overlay_finish_area", { area });
});
document.addEventListener("keydown", (e) => { if (e.key === "Escape") ipc.invoke("overlay_cancel"); });
ipc.listen("overlay:flash", () => {
  window.__overlay.flashes++;
  document.body.classList.add("glowing");
  setTimeout(() => {
    if (window.__overlay.holdGlow) return;
    document.body.classList.remove("glowing");
    ipc.invoke("overlay_flash_done");
  }, 300);
});
</script></body></html>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--drop", action="append", default=[])
    args = parser.parse_args()
    dropped = set(args.drop)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            print("GET " + path, flush=True)
            if path.startswith("/__e2e/drop/") or path.startswith("/__e2e/serve/"):
                target = path[path.index("/", len("/__e2e/")):]
                if path.startswith("/__e2e/drop/"):
                    dropped.add(target)
                else:
                    dropped.discard(target)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path in dropped:
                self.close_connection = True
                return
            if path == "/redirect-to-pricing":
                self.send_response(302)
                self.send_header("Location", "/pricing")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path == "/to-file":
                self.send_response(302)
                self.send_header("Location", "file:///etc/passwd")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path == "/clipboard":
                body = CLIPBOARD_PAGE.replace("{port}", str(args.port))
            elif path == "/srcdoc":
                body = SRCDOC_PAGE
            elif path == "/framed-file":
                body = FRAMED_FILE_PAGE.replace("{port}", str(args.port))
            elif path == "/long-top":
                body = LONG_TOP_PAGE.replace("{port}", str(args.port))
            elif path == "/long-top-frame":
                body = LONG_TOP_FRAME
            elif path == "/clipboard-frame":
                body = CLIPBOARD_FRAME
            elif path == "/frame":
                body = FRAME
            elif path == "/desktop/notch":
                body = NOTCH.replace("{port}", str(args.port))
            elif path == "/desktop/overlay":
                body = OVERLAY
            elif path == "/":
                body = PAGE.replace("{port}", str(args.port))
            else:
                # /desktop/notch among them: the tests call the notch's commands from its page.
                body = "<!doctype html><title>Ovix Service</title><p>page " + path + "</p>"
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

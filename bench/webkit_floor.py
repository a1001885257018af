#!/usr/bin/python3
"""What WebKitGTK alone costs on this machine: the floor under the pet's figures.

Opens one see-through, composited 360x600 web view (as the pet's window is:
its own context, sandboxed, the document-viewer cache model) showing either
an empty page or a WebGL canvas that draws one turning triangle every frame,
waits, and prints PSS per process of its own tree (this Python process
standing in for the app), then quits.

    xvfb-run -a -s "-screen 0 1920x1080x24" bench/webkit_floor.py blank|webgl [--seconds 40]

Run it with the same environment as the app's software tier for a fair
floor (LP_NUM_THREADS=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) and with no other
WebKit program running (PSS splits shared library pages between processes).
Needs the system Python with python3-gi and gir1.2-webkit2-4.1 (scripts/setup.sh).
"""
import argparse
import os

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, GLib, Gtk, WebKit2  # noqa: E402

import benchlib as bench  # noqa: E402  (the process tree and PSS readers)

PAGES = {
    "blank": "<html><body></body></html>",
    "webgl": """<html><body style="margin:0;background:transparent">
<canvas id="c" width="360" height="600"></canvas><script>
const gl = document.getElementById('c').getContext('webgl', {antialias: true, alpha: true});
function shader(type, text) { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; }
const program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER,
  'attribute vec2 p; uniform float t; void main() {' +
  ' gl_Position = vec4(p.x * cos(t) - p.y * sin(t), p.x * sin(t) + p.y * cos(t), 0.0, 1.0); }'));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
  'precision mediump float; void main() { gl_FragColor = vec4(0.2, 0.2, 0.2, 1.0); }'));
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0.5, -0.5, -0.5, 0.5, -0.5]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
const turn = gl.getUniformLocation(program, 't');
function frame(t) {
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.uniform1f(turn, t / 1000);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>""",
}


def report():
    total = 0.0
    for pid, name in bench.tree(os.getpid()).items():
        pss = bench.pss_mb(pid)
        if pss >= 1:
            print(f"{name:<16} {pss:6.0f} MB (anonymous {bench.pss_mb(pid, 'Pss_Anon:'):.0f})")
        total += pss
    print(f"{'total':<16} {total:6.0f} MB", flush=True)
    Gtk.main_quit()
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", choices=sorted(PAGES))
    parser.add_argument("--seconds", type=float, default=40)
    args = parser.parse_args()

    context = WebKit2.WebContext.new()
    context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
    context.set_sandbox_enabled(True)
    window = Gtk.Window()
    window.set_default_size(360, 600)
    window.set_decorated(False)
    visual = window.get_screen().get_rgba_visual()
    if visual:
        window.set_visual(visual)
    window.set_app_paintable(True)
    view = WebKit2.WebView(web_context=context)
    view.set_background_color(Gdk.RGBA(0, 0, 0, 0))
    window.add(view)
    window.show_all()
    view.load_html(PAGES[args.page], "file:///")
    GLib.timeout_add(int(args.seconds * 1000), report)
    Gtk.main()


if __name__ == "__main__":
    main()

// Injected before any page script: a controllable clock, frame waiting and
// bookkeeping of timers, animation frames and window listeners, so tests can
// step the renderer deterministically and check that destroy leaves nothing.
(() => {
  const realNow = performance.now.bind(performance);
  const clock = { frozen: new URLSearchParams(location.search).has('realclock') ? null : realNow() };
  performance.now = () => (clock.frozen === null ? realNow() : clock.frozen);

  const live = { timeouts: new Set(), intervals: new Set(), rafs: new Set(), listeners: new Map(), delays: [] };
  const st = window.setTimeout.bind(window);
  const ct = window.clearTimeout.bind(window);
  const si = window.setInterval.bind(window);
  const ci = window.clearInterval.bind(window);
  const raf = window.requestAnimationFrame.bind(window);
  const caf = window.cancelAnimationFrame.bind(window);
  window.setTimeout = (fn, ms, ...args) => {
    live.delays.push(ms);
    const id = st((...a) => { live.timeouts.delete(id); fn(...a); }, ms, ...args);
    live.timeouts.add(id);
    return id;
  };
  window.clearTimeout = (id) => { live.timeouts.delete(id); ct(id); };
  window.setInterval = (fn, ms, ...args) => { const id = si(fn, ms, ...args); live.intervals.add(id); return id; };
  window.clearInterval = (id) => { live.intervals.delete(id); ci(id); };
  window.requestAnimationFrame = (fn) => {
    const id = raf((t) => { live.rafs.delete(id); fn(t); });
    live.rafs.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => { live.rafs.delete(id); caf(id); };
  const add = window.addEventListener.bind(window);
  const remove = window.removeEventListener.bind(window);
  window.addEventListener = (type, fn, opts) => { live.listeners.set(type, (live.listeners.get(type) ?? 0) + 1); add(type, fn, opts); };
  window.removeEventListener = (type, fn, opts) => { live.listeners.set(type, (live.listeners.get(type) ?? 0) - 1); remove(type, fn, opts); };

  const waiters = [];
  let frames = 0;
  window.__t = {
    clock,
    live,
    get frames() { return frames; },
    /** Installs the frame counter as the renderer's after-render callback. */
    hook(cat) {
      cat.setAfterRender(() => { frames++; waiters.splice(0).forEach((w) => w()); });
    },
    nextFrame() { return new Promise((ok) => waiters.push(ok)); },
    /** Moves the clock forward in steps, drawing one frame per step. */
    async advance(ms, step = 50) {
      let left = ms;
      while (left > 0) {
        const d = Math.min(step, left);
        if (clock.frozen !== null) clock.frozen += d;
        left -= d;
        await window.__t.nextFrame();
      }
    },
    liveCounts() {
      const listeners = [...live.listeners.values()].reduce((s, n) => s + n, 0);
      return { timeouts: live.timeouts.size, intervals: live.intervals.size, rafs: live.rafs.size, listeners };
    },
    /** Projects a world point with the camera the renderer is specified to use; returns host fractions. */
    project(x, y, z, aspect, orbit = 0) {
      const cam = new THREE.PerspectiveCamera(aspect >= 1 ? 31 : 38, aspect, 0.1, 100);
      cam.position.set(10.2 * Math.sin(orbit), 5, 10.2 * Math.cos(orbit) + 0.45 * (1 - Math.cos(orbit)));
      cam.lookAt(0, 1.35, 0.45);
      cam.updateMatrixWorld();
      const v = new THREE.Vector3(x, y, z).project(cam);
      return { x: (v.x + 1) / 2, y: (1 - v.y) / 2 };
    },
    /** Projected, enlarged and clamped bounding box of a world box, as a hit region is defined. */
    region(min, max, aspect) {
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (let i = 0; i < 8; i++) {
        const p = window.__t.project(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2], aspect);
        x0 = Math.min(x0, p.x); x1 = Math.max(x1, p.x); y0 = Math.min(y0, p.y); y1 = Math.max(y1, p.y);
      }
      const c = (n) => Math.min(1, Math.max(0, n));
      const rx = c(x0 - 0.012), ry = c(y0 - 0.012);
      return { x: rx, y: ry, width: c(x1 + 0.012) - rx, height: c(y1 + 0.012) - ry };
    },
    /** RGBA of the captured frame at host fractions (fx, fy). */
    pixel(img, fx, fy) {
      const x = Math.min(img.width - 1, Math.max(0, Math.round(fx * img.width)));
      const y = Math.min(img.height - 1, Math.max(0, Math.round(fy * img.height)));
      const i = (y * img.width + x) * 4;
      return [img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3]];
    },
    /** The pixel within `radius` px of (fx, fy) closest to the colour `hex`. */
    nearest(img, fx, fy, hex, radius = 2) {
      const n = parseInt(hex.slice(1), 16);
      const want = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
      const cx = Math.round(fx * img.width), cy = Math.round(fy * img.height);
      let best = null, bestD = Infinity;
      for (let y = cy - radius; y <= cy + radius; y++) {
        for (let x = cx - radius; x <= cx + radius; x++) {
          if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
          const i = (y * img.width + x) * 4;
          const px = [img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3]];
          const d = Math.max(...want.map((v, k) => Math.abs(v - px[k])));
          if (d < bestD) { bestD = d; best = px; }
        }
      }
      return best;
    },
    /**
     * Opaque pixels of a capture that lie outside every hit region and every
     * overlay element (sleep marker, key labels): the canvas must be clear there.
     */
    strayPixels(img, regions, host) {
      const hr = host.getBoundingClientRect();
      const boxes = regions.map((r) => [r.x, r.y, r.x + r.width, r.y + r.height]);
      for (const el of host.querySelectorAll('.zzz, .chip')) {
        if (getComputedStyle(el).display === 'none') continue;
        const r = el.getBoundingClientRect();
        boxes.push([(r.left - hr.left) / hr.width - 0.02, (r.top - hr.top) / hr.height - 0.05, (r.right - hr.left) / hr.width + 0.02, (r.bottom - hr.top) / hr.height + 0.02]);
      }
      let stray = 0, opaque = 0;
      for (let y = 0; y < img.height; y++) {
        for (let x = 0; x < img.width; x++) {
          if (img.data[(y * img.width + x) * 4 + 3] === 0) continue;
          opaque++;
          const fx = (x + 0.5) / img.width, fy = (y + 0.5) / img.height;
          if (!boxes.some((b) => fx >= b[0] && fx <= b[2] && fy >= b[1] && fy <= b[3])) stray++;
        }
      }
      return { stray, opaque, total: img.width * img.height };
    },
  };
})();

/**
 * Paints a coat onto the 256 × 256 body and head textures. u wraps round the
 * figure, so every mark is painted three times (shifted by −1, 0, +1 texture
 * widths) and marks across the seam join up.
 */
import type { Coat, CoatSpot } from './coats';
import { clamp } from './math';

export const TEX = 256;

type Ctx = CanvasRenderingContext2D;

function wrapped(ctx: Ctx, draw: (dx: number) => void): void {
  for (const shift of [-1, 0, 1]) draw(shift * TEX);
}

/** A leaf mark: two quadratic curves between the ends, fat in the middle, pointed at both ends. */
function leaf(ctx: Ctx, u0: number, v0: number, u1: number, v1: number, th: number, colour: string): void {
  const x0 = u0 * TEX;
  const y0 = (1 - v0) * TEX;
  const x1 = u1 * TEX;
  const y1 = (1 - v1) * TEX;
  const len = Math.hypot(x1 - x0, y1 - y0) || 1;
  const nx = -(y1 - y0) / len;
  const ny = (x1 - x0) / len;
  const mx = (x0 + x1) / 2;
  const my = (y0 + y1) / 2;
  ctx.fillStyle = colour;
  wrapped(ctx, (dx) => {
    ctx.beginPath();
    ctx.moveTo(x0 + dx, y0);
    ctx.quadraticCurveTo(mx + nx * th * TEX + dx, my + ny * th * TEX, x1 + dx, y1);
    ctx.quadraticCurveTo(mx - nx * 0.9 * th * TEX + dx, my - ny * 0.9 * th * TEX, x0 + dx, y0);
    ctx.closePath();
    ctx.fill();
  });
}

/** A wobbly patch: 49 points whose radius wobbles so it does not read as pasted on. */
function lump(ctx: Ctx, u: number, v: number, ru: number, rv: number, colour: string, rot = 0, w = 0.1, ph = 0): void {
  const cx = u * TEX;
  const cy = (1 - v) * TEX;
  const cosR = Math.cos(rot);
  const sinR = Math.sin(rot);
  ctx.fillStyle = colour;
  wrapped(ctx, (dx) => {
    ctx.beginPath();
    for (let i = 0; i <= 48; i++) {
      const t = (2 * Math.PI * i) / 48;
      const k = 1 + w * (0.7 * Math.sin(3 * t + ph) + 0.3 * Math.sin(5 * t + 1.7 * ph));
      const px = Math.cos(t) * ru * k;
      const py = Math.sin(t) * rv * k;
      const x = cx + (px * cosR - py * sinR) * TEX + dx;
      const y = cy + (px * sinR + py * cosR) * TEX;
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.closePath();
    ctx.fill();
  });
}

function hexToRgba(hex: string, alpha: number): string {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  const n = m ? parseInt(m[1], 16) : 0;
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

function mask(ctx: Ctx, colour: string): void {
  const rx = 0.18 * TEX;
  const ry = 0.238 * TEX;
  wrapped(ctx, (dx) => {
    ctx.save();
    ctx.translate(0.25 * TEX + dx, 0.533 * TEX);
    ctx.scale(1, ry / rx);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
    g.addColorStop(0, hexToRgba(colour, 1));
    g.addColorStop(0.65, hexToRgba(colour, 1));
    g.addColorStop(1, hexToRgba(colour, 0));
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(0, 0, rx, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  });
}

function spotRadius(r: number | undefined): number {
  return !r ? 0.02 : clamp(r, 0.005, 0.6);
}

function spot(ctx: Ctx, s: CoatSpot): void {
  const cx = clamp(s.x ?? 0, 0, 1) * TEX;
  const cy = (1 - clamp(s.y ?? 0, 0, 1)) * TEX;
  const rx = spotRadius(s.rx) * TEX;
  const ry = spotRadius(s.ry) * TEX;
  const rot = ((s.rotation ?? 0) * Math.PI) / 180;
  ctx.save();
  ctx.globalAlpha = clamp(s.opacity ?? 1, 0, 1);
  ctx.fillStyle = s.color ?? '#000000';
  wrapped(ctx, (dx) => {
    ctx.beginPath();
    ctx.ellipse(cx + dx, cy, rx, ry, rot, 0, Math.PI * 2);
    ctx.fill();
  });
  ctx.restore();
}

const BODY_STRIPES: [v: number, len: number, droop: number][] = [
  [0.2, 0.17, 0.05], [0.285, 0.1, 0.03], [0.37, 0.19, 0.06], [0.455, 0.12, 0.035], [0.54, 0.16, 0.05], [0.62, 0.09, 0.03],
];

type Lump = [u: number, v: number, ru: number, rv: number, which: 'A' | 'B', rot: number, w: number, ph: number];

const BODY_LUMPS: Lump[] = [
  [0.04, 0.42, 0.15, 0.2, 'A', 0.2, 0.12, 0.6],
  [0.56, 0.22, 0.13, 0.13, 'B', 0, 0.14, 2.1],
  [0.78, 0.5, 0.16, 0.22, 'B', 0, 0.12, 4.2],
  [0.5, 0.56, 0.1, 0.12, 'A', 0, 0.14, 1.3],
];

const HEAD_LUMPS: Lump[] = [
  [0.1, 0.7, 0.14, 0.28, 'A', 0.3, 0.12, 0.7],
  [0.41, 0.73, 0.12, 0.26, 'B', -0.3, 0.12, 3.4],
  [0.75, 0.55, 0.24, 0.36, 'B', 0, 0.1, 5.1],
  // A cap over the whole crown: at the pole every u meets in one point.
  [0.5, 0.97, 0.62, 0.22, 'B', 0, 0.05, 4.4],
  [0.06, 0.93, 0.3, 0.26, 'A', 0, 0.12, 0.3],
  [0.97, 0.48, 0.11, 0.2, 'A', 0, 0.12, 2.6],
];

export function paintCoat(body: Ctx, head: Ctx, coat: Coat): void {
  for (const ctx of [body, head]) {
    ctx.save();
    ctx.globalAlpha = 1;
    ctx.fillStyle = coat.fur;
    ctx.fillRect(0, 0, TEX, TEX);
    ctx.restore();
  }
  const pattern = coat.pattern ?? '';
  if (pattern.includes('tabby')) {
    for (const [v, len, droop] of BODY_STRIPES) {
      leaf(body, 0.86, v + 0.02, 0.86 + len + 0.12, v - droop, 0.02, coat.stripe);
      leaf(body, 0.64, v + 0.02, 0.64 - len - 0.12, v - droop, 0.02, coat.stripe);
    }
    leaf(body, 0.75, 0.12, 0.75, 0.7, 0.02, coat.stripe);
    leaf(head, 0.75, 0.35, 0.75, 0.85, 0.022, coat.stripe);
    leaf(head, 0.68, 0.45, 0.62, 0.72, 0.016, coat.stripe);
    leaf(head, 0.82, 0.45, 0.88, 0.72, 0.016, coat.stripe);
  }
  if (pattern.includes('calico')) {
    const colour = (w: 'A' | 'B') => (w === 'A' ? coat.patchA : coat.patchB) ?? coat.fur;
    for (const [u, v, ru, rv, w, rot, wob, ph] of BODY_LUMPS) lump(body, u, v, ru, rv, colour(w), rot, wob, ph);
    for (const [u, v, ru, rv, w, rot, wob, ph] of HEAD_LUMPS) lump(head, u, v, ru, rv, colour(w), rot, wob, ph);
  }
  if (coat.mask) mask(head, coat.mask);
  for (const s of coat.spots ?? []) spot(s.part === 'head' ? head : body, s);
}

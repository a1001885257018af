/**
 * The float of the sleep marker's three "Z"s, sampled by the frame loop.
 *
 * Each span rises 8 px and drifts 2 px right over 1.2 s and comes back over
 * the next 1.2 s (ease-in-out both ways), brightening from 0.55 to 1 at the
 * top; the second starts 0.45 s and the third 0.9 s after the first. Drawn
 * with the cat's own frames (12 a second asleep) rather than as an endless
 * CSS animation, which made the page repaint at the display's full rate the
 * whole night.
 */

export const FLOAT_PERIOD_MS = 2400;
export const FLOAT_DELAYS_MS = [0, 450, 900] as const;

/** CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at progress x in 0…1. */
export function easeInOut(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const bez = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  // Solve bez(t, 0.42, 0.58) = x for t by bisection (monotonic), then read y.
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (bez(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return bez((lo + hi) / 2, 0, 1);
}

export interface FloatPose {
  opacity: number;
  dx: number;
  dy: number;
}

/** Where one span is `elapsedMs` after its own start (before its start: at rest). */
export function floatPose(elapsedMs: number): FloatPose {
  if (elapsedMs <= 0) return { opacity: 0.55, dx: 0, dy: 0 };
  const p = (elapsedMs % FLOAT_PERIOD_MS) / FLOAT_PERIOD_MS;
  const k = p < 0.5 ? easeInOut(p / 0.5) : 1 - easeInOut((p - 0.5) / 0.5);
  return { opacity: 0.55 + 0.45 * k, dx: 2 * k, dy: -8 * k };
}

/** What was last written to each span's style (a style reads back normalised). */
const written = new WeakMap<HTMLElement, { opacity: string; transform: string }>();

/** Poses the spans for `elapsedMs` since the marker appeared. */
export function poseSleepMarker(spans: ArrayLike<HTMLElement>, elapsedMs: number): void {
  for (let i = 0; i < spans.length && i < FLOAT_DELAYS_MS.length; i++) {
    const pose = floatPose(elapsedMs - FLOAT_DELAYS_MS[i]);
    const span = spans[i];
    // Only what changed is written: each write makes the page repaint the marker.
    const opacity = pose.opacity.toFixed(2);
    const transform = `translate(${pose.dx.toFixed(1)}px, ${pose.dy.toFixed(1)}px)`;
    let last = written.get(span);
    if (!last) written.set(span, (last = { opacity: '', transform: '' }));
    if (last.opacity !== opacity) span.style.opacity = last.opacity = opacity;
    if (last.transform !== transform) span.style.transform = last.transform = transform;
  }
}

/**
 * The strike curve: a paw lifts and lands on its key within 76 ms.
 * Horizontally it eases out (cubic, 60 ms); vertically it rises linearly to a
 * top for 30 ms, then falls on a square curve for 46 ms, landing 0.03 into
 * the key.
 */

export const RISE = 30;
export const FALL = 46;
export const STRIKE = RISE + FALL;
/** How far into the key a landing paw sinks. */
export const LAND_DEPTH = 0.03;
/** Minimum height of the arc above the target. */
export const ARC_LIFT = 0.7;

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

/** Paw position `elapsed` ms after the strike's start (0 ≤ elapsed ≤ STRIKE). */
export function strikePosition(start: Vec3, target: Vec3, elapsed: number): Vec3 {
  const e = Math.max(0, elapsed);
  const k = 1 - Math.pow(1 - Math.min(1, e / 60), 3);
  const top = Math.max(start.y, target.y + ARC_LIFT);
  let y: number;
  if (e <= RISE) {
    y = start.y + (top - start.y) * (e / RISE);
  } else {
    const f = Math.min(1, (e - RISE) / FALL);
    y = top + (target.y - LAND_DEPTH - top) * f * f;
  }
  return {
    x: start.x + (target.x - start.x) * k,
    y,
    z: start.z + (target.z - start.z) * k,
  };
}

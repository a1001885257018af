/** Small numeric helpers shared by the renderer's modules. */

export function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}

/** Hermite step t²(3 − 2t) with t = clamp((v − a)/(b − a), 0, 1). */
export function smoothstep(a: number, b: number, v: number): number {
  const t = clamp((v - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
}

/** Frame-rate independent easing: value moves toward target at rate k (per second). */
export function approach(value: number, target: number, rate: number, dt: number): number {
  return value + (target - value) * (1 - Math.exp(-rate * dt));
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}

export function uniform(lo: number, hi: number, random: () => number = Math.random): number {
  return lo + (hi - lo) * random();
}

/** A time far enough in the past that every "within N ms of" test is false. */
export const NEVER = -1e12;

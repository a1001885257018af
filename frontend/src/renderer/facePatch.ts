/**
 * Thin patches wrapped onto the head ellipsoid (eyes, pupils, lids, forehead
 * marks, the mouth), so they sit on the face from every angle. Each patch is a
 * disc of a centre vertex and 6 rings of 32 vertices; placing it rewrites the
 * vertices in place.
 */
import * as THREE from 'three';
import { clamp } from './math';

/** Radii of the head ellipsoid (head-local units). */
export const HEAD_R = { x: 0.86, y: 0.66, z: 0.7 } as const;

const RINGS = 6;
const PER_RING = 32;
const COUNT = 1 + RINGS * PER_RING;

let sharedIndex: number[] | null = null;
function patchIndex(): number[] {
  if (sharedIndex) return sharedIndex;
  const idx: number[] = [];
  for (let k = 0; k < PER_RING; k++) idx.push(0, 1 + k, 1 + ((k + 1) % PER_RING));
  for (let r = 0; r < RINGS - 1; r++) {
    for (let k = 0; k < PER_RING; k++) {
      const a = 1 + r * PER_RING + k;
      const b = 1 + (r + 1) * PER_RING + k;
      const c = 1 + (r + 1) * PER_RING + ((k + 1) % PER_RING);
      const d = 1 + r * PER_RING + ((k + 1) % PER_RING);
      idx.push(a, b, c, a, c, d);
    }
  }
  sharedIndex = idx;
  return idx;
}

const tx = new THREE.Vector3();
const ty = new THREE.Vector3();
const p = new THREE.Vector3();
const n = new THREE.Vector3();

/** Depth of the head surface in front of (x, y), kept off the rim. */
export function headSurfaceZ(x: number, y: number): number {
  return HEAD_R.z * Math.sqrt(Math.max(0.03, 1 - (x / HEAD_R.x) ** 2 - (y / HEAD_R.y) ** 2));
}

export class FacePatch {
  readonly geometry = new THREE.BufferGeometry();
  readonly mesh: THREE.Mesh;
  private readonly positions = new Float32Array(COUNT * 3);
  /** The arguments of the last `place`: the same place is not written again. */
  private readonly placed = [NaN, NaN, NaN, NaN, NaN, NaN];

  constructor(material: THREE.Material) {
    this.geometry.setAttribute('position', new THREE.BufferAttribute(this.positions, 3).setUsage(THREE.DynamicDrawUsage));
    this.geometry.setIndex(patchIndex());
    this.mesh = new THREE.Mesh(this.geometry, material);
    this.mesh.frustumCulled = false;
  }

  /** Wraps the patch round (cx, cy) with radii (rx, ry), turned by `turn`, lifted off the surface by `lift`. */
  place(cx: number, cy: number, rx: number, ry: number, turn: number, lift: number): void {
    const last = this.placed;
    if (last[0] === cx && last[1] === cy && last[2] === rx && last[3] === ry && last[4] === turn && last[5] === lift) return;
    last[0] = cx;
    last[1] = cy;
    last[2] = rx;
    last[3] = ry;
    last[4] = turn;
    last[5] = lift;
    const a = HEAD_R.x;
    const b = HEAD_R.y;
    const c = HEAD_R.z;
    cx = clamp(cx, -0.78, 0.78);
    cy = clamp(cy, -0.58, 0.58);
    const cz = headSurfaceZ(cx, cy);
    // Tangents along x and along y of the surface z(x, y).
    tx.set(1, 0, (-(c * c) / (a * a)) * (cx / cz)).normalize();
    ty.set(0, 1, (-(c * c) / (b * b)) * (cy / cz)).normalize();
    const cosT = Math.cos(turn);
    const sinT = Math.sin(turn);
    const pos = this.positions;
    for (let i = 0; i < COUNT; i++) {
      let ox = 0;
      let oy = 0;
      if (i > 0) {
        const r = Math.floor((i - 1) / PER_RING) + 1;
        const k = (i - 1) % PER_RING;
        const th = (2 * Math.PI * k) / PER_RING;
        const lx = Math.cos(th) * rx * (r / RINGS);
        const ly = Math.sin(th) * ry * (r / RINGS);
        ox = lx * cosT - ly * sinT;
        oy = lx * sinT + ly * cosT;
      }
      p.set(cx, cy, cz).addScaledVector(tx, ox).addScaledVector(ty, oy);
      // Back onto the ellipsoid along the ray from its centre, then out along the normal.
      const s = Math.sqrt((p.x / a) ** 2 + (p.y / b) ** 2 + (p.z / c) ** 2);
      p.divideScalar(s);
      n.set(p.x / (a * a), p.y / (b * b), p.z / (c * c)).normalize();
      p.addScaledVector(n, lift);
      pos[i * 3] = p.x;
      pos[i * 3 + 1] = p.y;
      pos[i * 3 + 2] = p.z;
    }
    (this.geometry.getAttribute('position') as THREE.BufferAttribute).needsUpdate = true;
    this.geometry.computeBoundingBox();
    this.geometry.computeBoundingSphere();
  }
}

/**
 * A "sausage": a tube whose radius varies along a path, open at its root and
 * closed at the far end by a quarter-circle cap. Its vertex buffers are sized
 * once and rewritten in place whenever the path moves.
 */
import * as THREE from 'three';
import { smoothstep } from './math';

/** Rings along the path at full detail. */
export const SAUSAGE_SEGMENTS = 48;
const CAP_RINGS = 5;
const SIDES = 14;

export interface PathSampler {
  /** Point on the path at t (0 root, 1 tip), written to `out`. */
  point(t: number, out: THREE.Vector3): void;
  /** Unit tangent at t, written to `out`. */
  tangent(t: number, out: THREE.Vector3): void;
}

const tmpP = new THREE.Vector3();
const tmpT = new THREE.Vector3();
const tmpN = new THREE.Vector3();
const tmpB = new THREE.Vector3();
const tmpD = new THREE.Vector3();
const tmpTip = new THREE.Vector3();
const tmpC = new THREE.Vector3();
const tmpColour = new THREE.Color();
const FALLBACK_AXES = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];

export class Sausage {
  readonly geometry = new THREE.BufferGeometry();
  private readonly positions: Float32Array;
  private readonly colours: Float32Array | null;
  private readonly segments: number;
  private readonly rings: number;

  /** `segments`: rings along the path (the cap's are extra). */
  constructor(private readonly refAxis: THREE.Vector3, withColour: boolean, segments = SAUSAGE_SEGMENTS) {
    this.segments = segments;
    this.rings = segments + 1 + CAP_RINGS;
    const RINGS = this.rings;
    this.positions = new Float32Array(RINGS * SIDES * 3);
    this.geometry.setAttribute('position', new THREE.BufferAttribute(this.positions, 3).setUsage(THREE.DynamicDrawUsage));
    this.colours = withColour ? new Float32Array(RINGS * SIDES * 3) : null;
    if (this.colours) this.geometry.setAttribute('color', new THREE.BufferAttribute(this.colours, 3));
    const index: number[] = [];
    for (let r = 0; r < RINGS - 1; r++) {
      for (let k = 0; k < SIDES; k++) {
        const a = r * SIDES + k;
        const b = r * SIDES + ((k + 1) % SIDES);
        const c = (r + 1) * SIDES + ((k + 1) % SIDES);
        const d = (r + 1) * SIDES + k;
        index.push(a, b, c, a, c, d);
      }
    }
    this.geometry.setIndex(index);
  }

  /** Reshapes the sausage along `path` with radius `radius(t)`. */
  update(path: PathSampler, radius: (t: number) => number): void {
    const pos = this.positions;
    let i = 0;
    const ring = (centre: THREE.Vector3, r: number) => {
      for (let k = 0; k < SIDES; k++) {
        const th = (k / SIDES) * Math.PI * 2;
        const c = Math.cos(th) * r;
        const s = Math.sin(th) * r;
        pos[i++] = centre.x + tmpN.x * c + tmpB.x * s;
        pos[i++] = centre.y + tmpN.y * c + tmpB.y * s;
        pos[i++] = centre.z + tmpN.z * c + tmpB.z * s;
      }
    };
    const SEGMENTS = this.segments;
    for (let r = 0; r <= SEGMENTS; r++) {
      const t = r / SEGMENTS;
      path.point(t, tmpP);
      path.tangent(t, tmpT);
      this.frame();
      ring(tmpP, radius(t));
    }
    // tmpP, tmpT and the frame now describe the tip.
    const endR = radius(1);
    const tip = tmpTip.copy(tmpP);
    for (let j = 1; j <= CAP_RINGS; j++) {
      const a = (j / CAP_RINGS) * (Math.PI / 2);
      const centre = tmpC.copy(tip).addScaledVector(tmpT, endR * Math.sin(a));
      ring(centre, endR * Math.cos(a));
    }
    const attr = this.geometry.getAttribute('position') as THREE.BufferAttribute;
    attr.needsUpdate = true;
    this.geometry.computeBoundingSphere();
    this.geometry.computeBoundingBox();
  }

  /** Per-vertex colour from `base` toward `tip` along the tube. */
  setColours(base: THREE.Color, tip: THREE.Color, fade: [number, number]): void {
    if (!this.colours) return;
    const col = tmpColour;
    let i = 0;
    for (let r = 0; r < this.rings; r++) {
      col.copy(base).lerp(tip, smoothstep(fade[0], fade[1], Math.min(1, r / this.segments)));
      for (let k = 0; k < SIDES; k++) {
        this.colours[i++] = col.r;
        this.colours[i++] = col.g;
        this.colours[i++] = col.b;
      }
    }
    (this.geometry.getAttribute('color') as THREE.BufferAttribute).needsUpdate = true;
  }

  /** Ring frame from the reference axis projected off the tangent. */
  private frame(): void {
    let ref = this.refAxis;
    tmpN.copy(ref).addScaledVector(tmpT, -ref.dot(tmpT));
    if (tmpN.lengthSq() < 1e-8) {
      ref = FALLBACK_AXES.find((a) => Math.abs(a.dot(tmpT)) < 0.9) ?? FALLBACK_AXES[1];
      tmpN.copy(ref).addScaledVector(tmpT, -ref.dot(tmpT));
    }
    tmpN.normalize();
    tmpB.crossVectors(tmpT, tmpN).normalize();
  }
}

/** A quadratic Bézier path whose three points can be moved without allocating. */
export class QuadPath implements PathSampler {
  readonly p0 = new THREE.Vector3();
  readonly p1 = new THREE.Vector3();
  readonly p2 = new THREE.Vector3();

  point(t: number, out: THREE.Vector3): void {
    const u = 1 - t;
    out.set(0, 0, 0).addScaledVector(this.p0, u * u).addScaledVector(this.p1, 2 * u * t).addScaledVector(this.p2, t * t);
  }

  tangent(t: number, out: THREE.Vector3): void {
    out
      .copy(this.p1)
      .sub(this.p0)
      .multiplyScalar(2 * (1 - t))
      .addScaledVector(tmpD.copy(this.p2).sub(this.p1), 2 * t);
    if (out.lengthSq() < 1e-12) out.copy(this.p2).sub(this.p0);
    if (out.lengthSq() < 1e-12) out.set(0, -1, 0);
    out.normalize();
  }
}

/** Adapts a three.js curve (read by its parameter, not by arc length). */
export class CurvePath implements PathSampler {
  constructor(readonly curve: THREE.Curve<THREE.Vector3>) {}

  point(t: number, out: THREE.Vector3): void {
    this.curve.getPoint(t, out);
  }

  tangent(t: number, out: THREE.Vector3): void {
    this.curve.getTangent(t, out);
    out.normalize();
  }
}

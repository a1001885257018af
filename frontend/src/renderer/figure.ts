/**
 * The cat's figure: lofted body, head with ears, face patches, forehead
 * marks and whiskers, front legs and paws, hind feet, tail and tongue; and
 * how a coat is applied to its materials and textures.
 */
import * as THREE from 'three';
import { type Coat, type Halo, coatColours, haloFor, showsStripes } from './coats';
import { paintCoat, TEX } from './coatPainter';
import { FacePatch, HEAD_R, headSurfaceZ } from './facePatch';
import { type CatMaterials, createMaterials, ORDER } from './materials';
import { smoothstep } from './math';
import type { PawSide } from './paws';
import { type Proportions, eyeGeometry } from './proportions';
import { CurvePath, QuadPath, SAUSAGE_SEGMENTS, Sausage } from './sausage';

export const BODY_H = 2.5;
export const EAR_H = 0.588;
export const EAR_T = 0.5;

/** A Catmull-Rom outline through (height, value) points, sampled at 121 points and read linearly by height. */
export function outline(points: [number, number][]): (y: number) => number {
  const curve = new THREE.SplineCurve(points.map(([h, v]) => new THREE.Vector2(h, v)));
  const samples = curve.getPoints(120);
  return (y: number) => {
    if (y <= samples[0].x) return samples[0].y;
    for (let i = 1; i < samples.length; i++) {
      const b = samples[i];
      if (y <= b.x) {
        const a = samples[i - 1];
        const t = b.x === a.x ? 0 : (y - a.x) / (b.x - a.x);
        return a.y + (b.y - a.y) * t;
      }
    }
    return samples[samples.length - 1].y;
  };
}

const halfW = outline([[0, 0.86], [0.07, 0.9], [0.3, 1.0], [0.62, 1.03], [0.95, 0.93], [1.3, 0.75], [1.6, 0.58], [1.85, 0.47], [2.02, 0.41], [2.5, 0.37]]);
const frontZ = outline([[0, 0.4], [0.07, 0.43], [0.3, 0.5], [0.6, 0.54], [0.95, 0.52], [1.3, 0.48], [1.6, 0.46], [1.9, 0.42], [2.02, 0.4], [2.5, 0.36]]);
const backZ = outline([[0, -1.14], [0.07, -1.19], [0.3, -1.32], [0.6, -1.38], [0.95, -1.24], [1.3, -1.0], [1.6, -0.76], [1.9, -0.56], [2.02, -0.5], [2.5, -0.44]]);

/** The body's surface point for u round the body (0.25 facing the viewer) and v up. */
export function bodyPoint(u: number, v: number, p: Pick<Proportions, 'neckW' | 'shoulderW'>, out: THREE.Vector3): THREE.Vector3 {
  const y = v * BODY_H;
  const a = 2 * Math.PI * u;
  const c = Math.sqrt(Math.max(0, 1 - (1 - Math.min(1, y / 0.12)) ** 2));
  const flare = 1 + 0.34 * smoothstep(1.72, 2.2, y);
  const f =
    (1 + (p.neckW - 1) * smoothstep(1.15, 1.95, y)) *
    (1 + (p.shoulderW - 1) * smoothstep(0.55, 1.4, y) * (1 - smoothstep(1.6, 2.25, y))) *
    flare;
  const g = 1 + (f / flare - 1) * 0.3;
  const q = 1 - 0.8 * smoothstep(2.17, 2.46, y);
  const fz = frontZ(y);
  const bz = backZ(y);
  const half = (fz - bz) / 2;
  const centre = (fz + bz) / 2;
  return out.set(Math.cos(a) * halfW(y) * f * c * q, y, centre + 0.1 * (1 - q) + Math.sin(a) * half * g * c * q);
}

const earProfile = outline([[0, 0.3], [0.12, 0.285], [0.32, 0.22], [0.48, 0.13], [0.56, 0.062], [0.588, 0]]);

function earGeometry(detail: (n: number) => number): THREE.LatheGeometry {
  const pts: THREE.Vector2[] = [];
  for (let i = 0; i <= 28; i++) {
    const h = (i / 28) * EAR_H;
    pts.push(new THREE.Vector2(Math.max(0, earProfile(h)), h));
  }
  return new THREE.LatheGeometry(pts, detail(32));
}

function earMarkingGeometry(): THREE.ParametricGeometry {
  return new THREE.ParametricGeometry(
    (u, v, out) => {
      const h = 0.1 + 0.37 * v;
      const r = earProfile(h);
      const ang = (u - 0.5) * 2 * 0.72 * Math.sqrt(Math.max(0, 1 - v ** 5)) * (0.72 + 0.28 * Math.min(1, 6 * v));
      out.set(r * Math.sin(ang), h, r * Math.cos(ang) * EAR_T + 0.007);
    },
    20,
    28,
  );
}

/** Whisker curve from its pivot: a quadratic Bézier sampled at 15 points. */
function whiskerPoints(s: number): THREE.Vector3[] {
  const curve = new THREE.QuadraticBezierCurve3(
    new THREE.Vector3(0, 0, 0),
    new THREE.Vector3(s * 0.24, 0.005, 0),
    new THREE.Vector3(s * 0.44, -0.075, 0),
  );
  return curve.getPoints(14);
}

export const TAIL_UP: readonly [number, number, number][] = [
  [0.3, 0.36, -0.75], [0.82, 0.2, -0.64], [1.16, 0.3, -0.5], [1.3, 0.58, -0.42], [1.46, 0.8, -0.37], [1.66, 0.87, -0.35],
];
export const TAIL_DOWN: readonly [number, number, number][] = [
  [0.3, 0.36, -0.75], [0.84, 0.15, -0.62], [1.22, 0.12, -0.42], [1.44, 0.12, -0.1], [1.46, 0.12, 0.26], [1.3, 0.12, 0.52],
];

export interface Eye {
  iris: FacePatch;
  pupil: FacePatch;
  lid: FacePatch;
  colour: THREE.MeshBasicMaterial;
}

export interface FrontLeg {
  side: PawSide;
  path: QuadPath;
  core: Sausage;
  coreMesh: THREE.Mesh;
  rim: Sausage;
  rimMesh: THREE.Mesh;
  ball: THREE.Mesh;
  paw: THREE.Group;
  pawRim: THREE.Mesh;
}

export interface Foot {
  group: THREE.Group;
  rim: THREE.Mesh;
  foot: THREE.Mesh;
}

function footGroup(mats: CatMaterials, sphere: THREE.SphereGeometry, size: number, rimOrder: number, footOrder: number): Foot {
  const group = new THREE.Group();
  const rim = new THREE.Mesh(sphere, mats.line);
  rim.scale.set(0.216, 0.118, 0.325);
  rim.position.set(0, -0.012, 0.022);
  rim.renderOrder = rimOrder;
  const foot = new THREE.Mesh(sphere, mats.patch);
  foot.scale.set(0.2, 0.11, 0.31);
  foot.renderOrder = footOrder;
  group.add(rim, foot);
  group.scale.setScalar(size);
  return { group, rim, foot };
}

export class CatFigure {
  readonly materials: CatMaterials;
  readonly root = new THREE.Group();
  /** Chest and head; its matrix is a shear set every frame. */
  readonly upper = new THREE.Group();
  readonly torso: THREE.Mesh;
  /** Undoes the upper group's slant about the head's height, so the head keeps its shape. */
  readonly headCarrier = new THREE.Group();
  readonly head = new THREE.Group();
  readonly headMesh: THREE.Mesh;
  readonly ears: { group: THREE.Group; shell: THREE.Mesh; marking: THREE.Mesh }[] = [];
  readonly eyes: [Eye, Eye];
  readonly stripes: FacePatch[] = [];
  readonly mouth: FacePatch;
  readonly whiskerPivots: THREE.Object3D[] = [];
  readonly tongue: THREE.Mesh;
  readonly hindFeet: [Foot, Foot];
  readonly tail: Sausage;
  readonly tailMesh: THREE.Mesh;
  readonly tailCurve: THREE.CatmullRomCurve3;
  readonly legs: Record<PawSide, FrontLeg>;
  /** Parts placed in world coordinates (legs, balls, paws). */
  readonly world = new THREE.Group();
  readonly bodyCanvas: HTMLCanvasElement;
  readonly headCanvas: HTMLCanvasElement;
  readonly bodyTexture: THREE.CanvasTexture;
  readonly headTexture: THREE.CanvasTexture;
  /** Struck keys and a pressed mouse take this colour. */
  readonly highlight = new THREE.Color('#e2b93b');
  readonly legBase = new THREE.Color();
  readonly legTip = new THREE.Color();
  legFade: [number, number] = [0.38, 0.62];
  private bodyShape = { neckW: NaN, shoulderW: NaN };
  private readonly geometries: THREE.BufferGeometry[] = [];

  /**
   * `detail` scales the segment counts of the round parts (body, head, ears,
   * legs and tail): 1 is the figure as designed; less draws fewer triangles.
   */
  constructor(readonly p: Proportions, private readonly detail = 1) {
    this.bodyCanvas = document.createElement('canvas');
    this.headCanvas = document.createElement('canvas');
    this.bodyCanvas.width = this.bodyCanvas.height = TEX;
    this.headCanvas.width = this.headCanvas.height = TEX;
    this.bodyTexture = new THREE.CanvasTexture(this.bodyCanvas);
    this.headTexture = new THREE.CanvasTexture(this.headCanvas);
    const mats = (this.materials = createMaterials(this.bodyTexture, this.headTexture));
    // Feet, leg tops and tongue: small on screen, so a coarser sphere than the head's.
    const unitSphere = this.keep(new THREE.SphereGeometry(1, 16, 12));

    this.root.position.set(0, 0, 0.08);
    this.root.add(this.upper);
    this.upper.matrixAutoUpdate = false;

    // Torso.
    this.torso = new THREE.Mesh(this.bodyGeometry(), mats.body);
    this.upper.add(this.torso);

    // Head.
    this.headCarrier.matrixAutoUpdate = false;
    this.upper.add(this.headCarrier);
    this.headCarrier.add(this.head);
    this.head.position.set(0, 2.3, 0.1);
    this.head.scale.set(p.headSize * p.headW, p.headSize * p.headH, p.headSize);
    this.headMesh = new THREE.Mesh(this.keep(new THREE.SphereGeometry(1, this.segments(40), this.segments(28))), mats.head);
    this.headMesh.scale.set(HEAD_R.x, HEAD_R.y, HEAD_R.z);
    this.head.add(this.headMesh);

    // Ears.
    const earGeo = this.keep(earGeometry((n) => this.segments(n)));
    const markGeo = this.keep(earMarkingGeometry());
    for (const s of [-1, 1]) {
      const group = new THREE.Group();
      group.position.set(s * 0.46 * p.earSpread, 0.3, -0.04);
      group.rotation.z = -s * 0.24;
      group.scale.setScalar(p.earSize);
      const shell = new THREE.Mesh(earGeo, mats.ear);
      shell.scale.z = EAR_T;
      const marking = new THREE.Mesh(markGeo, mats.inner);
      marking.renderOrder = ORDER.earMarking;
      group.add(shell, marking);
      this.head.add(group);
      this.ears.push({ group, shell, marking });
    }

    // Eyes, pupils and lids.
    const eye = (colour: THREE.MeshBasicMaterial): Eye => {
      const iris = new FacePatch(colour);
      iris.mesh.renderOrder = ORDER.iris;
      const pupil = new FacePatch(mats.pupil);
      pupil.mesh.renderOrder = ORDER.pupil;
      const lid = new FacePatch(mats.lid);
      lid.mesh.renderOrder = ORDER.lid;
      lid.mesh.visible = false;
      this.head.add(iris.mesh, pupil.mesh, lid.mesh);
      this.geometries.push(iris.geometry, pupil.geometry, lid.geometry);
      return { iris, pupil, lid, colour };
    };
    this.eyes = [eye(mats.eye), eye(mats.eye2)];
    const eg = eyeGeometry(p);
    this.eyes.forEach((e, i) => {
      const s = i === 0 ? -1 : 1;
      e.iris.place(s * eg.x, eg.y, eg.er, eg.iry, s * eg.tilt, 0.008);
      e.pupil.place(s * eg.x, eg.y, 0.3 * eg.er, 0.62 * eg.er, (s * eg.tilt) / 2, 0.013);
    });

    // Forehead marks.
    for (const bx of [-0.2, 0, 0.2]) {
      const x = bx * 0.8;
      const mark = new FacePatch(mats.stripe);
      mark.mesh.renderOrder = ORDER.foreheadMark;
      mark.place(x, Math.min(0.5, Math.max(0.34, p.eyeY + 0.3)) - Math.abs(x) * 0.25, 0.04, 0.09, 0, 0.006);
      this.head.add(mark.mesh);
      this.geometries.push(mark.geometry);
      this.stripes.push(mark);
    }

    // Mouth (shown while yawning).
    this.mouth = new FacePatch(mats.mouth);
    this.mouth.mesh.renderOrder = ORDER.mouth;
    this.mouth.mesh.visible = false;
    this.mouth.place(0, -0.29, 0.03, 0.01, 0, 0.012);
    this.head.add(this.mouth.mesh);
    this.geometries.push(this.mouth.geometry);

    // Whiskers: light over the face, dark beyond it.
    for (const s of [-1, 1]) {
      const pts = whiskerPoints(s);
      const inner = this.keep(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts.slice(0, 7)), 8, 0.008, 5, false));
      const outer = this.keep(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts.slice(6)), 10, 0.008, 5, false));
      for (let i = 0; i < 3; i++) {
        const pivot = new THREE.Group();
        const x = s * 0.4;
        const y = p.eyeY * 0.35 - 0.2 + p.whiskY - 0.085 * i;
        pivot.position.set(x, y, headSurfaceZ(x, y) + 0.008);
        pivot.rotation.set(0, -s * 0.52, s * (0.2 - 0.2 * i));
        pivot.scale.setScalar(0.78);
        pivot.add(new THREE.Mesh(inner, mats.whisker), new THREE.Mesh(outer, mats.whiskerOut));
        this.head.add(pivot);
        this.whiskerPivots.push(pivot);
      }
    }

    // Tongue.
    this.tongue = new THREE.Mesh(unitSphere, mats.tongue);
    this.tongue.scale.set(0.06, 0.085, 0.04);
    this.tongue.position.set(0.02, -0.36, 0.6);
    this.tongue.visible = false;
    this.head.add(this.tongue);

    // Hind feet.
    this.hindFeet = [-1, 1].map((s) => {
      const f = footGroup(mats, unitSphere, p.footSize, ORDER.hindFootRim, ORDER.hindFoot);
      f.group.position.set(s * 0.6 * p.bodyW, 0.1, 0.25);
      this.root.add(f.group);
      return f;
    }) as [Foot, Foot];

    // Tail.
    this.tail = new Sausage(new THREE.Vector3(0, 0, 1), false, this.segments(SAUSAGE_SEGMENTS));
    this.tailCurve = new THREE.CatmullRomCurve3(TAIL_UP.map(([x, y, z]) => new THREE.Vector3(x, y, z)), false, 'catmullrom', 0.5);
    this.tailMesh = new THREE.Mesh(this.tail.geometry, mats.tail);
    this.tailMesh.renderOrder = ORDER.tail;
    this.tailMesh.frustumCulled = false;
    this.geometries.push(this.tail.geometry);
    this.root.add(this.tailMesh);
    this.shapeTail(0, 0);

    // Front legs, in world coordinates.
    const ballR = this.legRadius(0) * 1.02;
    this.legs = {} as Record<PawSide, FrontLeg>;
    for (const side of ['L', 'R'] as PawSide[]) {
      const core = new Sausage(new THREE.Vector3(1, 0, 0), true, this.segments(SAUSAGE_SEGMENTS));
      const rim = new Sausage(new THREE.Vector3(1, 0, 0), false, this.segments(SAUSAGE_SEGMENTS));
      this.geometries.push(core.geometry, rim.geometry);
      const coreMesh = new THREE.Mesh(core.geometry, mats.leg);
      coreMesh.renderOrder = ORDER.legCore;
      coreMesh.frustumCulled = false;
      const rimMesh = new THREE.Mesh(rim.geometry, mats.line);
      rimMesh.renderOrder = ORDER.legRim;
      rimMesh.frustumCulled = false;
      const ball = new THREE.Mesh(unitSphere, mats.fur);
      ball.scale.setScalar(ballR);
      const f = footGroup(mats, unitSphere, p.footSize, ORDER.frontFootRim, ORDER.frontFoot);
      this.world.add(coreMesh, rimMesh, ball, f.group);
      this.legs[side] = { side, path: new QuadPath(), core, coreMesh, rim, rimMesh, ball, paw: f.group, pawRim: f.rim };
    }
  }

  /** A segment count at this figure's detail. */
  private segments(n: number): number {
    return Math.max(3, Math.round(n * this.detail));
  }

  private keep<T extends THREE.BufferGeometry>(g: T): T {
    this.geometries.push(g);
    return g;
  }

  /** The body is rebuilt only when the neck or shoulder width changed. */
  private bodyGeometry(): THREE.BufferGeometry {
    const p = this.p;
    if (this.torso && this.bodyShape.neckW === p.neckW && this.bodyShape.shoulderW === p.shoulderW) return this.torso.geometry;
    this.bodyShape = { neckW: p.neckW, shoulderW: p.shoulderW };
    const geo = new THREE.ParametricGeometry((u, v, out) => bodyPoint(u, v, p, out), this.segments(56), this.segments(44));
    this.geometries.push(geo);
    return geo;
  }

  legRadius(t: number): number {
    return 0.16 * this.p.legThick * (1.6 + (0.8 - 1.6) * smoothstep(0, 0.8, t));
  }

  tailRadius(t: number): number {
    return 0.16 * this.p.tailThick * (1 + 0.7 * (1 - smoothstep(0, 0.16, t)) ** 2);
  }

  /** Tail points: raised points blended toward the lying ones, tip wagged by `wag`. */
  shapeTail(down: number, wag: number): void {
    const k = smoothstep(0, 1, down);
    const pts = this.tailCurve.points;
    for (let i = 0; i < 6; i++) {
      const a = TAIL_UP[i];
      const b = TAIL_DOWN[i];
      pts[i].set(a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k);
    }
    for (const [i, kk] of [[4, 0.5], [5, 1]] as const) {
      pts[i].x += 0.22 * wag * kk * kk;
      pts[i].y += 0.05 * Math.abs(wag) * kk;
    }
    this.tail.update(new CurvePath(this.tailCurve), (t) => this.tailRadius(t));
  }

  /** Applies a coat's palette and paints its textures; returns the canvas halo filter. */
  applyCoat(coat: Coat): Halo {
    const m = this.materials;
    const c = coatColours(coat);
    m.fur.color.set(c.fur);
    m.patch.color.set(c.patch);
    m.line.color.set(c.line);
    m.eye.color.set(c.eye);
    m.whisker.color.set(c.whisker);
    m.stripe.color.set(c.stripe);
    m.inner.color.set(c.inner);
    m.eye2.color.set(c.eye2);
    m.body.color.set('#ffffff');
    m.ear.color.set(c.ear);
    this.legBase.set(c.legBase);
    this.legTip.set(c.legTip);
    this.legFade = c.legFade;
    for (const leg of Object.values(this.legs)) leg.core.setColours(this.legBase, this.legTip, this.legFade);

    const body = this.bodyCanvas.getContext('2d');
    const head = this.headCanvas.getContext('2d');
    if (body && head) paintCoat(body, head, coat);
    this.bodyTexture.needsUpdate = true;
    this.headTexture.needsUpdate = true;
    m.tail.color.set(c.tail);

    m.lid.color.set(c.lid);
    for (const w of this.whiskerPivots) w.scale.setScalar(0.78);
    m.shut.color.set(c.shut);
    m.whiskerOut.color.set(c.whiskerOut);
    this.highlight.set(c.highlight);
    for (const s of this.stripes) s.mesh.visible = showsStripes(coat);
    return haloFor(coat);
  }

  /** Objects that make up each hit region. */
  regionParts() {
    return {
      head: [this.head] as THREE.Object3D[],
      body: [this.torso, this.hindFeet[0].group, this.hindFeet[1].group, ...Object.values(this.legs).flatMap((l) => [l.coreMesh, l.rimMesh, l.ball, l.paw])],
      tail: [this.tailMesh] as THREE.Object3D[],
    };
  }

  dispose(): void {
    for (const g of this.geometries) g.dispose();
    for (const m of Object.values(this.materials)) m.dispose();
    this.bodyTexture.dispose();
    this.headTexture.dispose();
  }
}

/**
 * The desk set: the three keyboards (only the active one visible) and the
 * desk mouse, standing on an invisible desk whose top is y = 0.
 */
import * as THREE from 'three';
import {
  KEY_COLOURS, LAYOUT_IDS, LAYOUTS, type LayoutId, type LayoutSpec,
  baseCentre, keyClass, keyPlace, mousePlace,
} from './keyLayouts';

/** Resting height of a key cap's centre; a pressed key sits 0.045 lower. */
export const KEY_REST_Y = 0.145;
export const KEY_PRESS_DEPTH = 0.045;
const KEY_HEIGHT = 0.09;
const BASE_HEIGHT = 0.1;

export interface DeskKey {
  code: string;
  label: string;
  /** Offset from the base centre (kept when the desk is mirrored). */
  ox: number;
  z: number;
  baseColour: THREE.Color;
  down: boolean;
  glow: number;
  /** This key's vertices in its board's merged cap geometry. */
  first: number;
  count: number;
  /** What was last written to the geometry, so unchanged keys are skipped. */
  drawn: { down: boolean; glow: number; highlight: number };
}

export interface Keyboard {
  layout: LayoutSpec;
  group: THREE.Group;
  /** Every key cap of the board in one mesh (one draw call), coloured per vertex. */
  caps: THREE.Mesh;
  /** Resting heights of the caps' vertices. */
  restY: Float32Array;
  /** Base centre x on the right-handed desk. */
  baseX: number;
  baseZ: number;
  keys: Map<string, DeskKey>;
}

/** A rounded rectangle slab laid flat: `w` across x, `d` across z, `h` high, bottom at y = 0. */
function slab(w: number, d: number, h: number, r: number, segments: number): THREE.ExtrudeGeometry {
  const s = new THREE.Shape();
  const x = -w / 2;
  const y = -d / 2;
  r = Math.min(r, w / 2, d / 2);
  s.moveTo(x + r, y);
  s.lineTo(x + w - r, y);
  s.absarc(x + w - r, y + r, r, -Math.PI / 2, 0, false);
  s.lineTo(x + w, y + d - r);
  s.absarc(x + w - r, y + d - r, r, 0, Math.PI / 2, false);
  s.lineTo(x + r, y + d);
  s.absarc(x + r, y + d - r, r, Math.PI / 2, Math.PI, false);
  s.lineTo(x, y + r);
  s.absarc(x + r, y + r, r, Math.PI, Math.PI * 1.5, false);
  const g = new THREE.ExtrudeGeometry(s, { depth: h, bevelEnabled: false, curveSegments: segments });
  g.rotateX(-Math.PI / 2);
  return g;
}

/** Concatenates key caps (non-indexed, already placed) into one geometry with a colour per vertex. */
function mergeCaps(parts: THREE.BufferGeometry[]): THREE.BufferGeometry {
  const total = parts.reduce((n, g) => n + g.getAttribute('position').count, 0);
  const positions = new Float32Array(total * 3);
  let at = 0;
  for (const g of parts) {
    const src = (g.index ? g.toNonIndexed() : g).getAttribute('position').array as Float32Array;
    positions.set(src, at);
    at += src.length;
  }
  const merged = new THREE.BufferGeometry();
  merged.setAttribute('position', new THREE.BufferAttribute(positions, 3).setUsage(THREE.DynamicDrawUsage));
  merged.setAttribute('color', new THREE.BufferAttribute(new Float32Array(total * 3), 3).setUsage(THREE.DynamicDrawUsage));
  merged.computeBoundingBox();
  merged.computeBoundingSphere();
  return merged;
}

export class Desk {
  readonly keyboards = new Map<LayoutId, Keyboard>();
  readonly mouse = new THREE.Group();
  readonly mouseBody: THREE.Mesh;
  readonly mouseBodyMaterial = new THREE.MeshBasicMaterial({ color: '#fbfbf3' });
  readonly seamMaterial = new THREE.MeshBasicMaterial({ color: '#1c1d1a' });
  readonly wheel: THREE.Mesh;
  readonly seam: THREE.Mesh;
  private readonly geometries: THREE.BufferGeometry[] = [];
  private readonly materials: THREE.Material[] = [];
  /** +1 for a right-handed desk, −1 when mirrored for a left-handed mouse. */
  deskDir: 1 | -1 = 1;
  active: LayoutId = '65';

  constructor(scene: THREE.Scene) {
    const baseMat = new THREE.MeshBasicMaterial({ color: '#22231f' });
    const capMat = new THREE.MeshBasicMaterial({ color: '#ffffff', vertexColors: true });
    this.materials.push(baseMat, capMat, this.mouseBodyMaterial, this.seamMaterial);
    const capCache = new Map<string, THREE.BufferGeometry>();
    for (const id of LAYOUT_IDS) {
      const layout = LAYOUTS[id];
      const group = new THREE.Group();
      const centre = baseCentre(layout);
      const base = new THREE.Mesh(this.keep(slab(layout.units * 0.18 + 0.2, layout.rows * 0.18 + 0.2, BASE_HEIGHT, 0.11, 6)), baseMat);
      group.add(base);
      const keys = new Map<string, DeskKey>();
      const parts: THREE.BufferGeometry[] = [];
      let first = 0;
      for (const spec of layout.keys) {
        const w = spec.w * 0.18 - 0.03;
        const d = spec.span * 0.18 - 0.03;
        const cacheKey = `${w.toFixed(4)}x${d.toFixed(4)}`;
        let cap = capCache.get(cacheKey);
        if (!cap) {
          // A cap's corners are a pixel or two on screen: two segments each keep the triangle count down.
          cap = slab(w, d, KEY_HEIGHT, 0.035, 2);
          cap.translate(0, KEY_REST_Y - KEY_HEIGHT / 2, 0);
          capCache.set(cacheKey, cap);
        }
        const place = keyPlace(layout, spec);
        parts.push(cap.clone().translate(place.ox, 0, place.z - centre.z));
        const count = cap.getAttribute('position').count;
        const colour = new THREE.Color(KEY_COLOURS[keyClass(spec)]);
        keys.set(spec.code, {
          code: spec.code, label: spec.label, ox: place.ox, z: place.z, baseColour: colour,
          down: false, glow: 0, first, count, drawn: { down: true, glow: -1, highlight: -1 },
        });
        first += count;
      }
      const caps = new THREE.Mesh(this.keep(mergeCaps(parts)), capMat);
      // Pressed caps sit lower than the caps were built: the box holds them too.
      caps.geometry.boundingBox!.min.y -= KEY_PRESS_DEPTH;
      for (const part of parts) part.dispose();
      const restY = new Float32Array(first);
      const pos = caps.geometry.getAttribute('position') as THREE.BufferAttribute;
      for (let i = 0; i < first; i++) restY[i] = pos.getY(i);
      group.add(caps);
      group.position.set(centre.x, 0, centre.z);
      group.visible = id === this.active;
      scene.add(group);
      const kb: Keyboard = { layout, group, caps, restY, baseX: centre.x, baseZ: centre.z, keys };
      this.keyboards.set(id, kb);
      this.paintKeys(kb, new THREE.Color());
    }

    for (const cap of capCache.values()) cap.dispose();

    // The mouse.
    const sphere = this.keep(new THREE.SphereGeometry(0.3, 24, 16));
    this.mouseBody = new THREE.Mesh(sphere, this.mouseBodyMaterial);
    this.mouseBody.scale.set(0.7, 0.42, 1.2);
    this.mouseBody.position.y = 0.1;
    const outlineMat = new THREE.MeshBasicMaterial({ color: '#1c1d1a', side: THREE.BackSide });
    const wheelMat = new THREE.MeshBasicMaterial({ color: '#f2b25c' });
    this.materials.push(outlineMat, wheelMat);
    const outline = new THREE.Mesh(sphere, outlineMat);
    outline.scale.set(0.77, 0.47, 1.27);
    outline.position.y = 0.1;
    this.seam = new THREE.Mesh(this.keep(new THREE.BoxGeometry(0.018, 0.02, 0.16)), this.seamMaterial);
    this.seam.position.set(0, 0.215, 0.24);
    this.wheel = new THREE.Mesh(this.keep(new THREE.BoxGeometry(0.04, 0.03, 0.09)), wheelMat);
    this.wheel.position.set(0, 0.222, 0.16);
    this.mouse.add(this.mouseBody, outline, this.seam, this.wheel);
    scene.add(this.mouse);
    this.placeMouse(0, 0);
  }

  private keep<T extends THREE.BufferGeometry>(g: T): T {
    this.geometries.push(g);
    return g;
  }

  get board(): Keyboard {
    return this.keyboards.get(this.active)!;
  }

  /** Base centre x of the active board on the current desk. */
  get baseX(): number {
    return this.deskDir * this.board.baseX;
  }

  /** The mouse's resting place on the current desk. */
  mouseHome(): { x: number; z: number } {
    const m = mousePlace(this.board.layout);
    return { x: this.deskDir * m.x, z: m.z };
  }

  placeMouse(wigX: number, wigZ: number): void {
    const home = this.mouseHome();
    // Toward the keyboard the wiggle is held to 0.05.
    const x = this.deskDir === 1 ? Math.min(wigX, 0.05) : Math.max(wigX, -0.05);
    this.mouse.position.set(home.x + x, 0, home.z + wigZ);
  }

  setHandedness(deskDir: 1 | -1): void {
    this.deskDir = deskDir;
    for (const kb of this.keyboards.values()) kb.group.position.x = deskDir * kb.baseX;
  }

  setActive(id: LayoutId, showKeyboard: boolean): void {
    this.active = id;
    for (const [kid, kb] of this.keyboards) kb.group.visible = showKeyboard && kid === id;
    for (const kb of this.keyboards.values()) {
      for (const k of kb.keys.values()) {
        k.down = false;
        k.glow = 0;
      }
      this.paintKeys(kb, new THREE.Color());
    }
  }

  /**
   * Writes each changed key into its board's geometry: a key shown as down sits
   * KEY_PRESS_DEPTH lower, and its colour is its base colour blended toward the
   * highlight by its glow.
   */
  paintKeys(kb: Keyboard, highlight: THREE.Color): void {
    const geo = kb.caps.geometry;
    const pos = geo.getAttribute('position') as THREE.BufferAttribute;
    const col = geo.getAttribute('color') as THREE.BufferAttribute;
    const c = new THREE.Color();
    let lo = Infinity;
    let hi = -Infinity;
    for (const k of kb.keys.values()) {
      const hl = k.glow > 0 ? highlight.getHex() : -1;
      if (k.drawn.down === k.down && k.drawn.glow === k.glow && k.drawn.highlight === hl) continue;
      k.drawn.down = k.down;
      k.drawn.glow = k.glow;
      k.drawn.highlight = hl;
      c.copy(k.baseColour).lerp(highlight, k.glow);
      const dy = k.down ? -KEY_PRESS_DEPTH : 0;
      for (let i = k.first; i < k.first + k.count; i++) {
        pos.setY(i, kb.restY[i] + dy);
        col.setXYZ(i, c.r, c.g, c.b);
      }
      lo = Math.min(lo, k.first);
      hi = Math.max(hi, k.first + k.count);
    }
    if (hi < lo) return;
    for (const attr of [pos, col]) {
      // A range not yet uploaded (three resets count to −1 after each upload) is kept.
      const r = attr.updateRange;
      let start = lo * 3;
      let end = hi * 3;
      if (r.count !== -1) {
        start = Math.min(start, r.offset);
        end = Math.max(end, r.offset + r.count);
      }
      r.offset = start;
      r.count = end - start;
      attr.needsUpdate = true;
    }
  }

  /** World x of a key on the current desk. */
  keyX(k: DeskKey): number {
    return this.baseX + k.ox;
  }

  dispose(): void {
    for (const g of this.geometries) g.dispose();
    for (const m of this.materials) m.dispose();
  }
}

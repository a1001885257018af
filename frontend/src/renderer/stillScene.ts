/**
 * Whether a frame would draw the picture already on the canvas: the scene's
 * state (camera, every visible mesh's place, the reshaped vertices, colours,
 * textures) quantised to a step far below a pixel, compared with its state at
 * the last frame drawn. A sleeping or resting cat moves by less than that
 * between some frames; those frames need not be drawn at all.
 */
import * as THREE from 'three';

/**
 * World units: the camera sees the cat at about 40 CSS pixels a unit (at
 * most 60 drawing-buffer pixels with the 1.5 pixel-ratio cap), so a step of
 * 0.002 is under an eighth of a pixel.
 */
export const STILL_STEP = 0.002;
/** Colour channels (0–1) in steps of this: under half a level of 255. */
const COLOUR_STEP = 1 / 512;

/** FNV-1a over the values rounded to `step`: equal for arrays that agree to within the step. */
function foldQuantised(values: ArrayLike<number>, step: number): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < values.length; i++) {
    h ^= Math.round(values[i] / step) | 0;
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

const q = (v: number) => Math.round(v / STILL_STEP);
const c = (v: number) => Math.round(v / COLOUR_STEP);

export class StillScene {
  private drawn: Float64Array = new Float64Array(0);
  private drawnLength = -1;
  private now: number[] = [];
  /**
   * Folds of reshaped attributes by the version they were taken at: an
   * attribute is rewritten only together with `needsUpdate` (which bumps its
   * version), and a keyboard's caps hold thousands of vertices.
   */
  private folds = new WeakMap<THREE.BufferAttribute, { version: number; fold: number }>();

  private fold(attr: THREE.BufferAttribute, step: number): number {
    const known = this.folds.get(attr);
    if (known && known.version === attr.version) return known.fold;
    const fold = foldQuantised(attr.array, step);
    if (known) {
      known.version = attr.version;
      known.fold = fold;
    } else {
      this.folds.set(attr, { version: attr.version, fold });
    }
    return fold;
  }

  /**
   * Reads the scene's state now (world matrices must be up to date) and tells
   * whether it matches the one at the last `markDrawn`.
   */
  matchesDrawn(scene: THREE.Scene, camera: THREE.Camera, width: number, height: number): boolean {
    const s = this.now;
    s.length = 0;
    s.push(width, height);
    for (const v of camera.matrixWorld.elements) s.push(q(v));
    for (const v of camera.projectionMatrix.elements) s.push(q(v));
    scene.traverseVisible((obj) => {
      const mesh = obj as THREE.Mesh;
      if (!mesh.isMesh) return;
      s.push(mesh.id, mesh.renderOrder);
      for (const v of mesh.matrixWorld.elements) s.push(q(v));
      const geometry = mesh.geometry as THREE.BufferGeometry;
      const position = geometry.getAttribute('position') as THREE.BufferAttribute | undefined;
      // Reshaped geometry (legs, tail, face patches, keys) is compared by its
      // quantised vertices, folded into one number per attribute.
      if (position && position.usage === THREE.DynamicDrawUsage) {
        s.push(this.fold(position, STILL_STEP));
        const colour = geometry.getAttribute('color') as THREE.BufferAttribute | undefined;
        if (colour) s.push(this.fold(colour, COLOUR_STEP));
      }
      if (Array.isArray(mesh.material)) for (const m of mesh.material) this.pushMaterial(m);
      else this.pushMaterial(mesh.material);
    });
    if (s.length !== this.drawnLength) return false;
    const d = this.drawn;
    for (let i = 0; i < s.length; i++) if (s[i] !== d[i]) return false;
    return true;
  }

  private pushMaterial(m: THREE.Material): void {
    const s = this.now;
    const basic = m as THREE.MeshBasicMaterial;
    s.push(m.id, m.version, c(m.opacity), m.visible ? 1 : 0);
    if (basic.color) s.push(c(basic.color.r), c(basic.color.g), c(basic.color.b));
    if (basic.map) s.push(basic.map.id, basic.map.version);
  }

  /** Remembers the state last read as the one now on the canvas. */
  markDrawn(): void {
    const s = this.now;
    if (this.drawn.length < s.length) this.drawn = new Float64Array(Math.max(s.length, 2 * this.drawn.length));
    this.drawn.set(s);
    this.drawnLength = s.length;
  }
}

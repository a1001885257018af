/**
 * The light outline around the cat, drawn in the scene's own frame.
 *
 * The outline is four zero-blur drop shadows, one to each side, chained as a
 * CSS filter would chain them (each shadows everything before it, so the
 * corners fill in too). As a CSS filter on the canvas it cost the page a
 * software blur of the whole canvas on every frame; here the scene is drawn
 * into a multisampled target and one pass over it composes the shadows
 * beneath the cat, on premultiplied colours as the filter did.
 *
 * The cat and its desk cover a small part of the window: both passes are held
 * to the rectangle that the visible meshes' bounding boxes project to (with
 * room for the halo), and the rest of the canvas is simply cleared. In
 * software GL a frame costs about as much as the pixels it touches.
 */
import * as THREE from 'three';
import type { Halo } from './coats';

const VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}`;

// a0 … a3 are the alpha after each of the first three shadows; the colour is
// carried only at the pixel itself. Offsets are in texture coordinates; the
// shadow at p comes from the picture at p − offset.
const FRAGMENT = /* glsl */ `
uniform sampler2D tScene;
uniform vec3 haloColour;
uniform vec2 d1;
uniform vec2 d2;
uniform vec2 d3;
uniform vec2 d4;
varying vec2 vUv;

float a0(vec2 p) { return texture2D(tScene, p).a; }
float a1(vec2 p) { float a = a0(p); return a + a0(p - d1) * (1.0 - a); }
float a2(vec2 p) { float a = a1(p); return a + a1(p - d2) * (1.0 - a); }
float a3(vec2 p) { float a = a2(p); return a + a2(p - d3) * (1.0 - a); }

vec4 under(vec4 top, float shadow) {
  return top + vec4(haloColour * shadow, shadow) * (1.0 - top.a);
}

void main() {
  vec4 c = texture2D(tScene, vUv);
  c = under(c, a0(vUv - d1));
  c = under(c, a1(vUv - d2));
  c = under(c, a2(vUv - d3));
  c = under(c, a3(vUv - d4));
  gl_FragColor = c;
}`;

/** A rectangle of the drawing buffer in pixels; y runs up, as in GL. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The render target grows and shrinks in steps of this many pixels. */
const TARGET_STEP = 32;

const corner = new THREE.Vector3();
const viewProjection = new THREE.Matrix4();

/**
 * The rectangle of a `width` × `height` drawing buffer that the scene's
 * visible meshes can cover: the corners of their bounding boxes projected,
 * rounded outward. Empty (zero size) when nothing is visible; the whole buffer
 * when a box reaches behind the camera. World matrices must be up to date.
 */
export function sceneRect(scene: THREE.Object3D, camera: THREE.Camera, width: number, height: number): PixelRect {
  viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let behind = false;
  const e = viewProjection.elements;
  scene.traverseVisible((obj) => {
    const geometry = (obj as THREE.Mesh).geometry as THREE.BufferGeometry | undefined;
    if (behind || !(obj as THREE.Mesh).isMesh || !geometry) return;
    if (!geometry.boundingBox) geometry.computeBoundingBox();
    const { min, max } = geometry.boundingBox!;
    for (let i = 0; i < 8; i++) {
      corner.set(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
      corner.applyMatrix4(obj.matrixWorld);
      // Clip-space w is the depth in front of the camera.
      const w = e[3] * corner.x + e[7] * corner.y + e[11] * corner.z + e[15];
      if (w <= 1e-6) {
        behind = true;
        return;
      }
      corner.applyMatrix4(viewProjection);
      x0 = Math.min(x0, corner.x);
      x1 = Math.max(x1, corner.x);
      y0 = Math.min(y0, corner.y);
      y1 = Math.max(y1, corner.y);
    }
  });
  if (behind) return { x: 0, y: 0, width, height };
  if (x1 < x0) return { x: 0, y: 0, width: 0, height: 0 };
  return rectWithin(
    Math.floor(((x0 + 1) / 2) * width),
    Math.floor(((y0 + 1) / 2) * height),
    Math.ceil(((x1 + 1) / 2) * width),
    Math.ceil(((y1 + 1) / 2) * height),
    width,
    height,
  );
}

/** `rect` grown by `by` pixels on every side, within the buffer. */
export function growRect(rect: PixelRect, by: number, width: number, height: number): PixelRect {
  if (rect.width <= 0 || rect.height <= 0) return rect;
  return rectWithin(rect.x - by, rect.y - by, rect.x + rect.width + by, rect.y + rect.height + by, width, height);
}

/** The rectangle from (left, bottom) to (right, top), cut to a `width` × `height` buffer. */
function rectWithin(left: number, bottom: number, right: number, top: number, width: number, height: number): PixelRect {
  const x = Math.max(0, Math.min(width, left));
  const y = Math.max(0, Math.min(height, bottom));
  return {
    x,
    y,
    width: Math.max(0, Math.min(width, right) - x),
    height: Math.max(0, Math.min(height, top) - y),
  };
}

/** Whether the halo can be drawn in the frame (it needs multisampled targets). */
export function canDrawHalo(renderer: THREE.WebGLRenderer): boolean {
  return renderer.capabilities.isWebGL2;
}

export class HaloPass {
  private readonly target: THREE.WebGLMultisampleRenderTarget;
  private readonly material: THREE.ShaderMaterial;
  private readonly quadScene = new THREE.Scene();
  private readonly quadCamera = new THREE.Camera();
  private readonly quad: THREE.Mesh;
  private halo: Halo = { width: 1, colour: '#ffffff' };
  private readonly size = new THREE.Vector2();
  private readonly viewport = new THREE.Vector4();

  constructor(private readonly renderer: THREE.WebGLRenderer, samples = 4) {
    this.target = new THREE.WebGLMultisampleRenderTarget(1, 1, {
      format: THREE.RGBAFormat,
      minFilter: THREE.LinearFilter,
      magFilter: THREE.LinearFilter,
      depthBuffer: true,
      stencilBuffer: false,
    });
    this.target.samples = samples;
    this.material = new THREE.ShaderMaterial({
      uniforms: {
        tScene: { value: this.target.texture },
        haloColour: { value: new THREE.Color() },
        d1: { value: new THREE.Vector2() },
        d2: { value: new THREE.Vector2() },
        d3: { value: new THREE.Vector2() },
        d4: { value: new THREE.Vector2() },
      },
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      blending: THREE.NoBlending,
      depthTest: false,
      depthWrite: false,
      transparent: false,
    });
    this.quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), this.material);
    this.quad.frustumCulled = false;
    this.quadScene.add(this.quad);
  }

  setHalo(halo: Halo): void {
    this.halo = halo;
    this.material.uniforms.haloColour.value.set(halo.colour);
    this.updateOffsets();
  }

  /** Draws the scene with its halo onto the canvas. */
  render(scene: THREE.Scene, camera: THREE.PerspectiveCamera): void {
    const r = this.renderer;
    const size = r.getDrawingBufferSize(this.size);
    scene.updateMatrixWorld();
    if (camera.parent === null) camera.updateMatrixWorld();
    // The halo reaches `reach` pixels beyond the picture, and the pass reads
    // as far again around each pixel it writes.
    const reach = Math.ceil(this.halo.width * r.getPixelRatio()) + 1;
    const content = sceneRect(scene, camera, size.x, size.y);
    const fresh = growRect(content, 2 * reach, size.x, size.y);

    const autoClear = r.autoClear;
    const autoUpdate = scene.autoUpdate;
    r.autoClear = false;
    r.clear();
    if (fresh.width > 0 && fresh.height > 0) {
      this.fitTarget(fresh.width, fresh.height);
      // The target holds the part of the full picture from the rectangle's
      // corner on, drawn as the full picture would draw it there.
      const { width, height } = this.target;
      const previous = r.getRenderTarget();
      camera.setViewOffset(size.x, size.y, fresh.x, size.y - fresh.y - height, width, height);
      r.setRenderTarget(this.target);
      r.clear();
      scene.autoUpdate = false; // just updated
      r.render(scene, camera);
      scene.autoUpdate = autoUpdate;
      camera.clearViewOffset();
      r.setRenderTarget(previous);
      // Viewports are given in CSS pixels; half a pixel keeps the rounding
      // back to drawing-buffer pixels exact.
      const ratio = r.getPixelRatio();
      const css = (px: number) => (px + 0.5) / ratio;
      const viewport = r.getViewport(this.viewport);
      r.setViewport(css(fresh.x), css(fresh.y), css(width), css(height));
      r.render(this.quadScene, this.quadCamera);
      r.setViewport(viewport.x, viewport.y, viewport.z, viewport.w);
    }
    r.autoClear = autoClear;
  }

  /** Keeps the target at least `width` × `height`, in steps, so a moving cat rarely resizes it. */
  private fitTarget(width: number, height: number): void {
    const t = this.target;
    const fits = (have: number, need: number) => have >= need && have <= need + 2 * TARGET_STEP;
    if (fits(t.width, width) && fits(t.height, height)) return;
    const step = (n: number) => Math.ceil(n / TARGET_STEP) * TARGET_STEP;
    t.setSize(step(width), step(height));
    this.updateOffsets();
  }

  dispose(): void {
    this.target.dispose();
    this.material.dispose();
    this.quad.geometry.dispose();
  }

  private updateOffsets(): void {
    // CSS pixels to drawing-buffer pixels, then to texture coordinates; the
    // texture's y runs up where CSS's runs down.
    const px = this.halo.width * this.renderer.getPixelRatio();
    const u = px / Math.max(1, this.target.width);
    const v = px / Math.max(1, this.target.height);
    const { d1, d2, d3, d4 } = this.material.uniforms;
    d1.value.set(u, 0);
    d2.value.set(-u, 0);
    d3.value.set(0, -v);
    d4.value.set(0, v);
  }
}

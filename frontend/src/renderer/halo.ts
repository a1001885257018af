/**
 * The light outline around the cat, drawn in the scene's own frame.
 *
 * The outline is four zero-blur drop shadows, one to each side, chained as a
 * CSS filter would chain them (each shadows everything before it, so the
 * corners fill in too). As a CSS filter on the canvas it cost the page a
 * software blur of the whole canvas on every frame; here the scene is drawn
 * into a multisampled target and one pass over it composes the shadows
 * beneath the cat, on premultiplied colours as the filter did.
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
  render(scene: THREE.Scene, camera: THREE.Camera): void {
    const r = this.renderer;
    const size = r.getDrawingBufferSize(new THREE.Vector2());
    if (this.target.width !== size.x || this.target.height !== size.y) {
      this.target.setSize(size.x, size.y);
      this.updateOffsets();
    }
    const previous = r.getRenderTarget();
    r.setRenderTarget(this.target);
    r.clear();
    r.render(scene, camera);
    r.setRenderTarget(previous);
    r.render(this.quadScene, this.quadCamera);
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

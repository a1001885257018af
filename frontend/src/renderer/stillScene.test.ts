import * as THREE from 'three';
import { describe, expect, it } from 'vitest';
import { STILL_STEP, StillScene } from './stillScene';

function fixture() {
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 356 / 228, 0.1, 100);
  camera.position.set(0, 5, 10.2);
  camera.lookAt(0, 1.35, 0.45);
  const material = new THREE.MeshBasicMaterial({ color: 0x151515 });
  const body = new THREE.Mesh(new THREE.SphereGeometry(1, 8, 6), material);
  const positions = new Float32Array(9);
  const legGeometry = new THREE.BufferGeometry();
  const legAttribute = new THREE.BufferAttribute(positions, 3).setUsage(THREE.DynamicDrawUsage);
  legGeometry.setAttribute('position', legAttribute);
  const leg = new THREE.Mesh(legGeometry, new THREE.MeshBasicMaterial());
  scene.add(body, leg);
  const still = new StillScene();
  const matches = () => {
    scene.updateMatrixWorld();
    camera.updateMatrixWorld();
    return still.matchesDrawn(scene, camera, 534, 342);
  };
  matches();
  still.markDrawn();
  return { scene, camera, body, leg, positions, legAttribute, material, still, matches };
}

describe('StillScene', () => {
  it('matches the drawn state until something moves by a visible amount', () => {
    const f = fixture();
    expect(f.matches()).toBe(true);
    f.body.position.x += STILL_STEP / 4;
    expect(f.matches()).toBe(true);
    f.body.position.x += 3 * STILL_STEP;
    expect(f.matches()).toBe(false);
    f.still.markDrawn();
    expect(f.matches()).toBe(true);
  });

  it.each<[string, (f: ReturnType<typeof fixture>) => void]>([
    ['a reshaped vertex', (f) => { f.positions[4] = 0.05; f.legAttribute.needsUpdate = true; }],
    ['a recoloured material', (f) => { f.material.color.set(0xe9973f); }],
    ['a mesh hidden', (f) => { f.leg.visible = false; }],
    ['the camera turned', (f) => { f.camera.lookAt(0, 1.2, 0.45); }],
    ['a mesh added', (f) => { f.scene.add(new THREE.Mesh(new THREE.BoxGeometry(), f.material)); }],
  ])('sees %s', (_what, change) => {
    const f = fixture();
    change(f);
    expect(f.matches()).toBe(false);
  });

  it('reads reshaped vertices again only when they are flagged for upload', () => {
    const f = fixture();
    f.positions[4] = STILL_STEP / 4;
    f.legAttribute.needsUpdate = true;
    expect(f.matches()).toBe(true);
    f.positions[4] = 0.05;
    f.legAttribute.needsUpdate = true;
    expect(f.matches()).toBe(false);
    f.still.markDrawn();
    f.positions[4] = 0.05 + STILL_STEP / 8;
    f.legAttribute.needsUpdate = true;
    expect(f.matches()).toBe(true);
  });

  it('sees a resized drawing buffer', () => {
    const f = fixture();
    f.scene.updateMatrixWorld();
    expect(f.still.matchesDrawn(f.scene, f.camera, 535, 342)).toBe(false);
  });
});

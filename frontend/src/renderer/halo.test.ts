import * as THREE from 'three';
import { describe, expect, it } from 'vitest';
import { growRect, sceneRect } from './halo';

// A camera looking down −z from z = 10 with a 90° field: at z = 0 the view
// spans −10 … 10 both ways, so a 200 × 200 buffer has 10 pixels per unit.
function setUp() {
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(90, 1, 0.1, 100);
  camera.position.set(0, 0, 10);
  const box = (x: number, y: number, z = 0) => {
    const m = new THREE.Mesh(new THREE.BoxGeometry(2, 2, 0), new THREE.MeshBasicMaterial());
    m.position.set(x, y, z);
    scene.add(m);
    return m;
  };
  const measure = () => {
    scene.updateMatrixWorld();
    camera.updateMatrixWorld();
    return sceneRect(scene, camera, 200, 200);
  };
  return { scene, box, measure };
}

describe('sceneRect', () => {
  it('covers the visible meshes, rounded outward, y up', () => {
    const { box, measure } = setUp();
    // Edges half-way between pixels, so that rounding cannot go either way.
    box(-5.05, 5.05); // x 39.5 … 59.5, y 140.5 … 160.5
    box(2.05, -3.05); // x 110.5 … 130.5, y 59.5 … 79.5
    expect(measure()).toEqual({ x: 39, y: 59, width: 92, height: 102 });
  });

  it('leaves out hidden meshes and whole hidden groups', () => {
    const { scene, box, measure } = setUp();
    box(0.05, 0.05);
    box(6, 6).visible = false;
    const group = new THREE.Group();
    group.visible = false;
    const inner = box(-6, -6);
    group.add(inner);
    scene.add(group);
    expect(measure()).toEqual({ x: 90, y: 90, width: 21, height: 21 });
  });

  it('is the whole buffer when a box reaches behind the camera, and empty with nothing to draw', () => {
    const { box, measure, scene } = setUp();
    expect(measure()).toEqual({ x: 0, y: 0, width: 0, height: 0 });
    box(0, 0, 11);
    expect(measure()).toEqual({ x: 0, y: 0, width: 200, height: 200 });
    scene.clear();
    box(30, 0); // beyond the right edge: clipped to nothing
    expect(measure().width).toBe(0);
  });

  it('follows geometry moved in place once its box is recomputed', () => {
    const { box, measure } = setUp();
    const m = box(0.05, 0.05);
    m.geometry.translate(5, 0, 0);
    m.geometry.computeBoundingBox();
    expect(measure()).toEqual({ x: 140, y: 90, width: 21, height: 21 });
  });
});

describe('growRect', () => {
  it.each([
    [{ x: 10, y: 10, width: 5, height: 5 }, 3, { x: 7, y: 7, width: 11, height: 11 }],
    [{ x: 1, y: 0, width: 5, height: 5 }, 3, { x: 0, y: 0, width: 9, height: 8 }],
    [{ x: 95, y: 95, width: 5, height: 5 }, 3, { x: 92, y: 92, width: 8, height: 8 }],
    [{ x: 0, y: 0, width: 0, height: 0 }, 3, { x: 0, y: 0, width: 0, height: 0 }],
  ])('grows %o by %i within a 100 × 100 buffer', (rect, by, expected) => {
    expect(growRect(rect, by, 100, 100)).toEqual(expected);
  });
});

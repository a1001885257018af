import * as THREE from 'three';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Desk } from './desk';
import { CatFigure } from './figure';
import { Motion } from './motion';
import { readPreviewSwitches } from './previewSwitches';
import { PROPORTIONS } from './proportions';
import { COATS } from './coats';
import { strikePosition } from './strike';

/** Just enough of the DOM for the figure's textures and the sleep marker: nothing is drawn here. */
function fakeElement(): Record<string, unknown> {
  return {
    style: {}, width: 0, height: 0, textContent: '', className: '',
    classList: { add() {}, remove() {}, toggle() {} },
    appendChild() {}, append() {}, remove() {}, setAttribute() {},
    getContext: () => null,
  };
}

beforeEach(() => {
  vi.stubGlobal('document', { createElement: fakeElement });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

function motionAt(now: number): Motion {
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(29, 1, 0.1, 100);
  const desk = new Desk(scene);
  const figure = new CatFigure(PROPORTIONS);
  const stage = { host: fakeElement() as unknown as HTMLElement, camera, size: () => ({ w: 356, h: 228 }), setTimer: () => undefined };
  const behaviour = {
    followKeys: true, sleepDelay: Infinity, idleActions: false, showKeyLabels: false,
    showMouse: true, showKeyboard: true, reducedMotion: false,
  };
  return new Motion(figure, desk, stage, behaviour, readPreviewSwitches('', COATS.length), PROPORTIONS, now, () => 0.5);
}

describe('paw strikes', () => {
  it('a paw struck again before it landed starts the new strike where it is, mid-air', () => {
    const m = motionAt(1000);
    m.keyDown('KeyJ', 1000);
    const side = m.paws.L.landed ? 'R' : 'L';
    const paw = m.paws[side];
    const first = { from: paw.from.clone(), to: paw.to.clone() };
    m.keyDown('KeyL', 1028);
    expect(m.paws[side].landed).toBe(false);
    const midAir = strikePosition(first.from, first.to, 28);
    expect(paw.from.x).toBeCloseTo(midAir.x, 9);
    expect(paw.from.y).toBeCloseTo(midAir.y, 9);
    expect(paw.from.z).toBeCloseTo(midAir.z, 9);
    expect(paw.from.y).toBeGreaterThan(first.to.y + 0.3);
  });
});

import * as THREE from 'three';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Desk } from './desk';
import { CatFigure } from './figure';
import { HeldInput } from './heldInput';
import { Motion } from './motion';
import { readPreviewSwitches } from './previewSwitches';
import { PROPORTIONS } from './proportions';
import { COATS } from './coats';
import { strikePosition } from './strike';

/** Just enough of the DOM for the figure's textures and the sleep marker: nothing is drawn here. */
function fakeElement(): Record<string, unknown> {
  return {
    style: {}, width: 0, height: 0, textContent: '', className: '', children: [],
    classList: { add() {}, remove() {}, toggle() {} },
    appendChild() {}, append() {}, setAttribute() {},
    removed: false,
    remove(this: { removed: boolean }) { this.removed = true; },
    getContext: () => null,
  };
}

beforeEach(() => {
  vi.stubGlobal('document', { createElement: fakeElement });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

function motionAt(now: number, random: () => number = () => 0.5, idleActions = false, sleepDelay = Infinity): Motion {
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(29, 1, 0.1, 100);
  const desk = new Desk(scene);
  const figure = new CatFigure(PROPORTIONS);
  const stage = { host: fakeElement() as unknown as HTMLElement, camera, size: () => ({ w: 356, h: 228 }), setTimer: () => undefined };
  const behaviour = {
    followKeys: true, sleepDelay, idleActions, showKeyLabels: false,
    showMouse: true, showKeyboard: true, reducedMotion: false,
  };
  return new Motion(figure, desk, stage, behaviour, readPreviewSwitches('', COATS.length), PROPORTIONS, now, random);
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

describe('idle time told by the back end', () => {
  const MINUTE = 60_000;
  it.each([
    // idle told at creation, the next frame's time, asleep then?
    { idle: 3 * 60 * MINUTE, at: 1016, asleep: true },
    { idle: 59_000, at: 1016, asleep: false },
    { idle: 59_000, at: 2100, asleep: true },
    { idle: 0, at: MINUTE, asleep: false },
  ])('a cat made beside $idle ms without input: asleep at $at? $asleep', ({ idle, at, asleep }) => {
    const m = motionAt(1000, () => 0.5, false, MINUTE);
    m.noteIdle(idle, 1000);
    m.begin(at);
    expect(m.a.sleepAt > 0).toBe(asleep);
  });

  it('input the cat sees afterwards wakes it as always', () => {
    const m = motionAt(1000, () => 0.5, false, MINUTE);
    m.noteIdle(2 * MINUTE, 1000);
    m.begin(1016);
    m.keyDown('KeyJ', 1100);
    m.begin(1116);
    expect(m.a.sleepAt).toBe(0);
  });
});

// Hundreds of frames each: generous on a loaded machine.
describe('idle actions', { timeout: 30_000 }, () => {
  /** Draws frames every 20 ms up to `until`; the idle action of each frame. */
  function run(m: Motion, from: number, until: number): Map<number, string | null> {
    const seen = new Map<number, string | null>();
    for (let t = from; t <= until; t += 20) {
      const { dt, dtReal } = m.begin(t);
      m.pose(t, dt, dtReal);
      seen.set(t, m.a.act);
    }
    return seen;
  }

  it.each<[number, string, number]>([
    [0.5, 'groom', 4600],
    [0.25, 'ear', 420],
    [0.0, 'lookL', 1700],
  ])('a calm cat starts one after 6 s (draw %f: %s) and it lasts its own %i ms', (draw, name, ms) => {
    const m = motionAt(0, () => draw, true);
    const seen = run(m, 0, 6000 + ms + 100);
    expect(seen.get(5980)).toBeNull();
    expect(seen.get(6000)).toBe(name);
    expect(seen.get(6000 + ms - 20)).toBe(name);
    expect(seen.get(6000 + ms)).toBeNull();
  });

  it('ends at the first input and waits while the user is busy', () => {
    const m = motionAt(0, () => 0.5, true);
    expect(run(m, 0, 6500).get(6500)).toBe('groom');
    m.keyDown('KeyA', 6505);
    m.keyUp('KeyA', 6550);
    const after = run(m, 6520, 12_000);
    expect(after.get(6520)).toBeNull();
    // Nothing new until the cat has been left alone again for a while.
    expect([...after.values()].every((a) => a === null)).toBe(true);
  });
});

describe('key labels', () => {
  interface FakeEl { textContent: string; removed: boolean; style: Record<string, string>; className: string; remove(): void; }
  function labelled(now: number, frameMs: number) {
    const shown: FakeEl[] = [];
    const timers: { at: number; fn: () => void }[] = [];
    let clock = now;
    vi.stubGlobal('performance', { now: () => clock });
    const host = {
      ...fakeElement(),
      appendChild(el: FakeEl) { shown.push(el); },
    };
    const scene = new THREE.Scene();
    const camera = new THREE.PerspectiveCamera(29, 1, 0.1, 100);
    const desk = new Desk(scene);
    const figure = new CatFigure(PROPORTIONS);
    const stage = {
      host: host as unknown as HTMLElement, camera, size: () => ({ w: 356, h: 228 }),
      setTimer: (fn: () => void, ms: number) => { timers.push({ at: clock + ms, fn }); },
    };
    const behaviour = {
      followKeys: true, sleepDelay: Infinity, idleActions: false, showKeyLabels: true,
      showMouse: true, showKeyboard: true, reducedMotion: false,
    };
    const m = new Motion(figure, desk, stage, behaviour, readPreviewSwitches('', COATS.length), PROPORTIONS, now);
    const held = new HeldInput();
    /** Frames every `frameMs` up to `until`, firing the timers that fall due. */
    const runTo = (until: number) => {
      for (; clock <= until; clock += frameMs) {
        for (const t of timers.filter((t) => t.at <= clock)) { timers.splice(timers.indexOf(t), 1); t.fn(); }
        const { dt, dtReal } = m.begin(clock);
        m.pose(clock, dt, dtReal);
        m.overlays(clock);
      }
      clock = until;
    };
    const setInput = (keys: string[]) => {
      const change = held.update(keys, [], clock);
      for (const code of change.released) m.keyUp(code, clock);
      for (const code of change.pressed) m.keyDown(code, clock);
    };
    const visible = () => shown.filter((el) => el.className === 'chip' && !el.removed).map((el) => el.textContent);
    return { m, runTo, setInput, visible };
  }

  it.each([
    // ms between the held states {ShiftLeft} → {ShiftLeft, KeyA} → {KeyA} → {}, ms between frames
    { gap: 2, frameMs: 16 },
    { gap: 20, frameMs: 16 },
    { gap: 60, frameMs: 16 },
    { gap: 150, frameMs: 16 },
    { gap: 12, frameMs: 125 },
    { gap: 90, frameMs: 125 },
  ])('a capital typed $gap ms apart ($frameMs ms frames) leaves no label once all is let go', ({ gap, frameMs }) => {
    const r = labelled(1000, frameMs);
    let t = 1000;
    for (const keys of [['ShiftLeft'], ['ShiftLeft', 'KeyA'], ['KeyA'], []]) {
      r.runTo(t);
      r.setInput(keys);
      t += gap;
    }
    r.runTo(t + 1500);
    expect(r.visible()).toEqual([]);
  });
});

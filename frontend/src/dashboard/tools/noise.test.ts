import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUDIBLE_WITHIN_MS, fillNoise, NoisePlayer, type NoiseKind } from './noise';

/** A small deterministic generator standing in for Math.random. */
function lcg(seed = 1) {
  let s = seed;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const stats = (data: Float32Array) => {
  let peak = 0;
  let energy = 0;
  let change = 0;
  for (let i = 0; i < data.length; i++) {
    peak = Math.max(peak, Math.abs(data[i]));
    energy += data[i] * data[i];
    if (i) change += Math.abs(data[i] - data[i - 1]);
  }
  return { peak, rms: Math.sqrt(energy / data.length), meanStep: change / (data.length - 1) };
};

describe('white-noise buffers', () => {
  it.each<NoiseKind>(['rain', 'ocean', 'fire', 'wind'])('%s stays audible and within the sample range over 4 s', (kind) => {
    const data = new Float32Array(48_000 * 4);
    fillNoise(kind, data, lcg(7));
    const { peak, rms } = stats(data);
    expect(peak).toBeLessThanOrEqual(1);
    expect(rms).toBeGreaterThan(0.01);
  });

  it('brown noise moves in small steps, pink noise in larger ones', () => {
    const brown = new Float32Array(48_000);
    const pink = new Float32Array(48_000);
    fillNoise('ocean', brown, lcg(3));
    fillNoise('rain', pink, lcg(3));
    expect(stats(brown).meanStep).toBeLessThan(stats(pink).meanStep / 2);
  });

  it('ocean and wind share one brown noise', () => {
    const ocean = new Float32Array(10_000);
    const wind = new Float32Array(10_000);
    fillNoise('ocean', ocean, lcg(5));
    fillNoise('wind', wind, lcg(5));
    expect(wind).toEqual(ocean);
  });
});

/** Just enough Web Audio for the player; `starts` says whether resume() gets the context running. */
function fakeContextClass(starts: boolean) {
  const node = () => ({ connect() {}, disconnect() {}, start() {}, stop() {} });
  const param = () => ({ value: 0, setTargetAtTime() {} });
  return class FakeContext {
    static made: FakeContext[] = [];
    state = 'suspended';
    sampleRate = 8000;
    currentTime = 0;
    destination = node();
    private listeners: (() => void)[] = [];
    constructor() {
      FakeContext.made.push(this);
    }
    addEventListener(_type: string, fn: () => void) {
      this.listeners.push(fn);
    }
    /** The system starts the context (a device appears, or it was allowed). */
    start() {
      this.state = 'running';
      for (const fn of this.listeners) fn();
    }
    resume() {
      if (starts) this.start();
      return starts ? Promise.resolve() : new Promise<void>(() => undefined);
    }
    createBuffer(_channels: number, length: number) {
      const data = new Float32Array(length);
      return { getChannelData: () => data };
    }
    createBufferSource() {
      return { ...node(), buffer: null, loop: false };
    }
    createGain() {
      return { ...node(), gain: param() };
    }
    createBiquadFilter() {
      return { ...node(), type: '', frequency: param(), Q: param() };
    }
    createOscillator() {
      return { ...node(), type: '', frequency: param() };
    }
  };
}

describe('NoisePlayer without sound', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    // what the page has, the kind playing afterwards, unheard afterwards
    ['a context that starts', () => fakeContextClass(true), 'rain', false],
    ['a context the system keeps suspended', () => fakeContextClass(false), 'rain', true],
    ['no Web Audio at all', () => undefined, null, true],
    ['a context that cannot be made', () => class { constructor() { throw new Error('NotSupportedError'); } }, null, true],
  ])('%s', (_name, makeClass, playing, unheard) => {
    vi.stubGlobal('AudioContext', makeClass());
    const player = new NoisePlayer();
    let notices = 0;
    player.subscribe(() => notices++);
    player.play('rain');
    vi.advanceTimersByTime(AUDIBLE_WITHIN_MS + 10);
    expect(player.kind).toBe(playing);
    expect(player.unheard).toBe(unheard);
    // One notice for the start and at most one for the silence: no storm.
    expect(notices).toBe(unheard && playing ? 2 : 1);
  });

  it('is heard again once the context starts, and stopping forgets the silence', () => {
    const Context = fakeContextClass(false);
    vi.stubGlobal('AudioContext', Context);
    const player = new NoisePlayer();
    player.play('ocean');
    vi.advanceTimersByTime(AUDIBLE_WITHIN_MS);
    expect(player.unheard).toBe(true);
    Context.made[0].start();
    expect(player.unheard).toBe(false);
    expect(player.kind).toBe('ocean');

    const silent = new NoisePlayer();
    vi.stubGlobal('AudioContext', fakeContextClass(false));
    silent.play('wind');
    vi.advanceTimersByTime(AUDIBLE_WITHIN_MS);
    silent.stop();
    expect([silent.kind, silent.unheard]).toEqual([null, false]);
  });

  it.each([
    // what the back end says of the machine's sound output, unheard afterwards
    [false, true],
    [true, false],
  ])('a running context on a machine with sound output %s: unheard %s', async (present, unheard) => {
    let notices = 0;
    const Context = fakeContextClass(false);
    vi.stubGlobal('AudioContext', Context);
    const player = new NoisePlayer(() => Promise.resolve(present));
    player.subscribe(() => notices++);
    player.play('rain');
    await vi.advanceTimersByTimeAsync(0);
    // The context starts once the output was asked about: it runs, into nothing.
    Context.made[0].start();
    await vi.advanceTimersByTimeAsync(AUDIBLE_WITHIN_MS);
    expect([player.kind, player.unheard]).toEqual(['rain', unheard]);
    expect(notices).toBe(unheard ? 2 : 1);
  });

  it('a noise stopped before the deadline is not marked unheard', () => {
    vi.stubGlobal('AudioContext', fakeContextClass(false));
    const player = new NoisePlayer();
    player.play('fire');
    player.stop();
    vi.advanceTimersByTime(AUDIBLE_WITHIN_MS * 2);
    expect(player.unheard).toBe(false);
  });
});

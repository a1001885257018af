import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUDIBLE_WITHIN_MS, NO_SOUND_TEXT, PURR_MISSING_TEXT, PURR_URL, PetAudio, QUIET_SUSPEND_MS } from './PetAudio';

/** A Web Audio stand-in that records what is scheduled on each parameter. */
class FakeParam {
  value = 1;
  calls: [string, number, number, number?][] = [];
  setTargetAtTime(v: number, t: number, tc: number) {
    this.calls.push(['target', v, t, tc]);
  }
  setValueAtTime(v: number, t: number) {
    this.calls.push(['set', v, t]);
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.calls.push(['ramp', v, t]);
  }
}

class FakeNode {
  connections: unknown[] = [];
  connect(to: unknown) {
    this.connections.push(to);
  }
}

class FakeContext {
  static created: FakeContext[] = [];
  currentTime = 2;
  state = 'suspended';
  destination = new FakeNode();
  gains: (FakeNode & { gain: FakeParam })[] = [];
  sources: (FakeNode & { buffer: unknown; loop: boolean; started: number })[] = [];
  oscillators: (FakeNode & { type: string; frequency: FakeParam; startAt?: number; stopAt?: number })[] = [];
  resumed = 0;
  suspended = 0;
  constructor() {
    FakeContext.created.push(this);
  }
  resume() {
    this.resumed++;
    this.state = 'running';
    return Promise.resolve();
  }
  suspend() {
    this.suspended++;
    this.state = 'suspended';
    return Promise.resolve();
  }
  createGain() {
    const g = Object.assign(new FakeNode(), { gain: new FakeParam() });
    this.gains.push(g);
    return g;
  }
  createBufferSource() {
    const s = Object.assign(new FakeNode(), { buffer: null, loop: false, started: 0, start() { s.started++; } });
    this.sources.push(s);
    return s;
  }
  createOscillator() {
    const o = Object.assign(new FakeNode(), {
      type: '',
      frequency: new FakeParam(),
      startAt: undefined as number | undefined,
      stopAt: undefined as number | undefined,
      start(t: number) { o.startAt = t; },
      stop(t: number) { o.stopAt = t; },
    });
    this.oscillators.push(o);
    return o;
  }
  decodeAudioData(data: ArrayBuffer) {
    return Promise.resolve({ decodedFrom: data.byteLength });
  }
}

const flush = () => new Promise((ok) => setTimeout(ok, 0));
let fetched: string[];

beforeEach(() => {
  FakeContext.created = [];
  fetched = [];
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('fetch', async (url: string) => {
    fetched.push(url);
    return new Response(new Uint8Array(16));
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

/** An enabled PetAudio whose purr is loaded and playing. */
async function purring(): Promise<[PetAudio, FakeContext]> {
  const audio = new PetAudio();
  audio.setEnabled(true);
  audio.setIntensity(0.85); // starts loading; nothing to play yet
  await flush();
  audio.setIntensity(0.85);
  return [audio, FakeContext.created[0]];
}

describe('PetAudio purr', () => {
  it('loads the recording once and plays it as a loop through one gain stage', async () => {
    const [audio, ctx] = await purring();
    audio.setIntensity(0.35);
    expect(fetched).toEqual([PURR_URL]);
    expect(ctx.sources).toHaveLength(1);
    expect(ctx.sources[0]).toMatchObject({ loop: true, started: 1, buffer: { decodedFrom: 16 } });
    expect(ctx.gains).toHaveLength(1);
    expect(ctx.gains[0].connections).toEqual([ctx.destination]);
    expect(ctx.resumed).toBe(1);
  });

  it.each([
    ['petting', true, 0.85, 0.357, 0.18],
    ['sleeping', true, 0.35, 0.147, 0.18],
    ['above 1', true, 3, 0.42, 0.18],
    ['silent level', true, 0.01, 0, 0.16],
    ['switched off', false, 0.85, 0, 0.16],
  ])('%s: level %s glides the gain to %s (time constant %s s)', async (_name, enabled, level, gain, tc) => {
    const [audio, ctx] = await purring();
    audio.setEnabled(enabled);
    audio.setIntensity(level);
    const [kind, value, at, constant] = ctx.gains[0].gain.calls.at(-1)!;
    expect(kind).toBe('target');
    expect(value).toBeCloseTo(gain, 10);
    expect(at).toBe(2);
    expect(constant).toBe(tc);
  });

  it('stays silent and fetches nothing while disabled', async () => {
    const audio = new PetAudio();
    audio.setIntensity(0.85);
    await flush();
    audio.setIntensity(0.85);
    expect(fetched).toEqual([]);
    expect(FakeContext.created).toHaveLength(0);
  });

  it.each([
    ['cannot be fetched', async (url: string) => (fetched.push(url), new Response('missing', { status: 404 }))],
    ['the network fails', async (url: string) => (fetched.push(url), Promise.reject(new TypeError('offline')))],
  ])('has no purr and asks only once when the recording %s', async (_, fail) => {
    vi.stubGlobal('fetch', fail);
    const audio = new PetAudio();
    audio.setEnabled(true);
    // Petting sets the level every 180 ms.
    for (let i = 0; i < 5; i++) {
      audio.setIntensity(0.85);
      await flush();
    }
    expect(fetched).toEqual([PURR_URL]);
    expect(FakeContext.created[0].sources).toHaveLength(0);
  });

  it('a recording that does not decode is not fetched again', async () => {
    const audio = new PetAudio();
    audio.setEnabled(true);
    const ctx = (audio as unknown as { context(): FakeContext }).context();
    ctx.decodeAudioData = () => Promise.reject(new Error('EncodingError'));
    for (let i = 0; i < 3; i++) {
      audio.setIntensity(0.85);
      await flush();
      await flush();
    }
    expect(fetched).toEqual([PURR_URL]);
    expect(ctx.sources).toHaveLength(0);
  });
});

describe('PetAudio while silent', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  /** The context's state and counts after `steps` (each a level, or a wait in ms as { wait }). */
  async function after(steps: (number | { wait: number } | 'chime' | 'off')[]) {
    const [audio, ctx] = await purring();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    for (const step of steps) {
      if (step === 'chime') audio.playNoteChime();
      else if (step === 'off') audio.setEnabled(false);
      else if (typeof step === 'number') audio.setIntensity(step);
      else vi.advanceTimersByTime(step.wait);
    }
    return { state: ctx.state, suspended: ctx.suspended, resumed: ctx.resumed, sources: ctx.sources.length };
  }

  it.each<[string, Parameters<typeof after>[0], { state: string; suspended: number; resumed: number }]>([
    ['still fading out', [0, { wait: QUIET_SUSPEND_MS - 100 }], { state: 'running', suspended: 0, resumed: 1 }],
    ['faded out', [0, { wait: 100 }, 0, { wait: QUIET_SUSPEND_MS }], { state: 'suspended', suspended: 1, resumed: 1 }],
    // The level is set every 180 ms while silent: one suspension, no resumption.
    ['silent a long while', [0, { wait: 180 }, 0, { wait: 9000 }, 0, { wait: 9000 }], { state: 'suspended', suspended: 1, resumed: 1 }],
    ['purring switched off', ['off', { wait: QUIET_SUSPEND_MS }], { state: 'suspended', suspended: 1, resumed: 1 }],
    ['purring again before the fade ended', [0, { wait: 500 }, 0.35, { wait: 9000 }], { state: 'running', suspended: 0, resumed: 1 }],
    ['purring again after', [0, { wait: QUIET_SUSPEND_MS }, 0.35, { wait: 9000 }], { state: 'running', suspended: 1, resumed: 2 }],
    ['a chime while silent', [0, { wait: QUIET_SUSPEND_MS }, 'chime', { wait: QUIET_SUSPEND_MS }], { state: 'suspended', suspended: 2, resumed: 2 }],
    ['a chime while purring', ['chime', { wait: 9000 }], { state: 'running', suspended: 0, resumed: 1 }],
  ])('%s', async (_name, steps, want) => {
    const got = await after(steps);
    expect(got).toEqual({ ...want, sources: 1 });
  });
});

describe('PetAudio chime', () => {
  it('plays 659.25 Hz now and 880 Hz 0.1 s later, each a 0.3 s blip', () => {
    const audio = new PetAudio();
    audio.playNoteChime();
    const ctx = FakeContext.created[0];
    expect(ctx.oscillators.map((o) => [o.type, o.frequency.value, o.startAt, o.stopAt])).toEqual([
      ['sine', 659.25, 2, 2.3],
      ['sine', 880, 2.1, 2.4],
    ]);
    expect(ctx.gains[1].gain.calls).toEqual([
      ['set', 0.001, 2.1],
      ['ramp', 0.11, 2.12],
      ['ramp', 0.001, 2.38],
    ]);
    expect(ctx.resumed).toBe(1);
  });
});

describe('PetAudio that cannot be heard', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A context the system keeps suspended: resume() never settles (WebKit without a sound output). */
  class HeldContext extends FakeContext {
    resume() {
      this.resumed++;
      return new Promise<void>(() => undefined);
    }
  }

  type Step = 'purr' | 'chime' | 'quiet' | { wait: number };
  async function told(steps: Step[], setup: () => void = () => undefined, output = true): Promise<string[]> {
    setup();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const heard: string[] = [];
    const audio = new PetAudio();
    audio.onUnheard = (text) => heard.push(text);
    audio.soundOutput = () => Promise.resolve(output);
    audio.setEnabled(true);
    for (const step of steps) {
      if (step === 'purr') audio.setIntensity(0.85);
      else if (step === 'quiet') audio.setIntensity(0);
      else if (step === 'chime') audio.playNoteChime();
      else vi.advanceTimersByTime(step.wait);
      // The recording's fetch and decoding settle between steps.
      for (let i = 0; i < 4; i++) await Promise.resolve();
      await vi.advanceTimersByTimeAsync(0);
    }
    return heard;
  }

  const held = () => vi.stubGlobal('AudioContext', HeldContext);
  const wait = (ms: number) => ({ wait: ms });
  const petting: Step[] = Array.from({ length: 20 }, (_, i) => (i % 2 ? 'purr' : wait(180)));

  it.each<[string, Step[], () => void, string[]]>([
    ['a purr on a running context', ['purr', 'purr', wait(5000), 'quiet', wait(5000), 'chime', wait(5000)], () => undefined, []],
    ['a purr on a context held suspended', ['purr', 'purr', wait(AUDIBLE_WITHIN_MS)], held, [NO_SOUND_TEXT]],
    ['a chime on a context held suspended', ['chime', wait(AUDIBLE_WITHIN_MS)], held, [NO_SOUND_TEXT]],
    ['a chime on a context held suspended, before the wait is over', ['chime', wait(AUDIBLE_WITHIN_MS - 200)], held, []],
    ['petting and chimes on a context held suspended', [...petting, 'chime', wait(9000), 'chime', ...petting, wait(9000)], held, [NO_SOUND_TEXT]],
    ['no Web Audio at all', ['chime', 'purr', 'chime', ...petting], () => vi.stubGlobal('AudioContext', undefined), [NO_SOUND_TEXT]],
    ['a recording that cannot be fetched', [...petting, wait(9000)], () => vi.stubGlobal('fetch', async () => new Response('', { status: 404 })), [PURR_MISSING_TEXT]],
  ])('%s', async (_name, steps, setup, expected) => {
    expect(await told(steps, setup)).toEqual(expected);
  });

  it.each<[string, Step[]]>([
    ['a chime', ['chime', wait(100)]],
    ['petting and chimes', [...petting, 'chime', wait(9000), 'chime', ...petting]],
  ])('%s on a running context of a machine without sound output is told once', async (_name, steps) => {
    expect(await told(steps, () => undefined, false)).toEqual([NO_SOUND_TEXT]);
  });
});

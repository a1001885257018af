/**
 * Focus white noise made with Web Audio: a 4-second buffer of shaped noise,
 * looped through a filter into the master gain. One player per page; it keeps
 * playing when the user leaves the tools tab. When nothing can be heard (no
 * Web Audio, no sound output on the machine, or a context that the system
 * will not start) the player says so through `unheard`.
 */
export type NoiseKind = 'rain' | 'ocean' | 'fire' | 'wind';

export const NOISE_KINDS: readonly { kind: NoiseKind; emoji: string; label: string }[] = [
  { kind: 'rain', emoji: '🌧️', label: '雨声' },
  { kind: 'ocean', emoji: '🌊', label: '海浪' },
  { kind: 'fire', emoji: '🔥', label: '篝火' },
  { kind: 'wind', emoji: '🍃', label: '晚风' },
];

export const NO_SOUND_OUTPUT = '没有可用的声音输出（没有音频设备，或系统不让网页播放声音），白噪音现在听不到。';

const BUFFER_SECONDS = 4;
/**
 * A context asked to start and not running this long after is taken as
 * unheard: without a sound output WebKit keeps it suspended, its resume()
 * never settling.
 */
export const AUDIBLE_WITHIN_MS = 1500;
const MASTER_SCALE = 0.35;

/** Fills `out` with the kind's noise from white noise w uniform in −1…1. */
export function fillNoise(kind: NoiseKind, out: Float32Array, random: () => number = Math.random): void {
  if (kind === 'rain') {
    // Pink noise by Paul Kellet's refined filter.
    let b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (let i = 0; i < out.length; i++) {
      const w = random() * 2 - 1;
      b0 = 0.99886 * b0 + w * 0.0555179;
      b1 = 0.99332 * b1 + w * 0.0750759;
      b2 = 0.969 * b2 + w * 0.153852;
      b3 = 0.8665 * b3 + w * 0.3104856;
      b4 = 0.55 * b4 + w * 0.5329522;
      b5 = -0.7616 * b5 - w * 0.016898;
      out[i] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.08;
      b6 = w * 0.115926;
    }
    return;
  }
  // Brown noise: a leaky integral of white noise.
  const [step, gain] = kind === 'fire' ? [0.025, 2.4] : [0.02, 2.8];
  let o = 0;
  for (let i = 0; i < out.length; i++) {
    const w = random() * 2 - 1;
    o = (o + step * w) / (1 + step);
    let sample = gain * o;
    if (kind === 'fire' && random() < 0.0008) sample += (random() * 2 - 1) * 0.45;
    out[i] = sample;
  }
}

type AudioContextClass = new () => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return g.AudioContext ?? g.webkitAudioContext;
}

/** Asks whether the machine has anywhere for sound to go; a failed question counts as yes. */
export type SoundOutputProbe = () => Promise<boolean>;

export class NoisePlayer {
  constructor(private readonly soundOutput: SoundOutputProbe = () => Promise.resolve(true)) {}

  private ctx: AudioContext | null = null;
  private master: GainNode | null = null;
  private source: AudioBufferSourceNode | null = null;
  private modulator: OscillatorNode | null = null;
  private playing: NoiseKind | null = null;
  /** The context would not start (or there is no Web Audio): cleared once it runs. */
  private stuck = false;
  /** The machine has no sound output: only a new start asks again. */
  private noOutput = false;
  private audibleCheck: ReturnType<typeof setTimeout> | null = null;
  private level = 0.45;
  private readonly listeners = new Set<() => void>();

  get kind(): NoiseKind | null {
    return this.playing;
  }

  get volume(): number {
    return this.level;
  }

  /** The last start could not be heard; cleared by stopping or once the context runs. */
  get unheard(): boolean {
    return this.stuck || this.noOutput;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The same kind stops the player; another kind starts it. */
  toggle(kind: NoiseKind): void {
    if (this.playing === kind) this.stop();
    else this.play(kind);
  }

  setVolume(value: number): void {
    this.level = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
    if (this.playing && this.master && this.ctx) {
      try {
        this.master.gain.setTargetAtTime(this.level * MASTER_SCALE, this.ctx.currentTime, 0.08);
      } catch {
        /* silent */
      }
    }
    this.changed();
  }

  play(kind: NoiseKind): void {
    this.stop();
    try {
      if (!this.ctx) {
        const Context = audioContextClass();
        if (!Context) {
          this.stuck = true;
          this.changed();
          return;
        }
        this.ctx = new Context();
        const made = this.ctx;
        made.addEventListener?.('statechange', () => {
          if (made.state === 'running' && this.stuck && this.playing) {
            this.stuck = false;
            this.changed();
          }
        });
      }
      const ctx = this.ctx;
      if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
      const buffer = ctx.createBuffer(1, Math.floor(ctx.sampleRate * BUFFER_SECONDS), ctx.sampleRate);
      fillNoise(kind, buffer.getChannelData(0));
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.loop = true;

      const master = ctx.createGain();
      master.gain.value = this.level * MASTER_SCALE;
      master.connect(ctx.destination);
      const filter = ctx.createBiquadFilter();
      source.connect(filter);
      let modulator: OscillatorNode | null = null;
      if (kind === 'rain') {
        filter.type = 'bandpass';
        filter.frequency.value = 1350;
        filter.Q.value = 0.5;
        filter.connect(master);
      } else if (kind === 'fire') {
        filter.type = 'lowpass';
        filter.frequency.value = 520;
        filter.connect(master);
      } else if (kind === 'ocean') {
        filter.type = 'lowpass';
        filter.frequency.value = 420;
        const swell = ctx.createGain();
        swell.gain.value = 0.65;
        filter.connect(swell);
        swell.connect(master);
        modulator = this.sine(ctx, 0.14, 0.35, swell.gain);
      } else {
        filter.type = 'bandpass';
        filter.frequency.value = 480;
        filter.Q.value = 1.4;
        filter.connect(master);
        modulator = this.sine(ctx, 0.18, 180, filter.frequency);
      }
      source.start();
      modulator?.start();
      this.source = source;
      this.modulator = modulator;
      this.master = master;
      this.playing = kind;
      this.checkAudible(ctx);
      this.checkOutput(kind);
    } catch {
      this.stuck = true;
    }
    this.changed();
  }

  /**
   * Marks the noise unheard when the machine has no sound output: the engine
   * then plays into nothing with its context running.
   */
  private checkOutput(kind: NoiseKind): void {
    this.soundOutput().then(
      (present) => {
        if (!present && this.playing === kind && !this.noOutput) {
          this.noOutput = true;
          this.changed();
        }
      },
      () => undefined,
    );
  }

  /** Marks the playing noise unheard when `ctx` has not started a while from now. */
  private checkAudible(ctx: AudioContext): void {
    if (ctx.state === 'running') return;
    this.audibleCheck = setTimeout(() => {
      this.audibleCheck = null;
      if (this.playing && ctx.state !== 'running' && !this.stuck) {
        this.stuck = true;
        this.changed();
      }
    }, AUDIBLE_WITHIN_MS);
  }

  stop(): void {
    for (const node of [this.source, this.modulator]) {
      try {
        node?.stop();
      } catch {
        /* already stopped */
      }
      try {
        node?.disconnect();
      } catch {
        /* already disconnected */
      }
    }
    try {
      this.master?.disconnect();
    } catch {
      /* already disconnected */
    }
    if (this.audibleCheck !== null) clearTimeout(this.audibleCheck);
    this.audibleCheck = null;
    const changed = this.playing !== null || this.unheard;
    this.source = null;
    this.modulator = null;
    this.master = null;
    this.playing = null;
    this.stuck = false;
    this.noOutput = false;
    if (changed) this.changed();
  }

  /** An oscillator of `frequency` Hz moving `param` by ±`depth`. */
  private sine(ctx: AudioContext, frequency: number, depth: number, param: AudioParam): OscillatorNode {
    const osc = ctx.createOscillator();
    osc.type = 'sine';
    osc.frequency.value = frequency;
    const amount = ctx.createGain();
    amount.gain.value = depth;
    osc.connect(amount);
    amount.connect(param);
    return osc;
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}

/**
 * The pet's sounds, one object per page: the purr loop, whose loudness follows
 * what the cat is doing, and the two-tone chime for an arriving note or
 * reminder. A sound that cannot be heard fails quietly, but the first such
 * failure of the page's life is told once through `onUnheard`.
 */
export const PURR_URL = '/audio/purring-cat.mp3';

export const NO_SOUND_TEXT = '这台电脑现在没有可用的声音输出，我的呼噜声和提示音都听不到哦';
export const PURR_MISSING_TEXT = '呼噜声没能加载出来，这次听不到我的呼噜了';

/**
 * A context asked to start and not running this long after is taken as
 * unheard: without a sound output WebKit keeps it suspended, its resume()
 * never settling.
 */
export const AUDIBLE_WITHIN_MS = 1500;

/** Loudness of the purr at level 1. */
const PURR_GAIN = 0.42;

/**
 * The context is suspended this long after the purr started fading out (or a
 * chime was played while it is silent): ten time constants of the fade, past
 * hearing. A silent loop would keep the audio threads decoding and mixing.
 */
export const QUIET_SUSPEND_MS = 1600;

type AudioContextClass = new () => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return g.AudioContext ?? g.webkitAudioContext;
}

export class PetAudio {
  ctx: AudioContext | null = null;
  gain: GainNode | null = null;
  source: AudioBufferSourceNode | null = null;
  buffer: AudioBuffer | null = null;
  loading = false;
  /** A load that failed is not tried again until the page loads anew. */
  failed = false;
  enabled = false;
  /** Whether the purr was last asked to sound (its gain gliding above 0). */
  private sounding = false;
  private quietTimer: ReturnType<typeof setTimeout> | null = null;
  /** The context was suspended here on purpose (a faded purr), not held back by the system. */
  private quieted = false;
  private audibleCheck: ReturnType<typeof setTimeout> | null = null;
  private told = false;
  private outputAsked = false;
  /** Hears, once per page life, why a sound cannot be heard. */
  onUnheard: ((text: string) => void) | null = null;
  /**
   * Whether the machine has anywhere for sound to go, asked before the first
   * sound: without it the engine plays into nothing with its context running.
   */
  soundOutput: () => Promise<boolean> = () => Promise.resolve(true);

  private tell(text: string): void {
    if (this.told || !this.onUnheard) return;
    this.told = true;
    this.onUnheard(text);
  }

  /** Asks the context to run; tells once when it still is not running a while later. */
  private resume(ctx: AudioContext): void {
    this.quieted = false;
    if (!this.outputAsked) {
      this.outputAsked = true;
      this.soundOutput().then(
        (present) => {
          if (!present) this.tell(NO_SOUND_TEXT);
        },
        () => undefined,
      );
    }
    if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
    if (ctx.state === 'running' || this.audibleCheck !== null) return;
    this.audibleCheck = setTimeout(() => {
      this.audibleCheck = null;
      if (!this.quieted && ctx.state !== 'running') this.tell(NO_SOUND_TEXT);
    }, AUDIBLE_WITHIN_MS);
  }

  setEnabled(enabled: boolean): void {
    this.enabled = enabled;
    if (!enabled) this.setIntensity(0);
  }

  private context(): AudioContext | null {
    if (!this.ctx) {
      const Context = audioContextClass();
      if (!Context) {
        this.tell(NO_SOUND_TEXT);
        return null;
      }
      try {
        this.ctx = new Context();
      } catch {
        this.tell(NO_SOUND_TEXT);
        return null;
      }
    }
    return this.ctx;
  }

  /**
   * Starts fetching and decoding the purr once; resolves when that attempt is
   * over. After a failure there is no purr for the rest of the page's life
   * (the level is set every 180 ms while petting: no fetch storm).
   */
  async ensureLoaded(): Promise<void> {
    if (this.loading || this.buffer || this.failed) return;
    this.loading = true;
    try {
      const ctx = this.context();
      if (!ctx) return;
      const response = await fetch(PURR_URL);
      if (!response.ok) throw new Error(`purr recording: HTTP ${response.status}`);
      this.buffer = await ctx.decodeAudioData(await response.arrayBuffer());
    } catch {
      this.failed = true;
      this.tell(PURR_MISSING_TEXT);
    } finally {
      this.loading = false;
    }
  }

  /**
   * Purr loudness 0–1. At 0.01 or less the purr fades out and, once faded, the
   * context is suspended (the loop holds its place and goes on from there).
   */
  setIntensity(value: number): void {
    const level = this.enabled ? Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0)) : 0;
    if (level <= 0.01) {
      if (this.gain && this.ctx) this.gain.gain.setTargetAtTime(0, this.ctx.currentTime, 0.16);
      if (this.sounding) {
        this.sounding = false;
        this.suspendWhenQuiet();
      }
      return;
    }
    void this.ensureLoaded();
    const ctx = this.ctx;
    if (!ctx || !this.buffer) return;
    try {
      this.resume(ctx);
      if (!this.gain) {
        const gain = ctx.createGain();
        gain.gain.value = 0;
        gain.connect(ctx.destination);
        const source = ctx.createBufferSource();
        source.buffer = this.buffer;
        source.loop = true;
        source.connect(gain);
        source.start();
        this.gain = gain;
        this.source = source;
      }
      this.gain.gain.setTargetAtTime(PURR_GAIN * level, ctx.currentTime, 0.18);
      this.sounding = true;
    } catch {
      /* no purr */
    }
  }

  /** Suspends the context a while from now unless the purr sounds again by then. */
  private suspendWhenQuiet(): void {
    if (this.quietTimer !== null) clearTimeout(this.quietTimer);
    this.quietTimer = setTimeout(() => {
      this.quietTimer = null;
      const ctx = this.ctx;
      if (this.sounding || !ctx || ctx.state !== 'running') return;
      try {
        this.quieted = true;
        ctx.suspend().catch(() => undefined);
      } catch {
        /* stays running */
      }
    }, QUIET_SUSPEND_MS);
  }

  /** Two short sine tones, E5 then A5 a tenth of a second later. */
  playNoteChime(): void {
    try {
      const ctx = this.context();
      if (!ctx) return;
      this.resume(ctx);
      const now = ctx.currentTime;
      for (const [frequency, delay] of [
        [659.25, 0],
        [880, 0.1],
      ]) {
        const start = now + delay;
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = 'sine';
        osc.frequency.value = frequency;
        gain.gain.setValueAtTime(0.001, start);
        gain.gain.exponentialRampToValueAtTime(0.11, start + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.001, start + 0.28);
        osc.connect(gain);
        gain.connect(ctx.destination);
        osc.start(start);
        osc.stop(start + 0.3);
      }
      if (!this.sounding) this.suspendWhenQuiet();
    } catch {
      /* no chime */
    }
  }
}

/** The page's one sound object. */
export const petAudio = new PetAudio();

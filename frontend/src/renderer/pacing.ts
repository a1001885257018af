/**
 * Frame pacing: every display frame while busy, a timed wait between frames
 * at rest (about 18 per second idle, 12 asleep), and high-refresh displays
 * held to 60 frames per second. A pacer made with a longest frame rate holds
 * every frame, busy or not, to at least that frame time.
 */

export const BUSY_BUDGET_MS = 16.7;
export const IDLE_BUDGET_MS = 55;
export const ASLEEP_BUDGET_MS = 85;
const MAX_SAMPLES = 6;
const MIN_GAP = 3.2;
const MAX_GAP = 25;
/** A measured interval at least this long is a display of about 60 Hz. */
const SIXTY_HZ_INTERVAL = 13.5;

export type PaceDecision = { kind: 'next-frame' } | { kind: 'wait'; ms: number };

export class FramePacer {
  private samples: number[] = [];
  private lastFrameAt = -1;
  private waitEndedAt = -1;
  /** How long the display took to start a frame after a wait (running average; -1 before any). */
  private lateness = -1;

  /**
   * `minFrameMs`: the shortest time from one frame to the next (0: as fast as
   * the display); `restFrameMs`: the shortest at rest, awake (0: the idle budget).
   */
  constructor(
    private readonly minFrameMs = 0,
    private readonly restFrameMs = 0,
  ) {}

  /**
   * Notes a frame's start; `chained` says whether it was asked for directly
   * after the previous frame, so that the gap is one display interval.
   */
  frameStarted(now: number, chained: boolean): void {
    if (this.waitEndedAt >= 0) {
      const late = Math.max(0, now - this.waitEndedAt);
      this.lateness = this.lateness < 0 ? late : 0.8 * this.lateness + 0.2 * late;
      this.waitEndedAt = -1;
    }
    if (chained && this.lastFrameAt >= 0 && this.samples.length < MAX_SAMPLES) {
      const gap = now - this.lastFrameAt;
      if (gap >= MIN_GAP && gap <= MAX_GAP) this.samples.push(gap);
    }
    this.lastFrameAt = now;
  }

  /** Notes that a wait is over and the next display frame is asked for. */
  waitEnded(now: number): void {
    this.waitEndedAt = now;
  }

  /** The display's frame interval: the smallest sample (0 before any). */
  get interval(): number {
    return this.samples.length ? Math.min(...this.samples) : 0;
  }

  get sampleCount(): number {
    return this.samples.length;
  }

  plan(busy: boolean, asleep: boolean, spentMs: number): PaceDecision {
    const interval = this.interval;
    const held = this.minFrameMs > BUSY_BUDGET_MS;
    if (busy && !held && (this.samples.length < MAX_SAMPLES || interval >= SIXTY_HZ_INTERVAL)) {
      return { kind: 'next-frame' };
    }
    const budget = Math.max(
      this.minFrameMs,
      busy ? BUSY_BUDGET_MS : asleep ? ASLEEP_BUDGET_MS : Math.max(IDLE_BUDGET_MS, this.restFrameMs),
    );
    // The frame after a wait comes when the display next draws: on average
    // part of an interval later, or at once where frames are not tied to the
    // display. What the display took after earlier waits is allowed for, at
    // most 0.35 of an interval.
    const slack = this.lateness < 0 ? 0.35 * interval : Math.min(0.35 * interval, this.lateness);
    return { kind: 'wait', ms: Math.max(4, Math.round(budget - spentMs - slack)) };
  }
}

/**
 * Which frames of a sleeping cat are drawn: every `stride`-th from the one it
 * fell asleep on (or was first seen asleep), counted afresh after each wake.
 * The motion still runs on every frame, so each frame drawn is the one that
 * would have been drawn at that moment with every frame drawn.
 */
export class SleepStride {
  private asleepFrames = 0;

  constructor(private readonly stride = 1) {}

  /** Whether this frame is drawn; `asleep` and `busy` are the cat's at this frame. */
  draws(asleep: boolean, busy: boolean): boolean {
    if (!asleep || busy || this.stride <= 1) {
      this.asleepFrames = 0;
      return true;
    }
    return this.asleepFrames++ % this.stride === 0;
  }
}

export interface BusyInputs {
  now: number;
  asleep: boolean;
  sleepAt: number;
  lastKey: number;
  lastMouse: number;
  petHeld: boolean;
  happy: boolean;
  mouseInHand: boolean;
  mousing: boolean;
  labelsShown: boolean;
}

export function isBusy(b: BusyInputs): boolean {
  if (b.asleep) return b.now - b.sleepAt < 900;
  return (
    b.now - b.lastKey < 3000 ||
    b.now - b.lastMouse < 2400 ||
    b.petHeld ||
    b.happy ||
    b.mouseInHand ||
    b.mousing ||
    b.labelsShown
  );
}

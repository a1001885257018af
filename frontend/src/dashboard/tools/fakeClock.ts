/** A steppable clock for the timer tests. */
import type { EngineClock } from './clock';

export class FakeClock implements EngineClock {
  private ms = 0;
  private readonly timers = new Map<number, { every: number; due: number; fn: () => void }>();
  private nextId = 1;

  constructor(private readonly wallStart = new Date('2026-05-04T08:59:00')) {}

  now(): number {
    return this.ms;
  }

  date(): Date {
    return new Date(this.wallStart.getTime() + this.ms);
  }

  every(ms: number, fn: () => void): () => void {
    const id = this.nextId++;
    this.timers.set(id, { every: ms, due: this.ms + ms, fn });
    return () => this.timers.delete(id);
  }

  get pending(): number {
    return this.timers.size;
  }

  /** Moves time on by `ms`, running every timer that falls due on the way. */
  advance(ms: number): void {
    const end = this.ms + ms;
    for (;;) {
      let next: { id: number; due: number } | null = null;
      for (const [id, t] of this.timers) if (t.due <= end && (!next || t.due < next.due)) next = { id, due: t.due };
      if (!next) break;
      const timer = this.timers.get(next.id)!;
      this.ms = timer.due;
      timer.due += timer.every;
      timer.fn();
    }
    this.ms = end;
  }

  /** Moves time on by `ms` while the timers are held back (a throttled or suspended page); each runs once after. */
  jump(ms: number): void {
    this.ms += ms;
    const due = [...this.timers.values()].filter((t) => t.due <= this.ms);
    for (const t of due) {
      t.due = this.ms + t.every;
      t.fn();
    }
  }

  /** Moves time on by `ms` with every timer still waiting to run (a tick that is late). */
  hold(ms: number): void {
    this.ms += ms;
  }
}

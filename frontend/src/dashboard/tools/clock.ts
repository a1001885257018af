/** The timers' view of time, injectable so tests can step it. */
export interface EngineClock {
  /** Monotonic milliseconds (unaffected by changes of the wall clock). */
  now(): number;
  /** Wall-clock time, for local dates and clocks. */
  date(): Date;
  every(ms: number, fn: () => void): () => void;
}

export const pageClock: EngineClock = {
  now: () => performance.now(),
  date: () => new Date(),
  every(ms, fn) {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
};

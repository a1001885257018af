import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FittingCueTimers, INITIAL_CUES, type FittingCues } from './fittingCues';

/** The cues as the panel holds them, sampled at the given times (ms after the first press). */
function run(presses: { at: number; press: 'tryKeyboard' | 'petted' }[], samples: number[]) {
  let cues: FittingCues = INITIAL_CUES;
  const timers = new FittingCueTimers((change) => {
    cues = { ...cues, ...change };
  });
  const seen: Record<number, string> = {};
  const events = [...presses.map((p) => ({ at: p.at, run: () => timers[p.press]() })), ...samples.map((at) => ({ at, run: () => (seen[at] = show(cues)) }))];
  // A press and a sample at the same time: the press first.
  events.sort((a, b) => a.at - b.at);
  let now = 0;
  for (const e of events) {
    vi.advanceTimersByTime(e.at - now);
    now = e.at;
    e.run();
  }
  return { seen, timers };
}

const show = (c: FittingCues) => `${c.leftTap ? 'L' : '-'}${c.rightTap ? 'R' : '-'} ${c.mood}`;

describe('fitting-room cues', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    {
      name: 'one keyboard try: left, then right, then rest',
      presses: [{ at: 0, press: 'tryKeyboard' as const }],
      expected: { 0: 'L- happy', 139: 'L- happy', 140: '-R happy', 299: '-R happy', 300: '-- happy' },
    },
    {
      name: 'a second try 100 ms in starts over; the first one neither lifts its left paw nor taps right',
      presses: [
        { at: 0, press: 'tryKeyboard' as const },
        { at: 100, press: 'tryKeyboard' as const },
      ],
      expected: { 140: 'L- happy', 239: 'L- happy', 240: '-R happy', 300: '-R happy', 399: '-R happy', 400: '-- happy' },
    },
    {
      name: 'a try during the right tap lifts it and starts over with the left',
      presses: [
        { at: 0, press: 'tryKeyboard' as const },
        { at: 200, press: 'tryKeyboard' as const },
      ],
      expected: { 200: 'L- happy', 300: 'L- happy', 340: '-R happy', 499: '-R happy', 500: '-- happy' },
    },
    {
      name: 'one item: petted for 1.2 s',
      presses: [{ at: 0, press: 'petted' as const }],
      expected: { 0: '-- petted', 1199: '-- petted', 1200: '-- happy' },
    },
    {
      name: 'a second item 1 s later keeps the petted face its full 1.2 s',
      presses: [
        { at: 0, press: 'petted' as const },
        { at: 1000, press: 'petted' as const },
      ],
      expected: { 1200: '-- petted', 2199: '-- petted', 2200: '-- happy' },
    },
    {
      name: 'taps and the petted face run side by side',
      presses: [
        { at: 0, press: 'petted' as const },
        { at: 50, press: 'tryKeyboard' as const },
      ],
      expected: { 50: 'L- petted', 190: '-R petted', 350: '-- petted', 1200: '-- happy' },
    },
  ])('$name', ({ presses, expected }) => {
    const { seen } = run(presses, Object.keys(expected).map(Number));
    expect(seen).toEqual(Object.fromEntries(Object.entries(expected)));
  });

  it('disposing cancels whatever is pending', () => {
    const changes: Partial<FittingCues>[] = [];
    const timers = new FittingCueTimers((c) => changes.push(c));
    timers.tryKeyboard();
    timers.petted();
    timers.dispose();
    vi.advanceTimersByTime(5000);
    expect(changes).toEqual([{ leftTap: true, rightTap: false }, { mood: 'petted' }]);
  });
});

import { describe, expect, it } from 'vitest';
import { hudAt } from './pomodoroCapsule';

describe('the pet pomodoro capsule between updates', () => {
  it('counts a running phase down from the last update and stops at zero; a stopped one stands', () => {
    const running = { active: true, mode: 'focus', remainingSeconds: 90 };
    const cases: [string, typeof running, number, number][] = [
      ['just received', running, 0, 90],
      ['within the first second', running, 999, 90],
      ['a minute later', running, 60_000, 30],
      ['past its end', running, 120_000, 0],
      ['stopped', { ...running, active: false }, 60_000, 90],
    ];
    for (const [name, hud, after, left] of cases) expect(hudAt(hud, 5000, 5000 + after).remainingSeconds, name).toBe(left);
  });
});

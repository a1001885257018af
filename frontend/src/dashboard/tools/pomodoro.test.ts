import { describe, expect, it } from 'vitest';
import { FakeClock } from './fakeClock';
import { PomodoroTimer, ringCaption, startLabel, type PomodoroMinutes } from './pomodoro';

function setup(minutes: PomodoroMinutes = { focus: 1, break: 5 }) {
  const clock = new FakeClock();
  const log: string[] = [];
  const timer = new PomodoroTimer({
    clock,
    minutes: () => minutes,
    hud: (active, mode, s) => log.push(`hud ${active} ${mode} ${s}`),
    reminder: (title, content) => log.push(`reminder ${title} | ${content}`),
    chime: () => log.push('chime'),
  });
  return { clock, log, timer };
}

describe('pomodoro timer', () => {
  it('runs a one-minute phase: a HUD at start and every second, then chime, reminder and the waiting break', () => {
    const { clock, log, timer } = setup();
    expect(timer.current).toEqual({ mode: 'focus', running: false, remainingSeconds: 60, totalSeconds: 60 });
    timer.toggle();
    expect(log).toEqual(['hud true focus 60']);
    clock.advance(59_000);
    expect(log).toHaveLength(60);
    expect(log.at(-1)).toBe('hud true focus 1');
    expect(log.slice(1).every((l, i) => l === `hud true focus ${59 - i}`)).toBe(true);
    clock.advance(1000);
    expect(log.slice(60)).toEqual([
      'chime',
      'hud false focus 0',
      'reminder 番茄专注完成 🍅 | 太棒了！刚完成 1 分钟专注，起来喝口水放松一下吧~',
      'hud false break 300',
    ]);
    expect(timer.current).toEqual({ mode: 'break', running: false, remainingSeconds: 300, totalSeconds: 300 });
    expect(clock.pending).toBe(0);
    clock.advance(10_000);
    expect(log).toHaveLength(64);
  });

  it('ends a break with its own texts and sets up the next focus', () => {
    const { clock, log, timer } = setup({ focus: 25, break: 1 });
    timer.reset('break');
    timer.toggle();
    clock.advance(60_000);
    expect(log.slice(-3)).toEqual(['hud false break 0', 'reminder 小憩时间结束 ✨ | 休息完毕，准备开启下一轮专注吧！', 'hud false focus 1500']);
  });

  it('shows the time left after a 5-second clock jump and still ends on time', () => {
    const { clock, log, timer } = setup();
    timer.toggle();
    clock.advance(10_000);
    clock.jump(5_000);
    expect(log.at(-1)).toBe('hud true focus 45');
    expect(timer.current.remainingSeconds).toBe(45);
    clock.advance(44_000);
    expect(timer.current.mode).toBe('focus');
    clock.advance(1_000);
    expect(timer.current.mode).toBe('break');
  });

  it('ends a phase whose end fell inside a long jump at the first tick after it', () => {
    const { clock, log, timer } = setup();
    timer.toggle();
    clock.jump(10 * 60_000);
    expect(log.slice(1)).toEqual(['chime', 'hud false focus 0', expect.stringMatching(/^reminder 番茄专注完成/), 'hud false break 300']);
  });

  it('pauses with the seconds left and resumes from them', () => {
    const { clock, log, timer } = setup();
    timer.toggle();
    clock.advance(20_000);
    timer.toggle();
    expect(log.at(-1)).toBe('hud false focus 40');
    clock.advance(30_000);
    expect(timer.current).toMatchObject({ running: false, remainingSeconds: 40 });
    timer.toggle();
    expect(log.at(-1)).toBe('hud true focus 40');
    clock.advance(1_000);
    expect(log.at(-1)).toBe('hud true focus 39');
  });

  it('a preset while running stops the timer and shows its minutes', () => {
    const { clock, log, timer } = setup({ focus: 25, break: 5 });
    timer.toggle();
    clock.advance(3_000);
    timer.reset('focus', 45);
    expect(timer.current).toEqual({ mode: 'focus', running: false, remainingSeconds: 2700, totalSeconds: 2700 });
    expect(log.at(-1)).toBe('hud false focus 2700');
    clock.advance(5_000);
    expect(log.at(-1)).toBe('hud false focus 2700');
  });

  it.each([
    { mode: 'focus' as const, done: /^reminder 番茄专注完成/, next: 'break', nextSeconds: 300 },
    { mode: 'break' as const, done: /^reminder 小憩时间结束/, next: 'focus', nextSeconds: 60 },
  ])('a pause pressed after the $mode phase ran out, before its tick, ends the phase', ({ mode, done, next, nextSeconds }) => {
    const { clock, log, timer } = setup({ focus: 1, break: 5 });
    timer.reset(mode, 1);
    timer.toggle();
    clock.advance(59_000);
    clock.hold(1_500);
    log.length = 0;
    timer.toggle();
    expect(log).toEqual(['chime', `hud false ${mode} 0`, expect.stringMatching(done), `hud false ${next} ${nextSeconds}`]);
    expect(timer.current).toEqual({ mode: next, running: false, remainingSeconds: nextSeconds, totalSeconds: nextSeconds });
    expect(clock.pending).toBe(0);
    // The next phase starts with the next press.
    timer.toggle();
    expect(timer.current.running).toBe(true);
    expect(log.at(-1)).toBe(`hud true ${next} ${nextSeconds}`);
  });

  it('announces what it holds: the waiting phase, a running one with the time left, a paused one', () => {
    const { clock, log, timer } = setup({ focus: 25, break: 5 });
    timer.announce();
    timer.toggle();
    clock.advance(3_000);
    clock.hold(2_000);
    timer.announce();
    timer.toggle();
    timer.announce();
    expect(log).toEqual([
      'hud false focus 1500',
      'hud true focus 1500',
      'hud true focus 1499',
      'hud true focus 1498',
      'hud true focus 1497',
      'hud true focus 1495',
      'hud false focus 1495',
      'hud false focus 1495',
    ]);
  });

  it('goes on across an unload: a running phase ends on its wall-clock second in the new page, or at once when that passed', () => {
    const cases = [
      { name: 'woken ahead of the end', away: 30_000, endsIn: 20_000 },
      { name: 'loaded after the end', away: 70_000, endsIn: 0 },
    ];
    for (const c of cases) {
      const before = setup();
      before.timer.toggle();
      before.clock.advance(10_000);
      const saved = before.timer.save();
      expect(saved.endsAt, c.name).toBe(before.clock.date().getTime() + 50_000);
      before.timer.dispose();
      // The new page: its own monotonic clock, the wall clock moved on by `away`.
      const wallNow = new Date(before.clock.date().getTime() + c.away);
      const after = setup();
      const clock = new (after.clock.constructor as typeof FakeClock)(wallNow);
      const log: string[] = [];
      const timer = new PomodoroTimer({
        clock,
        minutes: () => ({ focus: 1, break: 5 }),
        hud: (active, mode, s) => log.push(`hud ${active} ${mode} ${s}`),
        reminder: (title) => log.push(`reminder ${title}`),
        chime: () => log.push('chime'),
      });
      timer.resume(saved);
      if (c.endsIn > 0) {
        expect(timer.current.running, c.name).toBe(true);
        clock.advance(c.endsIn - 1000);
        expect(log.includes('chime'), c.name).toBe(false);
        clock.advance(1000);
      }
      expect(log.filter((l) => l.startsWith('reminder')), c.name).toEqual(['reminder 番茄专注完成 🍅']);
      expect(timer.current, c.name).toEqual({ mode: 'break', running: false, remainingSeconds: 300, totalSeconds: 300 });
    }
  });

  it('keeps a paused phase as it was', () => {
    const { clock, timer } = setup();
    timer.toggle();
    clock.advance(15_000);
    timer.toggle();
    const { timer: next } = setup();
    next.resume(timer.save());
    expect(next.current).toEqual({ mode: 'focus', running: false, remainingSeconds: 45, totalSeconds: 60 });
    expect(next.endsAt()).toBeNull();
  });
});

describe('pomodoro texts', () => {
  const at = (mode: 'focus' | 'break', running: boolean, remainingSeconds: number, totalSeconds = 1500) => ({ mode, running, remainingSeconds, totalSeconds });
  it.each([
    ['a fresh focus', at('focus', false, 1500), '开始专注', '点击开始'],
    ['a running focus', at('focus', true, 1200), '暂停倒计时', '专注进行中'],
    ['a paused focus', at('focus', false, 1200), '继续专注', '已暂停，点击继续'],
    ['a paused break', at('break', false, 100, 300), '继续休息', '已暂停，点击继续'],
    ['a break waiting after a focus', at('break', false, 300, 300), '开始专注', '点击开始'],
    ['a phase that ended', at('focus', false, 0), '开始专注', '点击开始'],
  ] as const)('%s', (_name, state, label, caption) => {
    expect(startLabel(state)).toBe(label);
    expect(ringCaption(state)).toBe(caption);
  });

  it('a timer paused by the user offers to go on, and a reset to start again', () => {
    const { clock, timer } = setup();
    timer.toggle();
    clock.advance(20_000);
    timer.toggle();
    expect(startLabel(timer.current)).toBe('继续专注');
    timer.reset();
    expect(startLabel(timer.current)).toBe('开始专注');
  });
});

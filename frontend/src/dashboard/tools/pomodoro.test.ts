import { describe, expect, it } from 'vitest';
import { FakeClock } from './fakeClock';
import { defaultToolBundle, loadToolBundle, pomodoroMinutes, saveToolBundle, type ToolBundle } from '../toolBundle';
import { PomodoroTimer, hudMode, ringCaption, startLabel, type PomodoroMinutes } from './pomodoro';
import { recordSession, sessionCounts } from './pomodoroLog';

class MemoryStore {
  map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
}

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

describe('pomodoro cycle', () => {
  function cycle(opts: { every?: number; auto?: boolean; bundle?: ToolBundle; clock?: FakeClock } = {}) {
    const clock = opts.clock ?? new FakeClock();
    let tools: ToolBundle = opts.bundle ?? { ...defaultToolBundle(clock.date()), pomodoroFocusMin: 1, pomodoroBreakMin: 2, pomodoroLongBreakMin: 10 };
    if (opts.every) tools = { ...tools, pomodoroLongBreakEvery: opts.every };
    if (opts.auto !== undefined) tools = { ...tools, pomodoroAutoStart: opts.auto };
    const log: string[] = [];
    const timer = new PomodoroTimer({
      clock,
      minutes: () => pomodoroMinutes(tools),
      longBreakEvery: () => tools.pomodoroLongBreakEvery,
      autoStart: () => tools.pomodoroAutoStart,
      hud: (active, mode, s) => log.push(`hud ${active} ${hudMode(mode)} ${s}`),
      reminder: (title) => log.push(`reminder ${title}`),
      chime: () => log.push('chime'),
      completed: (mode, total) => {
        if (mode === 'focus') tools = { ...tools, pomodoroLog: recordSession(tools.pomodoroLog, clock.date(), Math.round(total / 60)) };
      },
    });
    // As the shell does: the stopped timer is kept in the bundle.
    timer.subscribe(() => {
      if (!timer.current.running) tools = { ...tools, pomodoroTimer: timer.save() };
    });
    return { clock, log, timer, tools: () => tools };
  }

  /** Starts the waiting phase (unless auto-start did) and runs it to its end. */
  function runPhase(c: ReturnType<typeof cycle>) {
    if (!c.timer.current.running) c.timer.toggle();
    c.clock.advance(c.timer.current.remainingSeconds * 1000);
  }

  it.each([
    [4, ['break', 'focus', 'break', 'focus', 'break', 'focus', 'longBreak', 'focus', 'break']],
    [2, ['break', 'focus', 'longBreak', 'focus', 'break', 'focus', 'longBreak', 'focus', 'break']],
  ])('every %i focus sessions the long break comes, with its own minutes', (every, modes) => {
    const c = cycle({ every });
    const seen: string[] = [];
    for (let i = 0; i < modes.length; i++) {
      runPhase(c);
      seen.push(c.timer.current.mode);
      if (c.timer.current.mode === 'longBreak') expect(c.timer.current.totalSeconds).toBe(600);
      if (c.timer.current.mode === 'break') expect(c.timer.current.totalSeconds).toBe(120);
    }
    expect(seen).toEqual(modes);
  });

  it('the pet hears of a long break as a break, with the break reminder', () => {
    const c = cycle({ every: 2 });
    runPhase(c); // focus
    runPhase(c); // break
    runPhase(c); // focus → long break
    expect(c.log.slice(-1)).toEqual(['hud false break 600']);
    c.log.length = 0;
    c.timer.toggle();
    expect(c.log).toEqual(['hud true break 600']);
    c.clock.advance(600_000);
    expect(c.log.slice(-4)).toEqual(['chime', 'hud false break 0', 'reminder 小憩时间结束 ✨', 'hud false focus 60']);
  });

  it('counts the focus sessions of the day and the week in the bundle', () => {
    const c = cycle({ every: 4 });
    for (let i = 0; i < 8; i++) runPhase(c); // four focus sessions and four breaks
    expect(c.tools().pomodoroLog).toEqual([{ date: '2026-05-04', sessions: 4, minutes: 4 }]);
    // 2026-05-04 is a Monday: the week is the same.
    expect(sessionCounts(c.tools().pomodoroLog, c.clock.date())).toEqual({ today: 4, week: 4 });
  });

  it('auto-start runs the next phase at once, through four sessions to the long break, and waits for nothing', () => {
    const c = cycle({ every: 4, auto: true });
    c.timer.toggle();
    // 4 × 1 minute of focus and 3 × 2 minutes of breaks: the long break is running.
    c.clock.advance((4 * 60 + 3 * 120) * 1000);
    expect(c.timer.current).toEqual({ mode: 'longBreak', running: true, remainingSeconds: 600, totalSeconds: 600 });
    expect(c.log.filter((l) => l.startsWith('reminder'))).toEqual([
      'reminder 番茄专注完成 🍅', 'reminder 小憩时间结束 ✨', 'reminder 番茄专注完成 🍅', 'reminder 小憩时间结束 ✨',
      'reminder 番茄专注完成 🍅', 'reminder 小憩时间结束 ✨', 'reminder 番茄专注完成 🍅',
    ]);
    // Each new phase tells the pet it is running from its full length.
    expect(c.log.filter((l) => /^hud true (focus 60|break 120|break 600)$/.test(l))).toEqual([
      'hud true focus 60', 'hud true break 120', 'hud true focus 60', 'hud true break 120',
      'hud true focus 60', 'hud true break 120', 'hud true focus 60', 'hud true break 600',
    ]);
    // Without auto-start the phase after a focus waits.
    const manual = cycle({ every: 4, auto: false });
    runPhase(manual);
    expect(manual.timer.current).toEqual({ mode: 'break', running: false, remainingSeconds: 120, totalSeconds: 120 });
  });

  it('a pause and the place in the cycle survive a reload through the stored bundle', () => {
    const store = new MemoryStore();
    const c = cycle({ every: 4 });
    for (let i = 0; i < 6; i++) runPhase(c); // three focus sessions done, the fourth waiting
    c.timer.toggle();
    c.clock.advance(25_000);
    c.timer.toggle(); // paused with 35 s left
    saveToolBundle(c.tools(), store);
    c.timer.dispose();

    // The page loads again: a fresh timer takes the stored one.
    const clock = new FakeClock(new Date('2026-05-04T10:00:00'));
    const loaded = loadToolBundle(store, clock.date());
    expect(loaded.pomodoroTimer).toEqual({ mode: 'focus', running: false, remainingSeconds: 35, totalSeconds: 60, cycle: 3 });
    const next = cycle({ bundle: loaded, clock });
    next.timer.resume(loaded.pomodoroTimer!);
    expect(next.log).toEqual(['hud false focus 35']);
    expect(startLabel(next.timer.current)).toBe('继续专注');
    next.timer.toggle();
    next.clock.advance(35_000);
    // The fourth session of the cycle brings the long break, and the day's count goes on.
    expect(next.timer.current.mode).toBe('longBreak');
    expect(sessionCounts(next.tools().pomodoroLog, clock.date()).today).toBe(4);
  });
});

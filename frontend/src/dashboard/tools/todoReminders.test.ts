import { describe, expect, it } from 'vitest';
import type { TodoItem } from '../toolBundle';
import { FakeClock } from './fakeClock';
import { TODO_CHECK_MS, checkTodoReminders, nextTodoReminder } from './todoReminders';

const todo = (id: string, remindTime: string | undefined, done = false): TodoItem => ({ id, text: `text ${id}`, done, remindTime, createdAt: '08:00' });

/** Runs the check every 10 s on a fake clock from 08:59:00 local time; returns the fired ids with their minutes. */
function runChecks(initial: TodoItem[], steps: Array<(c: FakeClock) => void>, edit?: (todos: TodoItem[], at: string) => TodoItem[]) {
  const clock = new FakeClock(new Date(2026, 4, 4, 8, 59, 0));
  let todos = initial;
  let previous: Date | null = null;
  const fired: string[] = [];
  clock.every(TODO_CHECK_MS, () => {
    const now = clock.date();
    const at = `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
    if (edit) todos = edit(todos, at);
    const result = checkTodoReminders(todos, previous, now);
    previous = now;
    todos = result.todos;
    for (const t of result.fired) fired.push(`${t.id}@${at}`);
  });
  for (const step of steps) step(clock);
  return { fired, todos };
}

describe('timed to-do reminders', () => {
  it('fire once, in the first check of their minute', () => {
    const { fired, todos } = runChecks([todo('a', '09:00'), todo('b', '09:01'), todo('c', undefined), todo('d', 'garbage')], [(c) => c.advance(5 * 60_000)]);
    expect(fired).toEqual(['a@09:00', 'b@09:01']);
    expect(todos.find((t) => t.id === 'a')?.remindedDate).toBe('2026-05-04');
  });

  it('a check that ran late (throttled or suspended) still fires, once', () => {
    const { fired } = runChecks([todo('a', '09:00'), todo('b', '09:20')], [(c) => c.advance(50_000), (c) => c.jump(30 * 60_000), (c) => c.advance(60_000)]);
    expect(fired).toEqual(['a@09:29', 'b@09:29']);
  });

  it('done before its time never fires, nor after being un-marked once the minute is over', () => {
    const { fired } = runChecks(
      [todo('a', '09:00', true)],
      [(c) => c.advance(5 * 60_000)],
      (todos, at) => (at === '09:03' ? todos.map((t) => ({ ...t, done: false })) : todos),
    );
    expect(fired).toEqual([]);
  });

  it('a to-do already reminded today stays quiet; on a later day it reminds again', () => {
    const item = { ...todo('a', '09:00'), remindedDate: '2026-05-04' };
    expect(checkTodoReminders([item], null, new Date(2026, 4, 4, 9, 0, 5)).fired).toEqual([]);
    expect(checkTodoReminders([item], null, new Date(2026, 4, 5, 9, 0, 5)).fired.map((t) => t.remindedDate)).toEqual(['2026-05-05']);
  });

  it('the first check looks at its own minute only; after midnight the day starts at 00:00', () => {
    const early = todo('a', '08:00');
    expect(checkTodoReminders([early], null, new Date(2026, 4, 4, 9, 0, 0)).fired).toEqual([]);
    const night = todo('n', '00:01');
    const fired = checkTodoReminders([night], new Date(2026, 4, 3, 23, 59, 50), new Date(2026, 4, 4, 0, 5, 0)).fired;
    expect(fired.map((t) => t.id)).toEqual(['n']);
  });
});

describe('the next to-do reminder', () => {
  it('is the earliest minute still to come: today, else tomorrow; done, reminded today and untimed ones wait for nothing', () => {
    const now = new Date(2026, 4, 4, 9, 30, 20);
    const at = (day: number, h: number, m: number) => new Date(2026, 4, day, h, m).getTime();
    const timed = (remindTime: string, extra: Partial<TodoItem> = {}): TodoItem => ({ ...todo(remindTime, remindTime), ...extra });
    const cases: [string, TodoItem[], number | null][] = [
      ['later today', [timed('11:00'), timed('10:15')], at(4, 10, 15)],
      ['this minute, not yet fired', [timed('09:30')], at(4, 9, 30)],
      ['this minute, fired', [timed('09:30', { remindedDate: '2026-05-04' }), timed('12:00', { done: true })], at(5, 9, 30)],
      ['passed today', [timed('08:00')], at(5, 8, 0)],
      ['none', [timed(''), timed('25:00'), timed('10:00', { done: true })], null],
    ];
    for (const [name, todos, expected] of cases) expect(nextTodoReminder(todos, now), name).toBe(expected);
  });
});

/**
 * The timed to-do check, run by the shell every 10 s. A reminder fires once per
 * local day, in the check whose interval since the previous check holds its
 * minute: a check that a throttled or suspended page ran late still fires it.
 */
import type { TodoItem } from '../toolBundle';
import { localClock, localDate } from './dates';

export const TODO_CHECK_MS = 10_000;
const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/;

export interface TodoCheck {
  /** The to-dos with `remindedDate` set on the fired ones (the same array when none fired). */
  todos: TodoItem[];
  fired: TodoItem[];
}

/**
 * The reminders due at `now` given the previous check at `previous` (null at the
 * first check, which looks at the current minute only).
 */
export function checkTodoReminders(todos: TodoItem[], previous: Date | null, now: Date): TodoCheck {
  const today = localDate(now);
  const to = localClock(now);
  let from = to;
  if (previous) {
    const day = localDate(previous);
    if (day === today && localClock(previous) <= to) from = localClock(previous);
    else if (day < today) from = '00:00';
  }
  const fired: TodoItem[] = [];
  const next = todos.map((todo) => {
    const time = todo.remindTime;
    if (todo.done || !time || !CLOCK.test(time) || todo.remindedDate === today) return todo;
    if (time < from || time > to) return todo;
    const marked = { ...todo, remindedDate: today };
    fired.push(marked);
    return marked;
  });
  return { todos: fired.length ? next : todos, fired };
}

/**
 * Wall-clock ms of the start of the next minute a to-do reminds at, after
 * `now` (today's still to come, else tomorrow's); the current minute counts
 * when its reminder has not fired yet. Null when no to-do reminds.
 */
export function nextTodoReminder(todos: TodoItem[], now: Date): number | null {
  const today = localDate(now);
  const clock = localClock(now);
  let best: number | null = null;
  for (const todo of todos) {
    const time = todo.remindTime;
    if (todo.done || !time || !CLOCK.test(time)) continue;
    const [h, m] = time.split(':').map(Number);
    const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), h, m);
    if (time < clock || todo.remindedDate === today) at.setDate(at.getDate() + 1);
    const ms = at.getTime();
    if (best === null || ms < best) best = ms;
  }
  return best;
}

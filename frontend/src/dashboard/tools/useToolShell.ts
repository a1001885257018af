/**
 * The long-lived tool state held by the dashboard shell, so it outlives tab
 * switches: the tool bundle (stored on every change), the pomodoro timer, the
 * timed to-do check every 10 s, the sedentary reminder and the white-noise player.
 */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { petAudio } from '../../pet/PetAudio';
import * as api from '../../services/api';
import type { DashboardData } from '../useDashboardData';
import { loadToolBundle, pomodoroMinutes, saveToolBundle, type ToolBundle } from '../toolBundle';
import { pageClock, type EngineClock } from './clock';
import { NoisePlayer } from './noise';
import { addResumePart, resumed } from '../resume';
import { PomodoroTimer, type PomodoroMode, type PomodoroState, type SavedPomodoro } from './pomodoro';
import { SEDENTARY_TITLE, SedentaryReminder, sedentaryInterval } from './sedentary';
import { TODO_CHECK_MS, checkTodoReminders, nextTodoReminder } from './todoReminders';

export interface ToolShell {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  pomodoro: PomodoroState;
  onTogglePomodoro(): void;
  onResetPomodoro(mode?: PomodoroMode, minutes?: number): void;
  noise: NoisePlayer;
}

const quiet = () => undefined;

function remind(kind: string, title: string, content: string) {
  petAudio.playNoteChime();
  api.broadcastPetReminder(kind, title, content).catch(quiet);
}

export function useToolShell(data: DashboardData, clock: EngineClock = pageClock): ToolShell {
  const [tools, setTools] = useState<ToolBundle>(() => loadToolBundle());
  // Timers read the latest bundle through this reference, so edits made meanwhile are kept.
  const toolsRef = useRef(tools);

  const onUpdateTools = useCallback((bundle: ToolBundle) => {
    toolsRef.current = bundle;
    setTools(bundle);
    saveToolBundle(bundle);
  }, []);

  const [timer] = useState(
    () =>
      new PomodoroTimer({
        clock,
        minutes: () => pomodoroMinutes(toolsRef.current),
        hud: (active, mode, seconds) => {
          api.broadcastPomodoroHud(active, mode, seconds).catch(quiet);
        },
        reminder: (title, content) => {
          api.broadcastPetReminder('pomodoro', title, content).catch(quiet);
        },
        chime: () => petAudio.playNoteChime(),
      }),
  );
  const subscribe = useCallback((listener: () => void) => timer.subscribe(listener), [timer]);
  const pomodoro = useSyncExternalStore(subscribe, () => timer.current);
  useEffect(() => {
    // A page loaded again after an unload goes on with its timer; otherwise the
    // pet's capsule may still show a phase of this page's previous life (a reload).
    const saved = resumed<SavedPomodoro>('pomodoro');
    if (saved && typeof saved === 'object') timer.resume(saved);
    else timer.announce();
    return () => timer.dispose();
  }, [timer]);
  useEffect(() => addResumePart({ save: (r) => (r.pomodoro = timer.save()), wakeAt: () => timer.endsAt() }), [timer]);

  const [noise] = useState(() => new NoisePlayer(api.getSoundOutput));
  useEffect(() => () => noise.stop(), [noise]);

  // Timed to-dos: each check covers the minutes since the previous one (on a
  // page loaded again, since the last check before it was unloaded).
  useEffect(() => {
    const earlier = resumed<number>('todoCheckedAt');
    let previous: Date | null = typeof earlier === 'number' ? new Date(earlier) : null;
    const stopChecks = clock.every(TODO_CHECK_MS, () => {
      const now = clock.date();
      const { todos, fired } = checkTodoReminders(toolsRef.current.todos, previous, now);
      previous = now;
      if (!fired.length) return;
      onUpdateTools({ ...toolsRef.current, todos });
      for (const todo of fired) remind('todo', '定时待办提醒 ⏰', todo.text);
    });
    const stopKeeping = addResumePart({
      save: (r) => {
        if (previous) r.todoCheckedAt = previous.getTime();
      },
      wakeAt: () => nextTodoReminder(toolsRef.current.todos, clock.date()),
    });
    return () => {
      stopChecks();
      stopKeeping();
    };
  }, [clock, onUpdateTools]);

  // Sedentary reminder: active seconds against the setting. Its baseline
  // outlives an unload; it may be due no sooner than its remaining active
  // seconds from now (active seconds count at most one a second).
  const [sedentary] = useState(() => {
    const reminder = new SedentaryReminder();
    const baseline = resumed<number | null>('sedentaryBaseline');
    if (typeof baseline === 'number') reminder.baseline = baseline;
    return reminder;
  });
  const { snapshot, onStatsReset } = data;
  useEffect(() => onStatsReset(() => sedentary.statsReset()), [onStatsReset, sedentary]);
  const activeSeconds = snapshot?.today.activeSeconds;
  const enabled = snapshot?.settings.sedentaryReminderEnabled;
  const minutes = snapshot?.settings.sedentaryReminderMinutes;
  const sedentaryNow = useRef({ activeSeconds, enabled, minutes });
  sedentaryNow.current = { activeSeconds, enabled, minutes };
  useEffect(
    () =>
      addResumePart({
        save: (r) => (r.sedentaryBaseline = sedentary.baseline),
        wakeAt: () => {
          const { activeSeconds: active, enabled: on, minutes: mins } = sedentaryNow.current;
          if (!on || active === undefined || sedentary.baseline === null) return null;
          const left = sedentary.baseline + sedentaryInterval(mins) - active;
          return clock.date().getTime() + Math.max(0, left) * 1000;
        },
      }),
    [clock, sedentary],
  );
  useEffect(() => {
    if (activeSeconds === undefined || enabled === undefined || minutes === undefined) return;
    const content = sedentary.update(activeSeconds, { sedentaryReminderEnabled: enabled, sedentaryReminderMinutes: minutes });
    if (content) remind('todo', SEDENTARY_TITLE, content);
  }, [activeSeconds, enabled, minutes, sedentary]);

  const onTogglePomodoro = useCallback(() => timer.toggle(), [timer]);
  const onResetPomodoro = useCallback((mode?: PomodoroMode, mins?: number) => timer.reset(mode, mins), [timer]);

  return { tools, onUpdateTools, pomodoro, onTogglePomodoro, onResetPomodoro, noise };
}

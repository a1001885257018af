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
import { PomodoroTimer, hudMode, type PomodoroMode, type PomodoroState, type SavedPomodoro } from './pomodoro';
import { recordSession } from './pomodoroLog';
import { SEDENTARY_TITLE, SedentaryReminder, sedentaryInterval } from './sedentary';
import { TODO_CHECK_MS, checkTodoReminders, nextTodoReminder } from './todoReminders';

export interface ToolShell {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  pomodoro: PomodoroState;
  /** Focus sessions done since the last long break. */
  pomodoroCycle: number;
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
        longBreakEvery: () => toolsRef.current.pomodoroLongBreakEvery,
        autoStart: () => toolsRef.current.pomodoroAutoStart,
        hud: (active, mode, seconds) => {
          api.broadcastPomodoroHud(active, hudMode(mode), seconds).catch(quiet);
        },
        reminder: (title, content) => {
          api.broadcastPetReminder('pomodoro', title, content).catch(quiet);
        },
        chime: () => petAudio.playNoteChime(),
        completed: (mode, totalSeconds) => {
          if (mode !== 'focus') return;
          const log = recordSession(toolsRef.current.pomodoroLog, clock.date(), Math.round(totalSeconds / 60));
          onUpdateTools({ ...toolsRef.current, pomodoroLog: log });
        },
      }),
  );
  const subscribe = useCallback((listener: () => void) => timer.subscribe(listener), [timer]);
  const pomodoro = useSyncExternalStore(subscribe, () => timer.current);
  const pomodoroCycle = useSyncExternalStore(subscribe, () => timer.cycle);
  useEffect(() => {
    // A page loaded again after an unload goes on with its timer. A page
    // reloaded takes the stopped timer the bundle keeps (a pause, or the phase
    // waiting next) and tells the pet, whose capsule may still show a phase of
    // this page's previous life; a phase that was running is not resumed.
    const saved = resumed<SavedPomodoro>('pomodoro') ?? toolsRef.current.pomodoroTimer;
    if (saved && typeof saved === 'object') timer.resume(saved);
    else timer.announce();
    return () => timer.dispose();
  }, [timer]);
  // The stopped timer goes into the bundle; a running one is not written every second.
  useEffect(
    () =>
      timer.subscribe(() => {
        if (timer.current.running) return;
        const saved = timer.save();
        const stored = toolsRef.current.pomodoroTimer;
        if (stored && JSON.stringify(stored) === JSON.stringify(saved)) return;
        onUpdateTools({ ...toolsRef.current, pomodoroTimer: saved });
      }),
    [timer, onUpdateTools],
  );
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

  return { tools, onUpdateTools, pomodoro, pomodoroCycle, onTogglePomodoro, onResetPomodoro, noise };
}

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
import { PomodoroTimer, type PomodoroMode, type PomodoroState } from './pomodoro';
import { SEDENTARY_TITLE, SedentaryReminder } from './sedentary';
import { TODO_CHECK_MS, checkTodoReminders } from './todoReminders';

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
    // The pet's capsule may still show a phase of this page's previous life (a reload).
    timer.announce();
    return () => timer.dispose();
  }, [timer]);

  const [noise] = useState(() => new NoisePlayer());
  useEffect(() => () => noise.stop(), [noise]);

  // Timed to-dos: each check covers the minutes since the previous one.
  useEffect(() => {
    let previous: Date | null = null;
    return clock.every(TODO_CHECK_MS, () => {
      const now = clock.date();
      const { todos, fired } = checkTodoReminders(toolsRef.current.todos, previous, now);
      previous = now;
      if (!fired.length) return;
      onUpdateTools({ ...toolsRef.current, todos });
      for (const todo of fired) remind('todo', '定时待办提醒 ⏰', todo.text);
    });
  }, [clock, onUpdateTools]);

  // Sedentary reminder: active seconds against the setting.
  const [sedentary] = useState(() => new SedentaryReminder());
  const { snapshot, onStatsReset } = data;
  useEffect(() => onStatsReset(() => sedentary.statsReset()), [onStatsReset, sedentary]);
  const activeSeconds = snapshot?.today.activeSeconds;
  const enabled = snapshot?.settings.sedentaryReminderEnabled;
  const minutes = snapshot?.settings.sedentaryReminderMinutes;
  useEffect(() => {
    if (activeSeconds === undefined || enabled === undefined || minutes === undefined) return;
    const content = sedentary.update(activeSeconds, { sedentaryReminderEnabled: enabled, sedentaryReminderMinutes: minutes });
    if (content) remind('todo', SEDENTARY_TITLE, content);
  }, [activeSeconds, enabled, minutes, sedentary]);

  const onTogglePomodoro = useCallback(() => timer.toggle(), [timer]);
  const onResetPomodoro = useCallback((mode?: PomodoroMode, mins?: number) => timer.reset(mode, mins), [timer]);

  return { tools, onUpdateTools, pomodoro, onTogglePomodoro, onResetPomodoro, noise };
}

/**
 * The tools tab: it only shows and edits. The bundle, the pomodoro timer and
 * the white-noise player live in the shell, so they run on while other tabs
 * are shown.
 */
import { CalculatorCard } from './CalculatorCard';
import { CapitalsCard } from './CapitalsCard';
import { CountdownCard } from './CountdownCard';
import { NoiseCard } from './NoiseCard';
import { NotesCard } from './NotesCard';
import { PasswordCard } from './PasswordCard';
import { PomodoroCard } from './PomodoroCard';
import { TodoCard } from './TodoCard';
import type { ToolShell } from './useToolShell';
import './tools.css';

export interface ToolsPanelProps extends ToolShell {
  onToast(text: string): void;
}

export function ToolsPanel({ tools, onUpdateTools, pomodoro, pomodoroCycle, onTogglePomodoro, onResetPomodoro, noise, onToast }: ToolsPanelProps) {
  return (
    <div className="tools-grid" data-testid="tools">
      <PomodoroCard
        tools={tools}
        onUpdateTools={onUpdateTools}
        pomodoro={pomodoro}
        pomodoroCycle={pomodoroCycle}
        onTogglePomodoro={onTogglePomodoro}
        onResetPomodoro={onResetPomodoro}
      />
      <TodoCard tools={tools} onUpdateTools={onUpdateTools} onToast={onToast} />
      <CalculatorCard onToast={onToast} />
      <CountdownCard tools={tools} onUpdateTools={onUpdateTools} onToast={onToast} />
      <NotesCard tools={tools} onUpdateTools={onUpdateTools} onToast={onToast} />
      <NoiseCard noise={noise} />
      <PasswordCard onToast={onToast} />
      <CapitalsCard onToast={onToast} />
    </div>
  );
}

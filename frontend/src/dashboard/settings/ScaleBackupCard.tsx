import { MapPin, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import * as api from '../../services/api';
import type { AppSettings } from '../../services/types';
import { BackupActions } from '../BackupActions';
import { SettingsCard } from './SettingsCard';
import { CLEAR_ARM_MS, TwoStep, goalLabel, percentLabel } from './settingsRules';
import { errorText } from '../../services/errorText';

type SliderField = 'petScale' | 'petOpacity' | 'dailyKeyGoal';

const SLIDERS: readonly { field: SliderField; label: string; min: number; max: number; step: number; show(v: number): string }[] = [
  { field: 'petScale', label: '桌宠缩放', min: 0.75, max: 1.25, step: 0.05, show: percentLabel },
  { field: 'petOpacity', label: '桌宠透明度', min: 0.55, max: 1, step: 0.05, show: percentLabel },
  { field: 'dailyKeyGoal', label: '每日按键目标', min: 1000, max: 20000, step: 500, show: goalLabel },
];

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

export interface ScaleBackupCardProps {
  settings: AppSettings;
  onUpdateSettings(change: Partial<AppSettings>): void;
  onRefresh(): Promise<void>;
  onToast(text: string): void;
}

/** Size, opacity and the key goal; position reset, backup and the two-step clear. */
export function ScaleBackupCard({ settings, onUpdateSettings, onRefresh, onToast }: ScaleBackupCardProps) {
  const [armed, setArmed] = useState(false);
  const clear = useRef<TwoStep | null>(null);
  clear.current ??= new TwoStep(CLEAR_ARM_MS, setArmed);
  useEffect(() => () => clear.current?.disarm(), []);

  const onClear = async () => {
    if (!clear.current?.press()) return;
    try {
      await api.resetTodayStats();
      await onRefresh();
      onToast('已清空今日统计');
    } catch (error) {
      onToast(errorText(error));
    }
  };

  const onResetPosition = async () => {
    try {
      await api.resetPetPosition();
      onToast('已复位至右下角 📍');
    } catch (error) {
      onToast(errorText(error));
    }
  };

  return (
    <SettingsCard eyebrow="Appearance & Data" title="外观比例与数据备份" testId="set-scale" className="set-span">
      <div className="set-sliders">
        {SLIDERS.map(({ field, label, min, max, step, show }) => {
          const value = clamp(Number(settings[field]) || min, min, max);
          return (
            <label key={field} className="set-slider" data-field={field}>
              <span className="set-slider-head">
                <span>{label}</span>
                <b className="num" data-testid={`set-${field}-value`}>
                  {show(value)}
                </b>
              </span>
              <input
                type="range"
                min={min}
                max={max}
                step={step}
                value={value}
                aria-label={label}
                style={{ '--fill': `${((value - min) / (max - min)) * 100}%` } as CSSProperties}
                onChange={(e) => {
                  const raw = Number(e.target.value);
                  // Kept to the step's decimals so 0.85 is stored as 0.85.
                  onUpdateSettings({ [field]: field === 'dailyKeyGoal' ? Math.round(raw) : Math.round(raw * 100) / 100 });
                }}
              />
            </label>
          );
        })}
      </div>
      <div className="set-actions">
        <button type="button" className="btn-soft" onClick={() => void onResetPosition()}>
          <MapPin size={15} /> 复位位置
        </button>
        <BackupActions onRefresh={onRefresh} onToast={onToast} />
        <button
          type="button"
          className={`btn-soft set-clear${armed ? ' is-armed' : ''}`}
          data-testid="set-clear-today"
          onClick={() => void onClear()}
        >
          <Trash2 size={15} /> {armed ? '确认清空今日' : '清空今日'}
        </button>
      </div>
    </SettingsCard>
  );
}

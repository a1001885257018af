import type { Platform } from '../../services/api';
import type { AppSettings } from '../../services/types';
import { usePlatform } from '../usePlatform';
import { SettingsCard } from './SettingsCard';

type SwitchField = 'petVisible' | 'petAlwaysOnTop' | 'petClickThrough' | 'showPetHud' | 'sedentaryReminderEnabled' | 'autoStart';

/** The switches in order; each saves its field the moment it is flipped. */
export const PET_SWITCHES: readonly { field: SwitchField; label: string }[] = [
  { field: 'petVisible', label: '显示桌面桌宠' },
  { field: 'petAlwaysOnTop', label: '窗口始终置顶' },
  { field: 'petClickThrough', label: '鼠标穿透模式' },
  { field: 'showPetHud', label: '显示底部实时 HUD 胶囊' },
  { field: 'sedentaryReminderEnabled', label: '久坐护眼喝水提醒（连续 45 分钟桌宠提示）' },
  { field: 'autoStart', label: '开机自动启动' },
];

/** Windows names itself where the switch starts the program with the system. */
export function petSwitchLabel(field: SwitchField, label: string, platform: Platform): string {
  return field === 'autoStart' && platform === 'windows' ? 'Windows 开机自动启动' : label;
}

export interface PetWindowCardProps {
  settings: AppSettings;
  onUpdateSettings(change: Partial<AppSettings>): void;
}

export function PetWindowCard({ settings, onUpdateSettings }: PetWindowCardProps) {
  const platform = usePlatform();
  return (
    <SettingsCard eyebrow="Pet Window" title="桌宠窗口控制" testId="set-pet-window">
      <div className="set-switches">
        {PET_SWITCHES.map(({ field, label }) => {
          const on = settings[field] === true;
          return (
            <button
              key={field}
              type="button"
              role="switch"
              aria-checked={on}
              data-field={field}
              className={`set-switch-row${on ? ' is-on' : ''}`}
              onClick={() => onUpdateSettings({ [field]: !on })}
            >
              <span className="set-switch-label">{petSwitchLabel(field, label, platform)}</span>
              <span className="set-switch" aria-hidden="true">
                <i />
              </span>
            </button>
          );
        })}
      </div>
    </SettingsCard>
  );
}

/**
 * The sedentary reminder: counts today's active seconds (seconds with input,
 * not wall time) from a baseline and reminds once the setting's interval is
 * reached. The first reading only sets the baseline, as does a reading below
 * it (a new day); a statistics reset sets it to 0.
 */
export interface SedentarySettings {
  sedentaryReminderEnabled: boolean;
  sedentaryReminderMinutes: number;
}

/** The interval in seconds: the setting's minutes (45 when 0 or unset), at least 10 minutes. */
export function sedentaryInterval(minutes: number | undefined): number {
  const m = typeof minutes === 'number' && Number.isFinite(minutes) && minutes !== 0 ? minutes : 45;
  return Math.max(10, m) * 60;
}

export class SedentaryReminder {
  baseline: number | null = null;

  /** Takes the latest active seconds; returns the reminder's content when it is due. */
  update(activeSeconds: number, settings: SedentarySettings): string | null {
    const interval = sedentaryInterval(settings.sedentaryReminderMinutes);
    if (this.baseline === null || activeSeconds < this.baseline) {
      this.baseline = activeSeconds;
      return null;
    }
    if (!settings.sedentaryReminderEnabled || activeSeconds - this.baseline < interval) return null;
    this.baseline = activeSeconds;
    return `已经连续专注满 ${Math.round(interval / 60)} 分钟啦，起来喝口水、远眺放松一下眼睛吧~`;
  }

  statsReset(): void {
    this.baseline = 0;
  }
}

export const SEDENTARY_TITLE = '护眼喝水提醒 💧';

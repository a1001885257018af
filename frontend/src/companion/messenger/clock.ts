let shanghai: Intl.DateTimeFormat | null | undefined;

function shanghaiFormat(): Intl.DateTimeFormat | null {
  if (shanghai === undefined) {
    try {
      shanghai = new Intl.DateTimeFormat('zh-CN', {
        timeZone: 'Asia/Shanghai',
        hour: '2-digit',
        minute: '2-digit',
        // h23, not hour12: false, which some runtimes render midnight as "24:05".
        hourCycle: 'h23',
      });
    } catch {
      shanghai = null;
    }
  }
  return shanghai;
}

/**
 * "HH:MM" on a 24-hour clock in China Standard Time (both partners see the
 * same clock); local time where that zone is unknown; "" for an invalid time.
 */
export function formatClock(time: number | Date): string {
  const date = time instanceof Date ? time : new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  const format = shanghaiFormat();
  if (format) {
    const parts = format.formatToParts(date);
    const hour = parts.find((p) => p.type === 'hour')?.value;
    const minute = parts.find((p) => p.type === 'minute')?.value;
    if (hour && minute) return `${hour.padStart(2, '0')}:${minute.padStart(2, '0')}`;
  }
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

/** The local time as "HH:MM" on a 24-hour clock. */
export function localClock(date: Date = new Date()): string {
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

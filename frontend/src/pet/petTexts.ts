/** What the pet says. */
export const GREETINGS = [
  '贴贴~ 今天也要元气满满哦！✨',
  'Nimbi在认真帮你记下每一次敲击💧',
  '按住猫猫头可以摸头呼噜哦~',
  '点下方胶囊右侧 💬 可以给朋友隔空传纸条！',
] as const;

export const DEFAULT_QUICK_PHRASES = ['💧 记得喝口水', '🍚 吃饭了吗', '💗 想你啦', '💤 别熬夜早点睡'] as const;

export const SENT_TEXT = '已发送消息 ✓';
export const FEED_TEXT = '啊呜~ 草莓蛋糕好好吃🍰 能量满格！';
export const CHEER_TEXT = '加油加油！今天的任务一定能轻松拿下💪';
export const STATS_RESET_TEXT = '今日数据已清零，重新出发吧！🌟';

export function randomGreeting(): string {
  return GREETINGS[Math.floor(Math.random() * GREETINGS.length)] ?? GREETINGS[0];
}

/** The reply form's phrases: the setting when it has any, else the four defaults; at most 6. */
export function quickPhrases(setting: readonly string[] | null | undefined): string[] {
  const list = setting && setting.length > 0 ? setting : DEFAULT_QUICK_PHRASES;
  return list.slice(0, 6);
}

/**
 * The input-access notice's rules: which action it offers, its texts, and the
 * toast each outcome shows. The component only renders them.
 */
import type { InputAccessStatus } from '../../services/types';

/** What granting means, said before the user is asked for a password. */
export const ACCESS_EXPLAINED =
  '授权后，Nimbi 会直接读取键盘和鼠标设备，统计所有程序中的输入。授权需要管理员密码，' +
  '并会让你这个用户运行的任何程序都能读取键盘输入（包括你输入的密码等内容）。' +
  '只在信任本机所装程序时开启，可随时撤销。';

export type AccessAction = 'grant' | 'revoke';

/** Shown on Wayland only; X11 counts everything without asking. */
export function showsNotice(status: InputAccessStatus | null): status is InputAccessStatus {
  return status !== null && status.session === 'wayland' && status.notice !== null;
}

/** Granted (the rule is there): offer to take it back; otherwise offer to grant. */
export function accessAction(status: InputAccessStatus): AccessAction {
  return status.granted || status.source === 'evdev' ? 'revoke' : 'grant';
}

export function actionLabel(action: AccessAction, busy: boolean): string {
  if (action === 'grant') return busy ? '等待系统授权...' : '授权读取输入设备';
  return busy ? '正在撤销...' : '撤销输入设备授权';
}

/** The toast after the system answered yes. */
export function outcomeText(action: AccessAction, status: InputAccessStatus): string {
  if (action === 'revoke') return '已撤销输入设备授权，现在只统计 X11 程序中的输入';
  return status.source === 'evdev'
    ? '已授权，Nimbi 现在统计所有程序中的输入 ✨'
    : '授权已安装，重新登录后生效';
}

export function layoutOutcomeText(status: InputAccessStatus): string {
  return status.keyboardLayoutOverride
    ? `键盘布局已设为 ${status.keyboardLayoutOverride}`
    : `已恢复跟随系统键盘布局（${status.keyboardLayout || 'us'}）`;
}

/** The back end rejects with its one sentence; anything else gets a generic one. */
export function failureText(error: unknown, fallback: string): string {
  return typeof error === 'string' && error ? error : fallback;
}

/** The settings tab's rules, apart from its views. */
import { checkNtfyServer } from '../../companion/messenger';
import type { AppSettings } from '../../services/types';

export const DEFAULT_NAME = 'Nimbi';
export const DEFAULT_NICKNAME = 'Nimbi主人';
/** How long "清空今日" stays armed for the confirming press. */
export const CLEAR_ARM_MS = 4000;
/** The longest side of a stored avatar picture. */
export const AVATAR_SIDE = 256;

/** The name to store: the trimmed text, or "Nimbi" when nothing is left. */
export function nameToSave(text: string): string {
  return text.trim() || DEFAULT_NAME;
}

/** The name input's first text. */
export function initialNameText(settings: Pick<AppSettings, 'userName'>): string {
  return settings.userName || DEFAULT_NAME;
}

export interface MessengerInputs {
  nickname: string;
  roomCode: string;
  giteeToken: string;
  gistId: string;
  ntfyServer: string;
}

/** The messenger inputs' first texts. */
export function initialMessengerInputs(settings: AppSettings): MessengerInputs {
  return {
    nickname: settings.messengerNickname,
    roomCode: settings.messengerRoomCode,
    giteeToken: settings.messengerGiteeToken ?? '',
    gistId: settings.messengerGiteeGistId ?? '',
    ntfyServer: settings.messengerNtfyServer ?? '',
  };
}

/**
 * The messenger fields "保存配置" stores in one change: the nickname falls
 * back to the name text, then to "Nimbi主人"; the ntfy server is stored as
 * read (no trailing slash; empty for the public one); the rest are the
 * trimmed inputs. Throws the refusal, saving nothing, when the ntfy server is
 * not acceptable.
 */
export function messengerChange(inputs: MessengerInputs, nameText: string): Partial<AppSettings> {
  const server = checkNtfyServer(inputs.ntfyServer);
  if (!server.ok) throw new Error(server.message);
  return {
    messengerNickname: inputs.nickname.trim() || nameText.trim() || DEFAULT_NICKNAME,
    messengerRoomCode: inputs.roomCode.trim(),
    messengerGiteeToken: inputs.giteeToken.trim(),
    messengerGiteeGistId: inputs.gistId.trim(),
    messengerNtfyServer: server.base,
  };
}

/** The channel shown: "gitee" only when stored so, "ntfy" for anything else. */
export function shownChannel(provider: string): 'gitee' | 'ntfy' {
  return provider === 'gitee' ? 'gitee' : 'ntfy';
}

/** "85%" for 0.85. */
export function percentLabel(value: number): string {
  return `${Math.round(value * 100)}%`;
}

/** "12,500 次" for 12500. */
export function goalLabel(value: number): string {
  return `${Math.round(value).toLocaleString('en-US')} 次`;
}

/**
 * The address the check uses: the trimmed input, or the default when empty.
 * `fill` is true when the input must show the address used instead of what
 * was typed; `save` when it differs from the stored source.
 */
export function feedAddress(input: string, stored: string, fallback: string): { address: string; fill: boolean; save: boolean } {
  const address = input.trim() || fallback;
  return { address, fill: address !== input, save: address !== stored };
}

/** The token the check sends: the token input trimmed, else the stored one. */
export function checkToken(tokenInput: string, stored: string): string {
  return tokenInput.trim() || stored;
}

/** The result of a check as the strip keeps it. */
export interface CheckResult {
  currentVersion: string;
  latestVersion: string;
  hasUpdate: boolean;
  releaseNotes: string;
}

/** The toast after a check that answered. */
export function checkToast(result: CheckResult, version: string, noReleaseYet: string): string {
  if (result.hasUpdate) return `发现新版本 v${result.latestVersion}，可一键升级 ✨`;
  if (result.releaseNotes === noReleaseYet) return `连接成功，当前已是最新 v${version}`;
  return `当前已是最新版本 v${version}`;
}

/** The line under the strip while a result is kept and no upgrade runs. */
export function resultLine(result: CheckResult): string {
  return result.hasUpdate
    ? `发现新版本 v${result.latestVersion}：${result.releaseNotes}`
    : `当前已是最新版本 v${result.currentVersion}`;
}

interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * A two-step button: the first press arms it for `ms`, a press while armed
 * confirms (and disarms). `onArmed` hears every change of the armed state.
 */
export class TwoStep {
  private armed = false;
  private timer: unknown = null;

  constructor(
    private readonly ms: number,
    private readonly onArmed: (armed: boolean) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  /** True when this press confirms. */
  press(): boolean {
    if (this.armed) {
      this.disarm();
      return true;
    }
    this.armed = true;
    this.onArmed(true);
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.disarm();
    }, this.ms);
    return false;
  }

  disarm(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    if (!this.armed) return;
    this.armed = false;
    this.onArmed(false);
  }
}

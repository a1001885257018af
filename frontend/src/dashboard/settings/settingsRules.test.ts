import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CLEAR_ARM_MS,
  TwoStep,
  checkToast,
  checkToken,
  feedAddress,
  goalLabel,
  initialNameText,
  messengerChange,
  nameToSave,
  percentLabel,
  resultLine,
  shownChannel,
} from './settingsRules';
import { PET_SWITCHES, petSwitchLabel } from './PetWindowCard';

describe('names', () => {
  it.each([
    ['', 'Nimbi'],
    ['   ', 'Nimbi'],
    ['  小橘 ', '小橘'],
  ])('the name %j is saved as %j', (text, saved) => {
    expect(nameToSave(text)).toBe(saved);
  });

  it('the name input starts with the stored name, or Nimbi when it is empty', () => {
    expect(initialNameText({ userName: '' })).toBe('Nimbi');
    expect(initialNameText({ userName: ' 阿花' })).toBe(' 阿花');
  });

  it.each([
    ['the nickname', { nickname: ' 橘子 ' }, '名字', '橘子'],
    ['the name text when the nickname is empty', { nickname: '  ' }, ' 名字 ', '名字'],
    ['Nimbi主人 when both are empty', { nickname: '' }, '  ', 'Nimbi主人'],
  ])('the messenger nickname falls back to %s', (_, inputs, nameText, nickname) => {
    const change = messengerChange({ roomCode: ' code-1 ', giteeToken: ' tok ', gistId: ' gist ', ntfyServer: ' https://ntfy.home.example/ ', ...inputs }, nameText);
    expect(change).toEqual({
      messengerNickname: nickname,
      messengerRoomCode: 'code-1',
      messengerGiteeToken: 'tok',
      messengerGiteeGistId: 'gist',
      messengerNtfyServer: 'https://ntfy.home.example',
    });
  });

  it('a refused ntfy server saves nothing and says why', () => {
    const inputs = { nickname: '', roomCode: 'c', giteeToken: '', gistId: '', ntfyServer: 'http://ntfy.example.com' };
    expect(() => messengerChange(inputs, '')).toThrow(/^ntfy 服务器地址无效/);
    expect(messengerChange({ ...inputs, ntfyServer: '  ' }, '').messengerNtfyServer).toBe('');
  });

  it.each([
    ['gitee', 'gitee'],
    ['ntfy', 'ntfy'],
    ['', 'ntfy'],
    ['cloud', 'ntfy'],
  ])('a stored channel %j is shown as %j', (stored, shown) => {
    expect(shownChannel(stored)).toBe(shown);
  });
});

describe('slider labels', () => {
  it.each([
    [0.75, '75%'],
    [1, '100%'],
    [1.1500000000000001, '115%'],
    [0.55, '55%'],
  ])('%d is shown as %s', (value, label) => {
    expect(percentLabel(value)).toBe(label);
  });

  it.each([
    [1000, '1,000 次'],
    [12500, '12,500 次'],
    [20000, '20,000 次'],
  ])('the goal %d is shown as %s', (value, label) => {
    expect(goalLabel(value)).toBe(label);
  });
});

describe('the update check', () => {
  const DEFAULT = 'https://gitee.com/kittora/kittora';

  it.each([
    ['a cleared input gets the default back', '', DEFAULT, { address: DEFAULT, fill: true, save: false }],
    ['blank space counts as cleared', '   ', 'https://x.test/m.json', { address: DEFAULT, fill: true, save: true }],
    ['a padded address is trimmed into the input', ' https://x.test/m.json ', 'https://x.test/m.json', { address: 'https://x.test/m.json', fill: true, save: false }],
    ['a new address is saved', 'https://x.test/m.json', DEFAULT, { address: 'https://x.test/m.json', fill: false, save: true }],
  ])('%s', (_, input, stored, expected) => {
    expect(feedAddress(input, stored, DEFAULT)).toEqual(expected);
  });

  it('the typed token wins over the stored one', () => {
    expect(checkToken(' typed ', 'stored')).toBe('typed');
    expect(checkToken('  ', 'stored')).toBe('stored');
  });

  const result = (over: object) => ({ currentVersion: '3.2.8', latestVersion: '3.2.8', hasUpdate: false, releaseNotes: '', ...over });
  it.each([
    ['an update', result({ latestVersion: '3.3.0', hasUpdate: true, releaseNotes: '修复' }), '发现新版本 v3.3.0，可一键升级 ✨', '发现新版本 v3.3.0：修复'],
    ['a repository without a release', result({ releaseNotes: '仓库暂未发布新版本' }), '连接成功，当前已是最新 v3.2.8', '当前已是最新版本 v3.2.8'],
    ['the newest already', result({ latestVersion: '3.2.1', releaseNotes: '旧版' }), '当前已是最新版本 v3.2.8', '当前已是最新版本 v3.2.8'],
  ])('%s: toast and line', (_, r, toast, line) => {
    expect(checkToast(r, '3.2.8', '仓库暂未发布新版本')).toBe(toast);
    expect(resultLine(r)).toBe(line);
  });
});

describe('the two-step clear button', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('arms on the first press, confirms on the second, and disarms by itself after 4 s', () => {
    const seen: boolean[] = [];
    const step = new TwoStep(CLEAR_ARM_MS, (armed) => seen.push(armed));
    expect(step.press()).toBe(false);
    expect(step.press()).toBe(true);
    expect(seen).toEqual([true, false]);

    expect(step.press()).toBe(false);
    vi.advanceTimersByTime(CLEAR_ARM_MS - 1);
    expect(seen).toEqual([true, false, true]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true, false, true, false]);
    // After the arm ran out, a press arms again rather than confirming.
    expect(step.press()).toBe(false);
  });

  it('a confirmed press leaves no timer behind to fire later', () => {
    const seen: boolean[] = [];
    const step = new TwoStep(CLEAR_ARM_MS, (armed) => seen.push(armed));
    step.press();
    step.press();
    vi.advanceTimersByTime(CLEAR_ARM_MS * 2);
    expect(seen).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('pet window switch labels', () => {
  it.each([
    ['autoStart', 'linux', '开机自动启动'],
    ['autoStart', 'windows', 'Windows 开机自动启动'],
    ['petVisible', 'windows', '显示桌面桌宠'],
  ] as const)('%s on %s reads %s', (field, platform, text) => {
    const entry = PET_SWITCHES.find((s) => s.field === field);
    expect(entry && petSwitchLabel(field, entry.label, platform)).toBe(text);
  });
});

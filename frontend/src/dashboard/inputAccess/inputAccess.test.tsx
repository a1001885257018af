import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { InputAccessStatus } from '../../services/types';
import { InputAccessNotice } from './InputAccessNotice';
import { ACCESS_EXPLAINED, accessAction, actionLabel, failureText, layoutOutcomeText, outcomeText, showsNotice } from './inputAccess';

const wayland = (over: Partial<InputAccessStatus> = {}): InputAccessStatus => ({
  session: 'wayland',
  source: 'xinput2',
  granted: false,
  notice: '当前为 Wayland 桌面会话：只能统计 X11 程序中的键盘和鼠标输入',
  keyboardLayout: 'de',
  keyboardLayoutOverride: '',
  ...over,
});

const render = (status: InputAccessStatus | null) =>
  renderToStaticMarkup(<InputAccessNotice onToast={() => undefined} initialStatus={status} />);

describe('input access notice', () => {
  it.each([
    ['not granted, XWayland only', 'grant', wayland(), '授权读取输入设备'],
    ['granted, reading the devices', 'revoke', wayland({ source: 'evdev', granted: true }), '撤销输入设备授权'],
    ['rule installed, not readable yet', 'revoke', wayland({ granted: true }), '撤销输入设备授权'],
  ] as const)('%s: offers to %s', (_name, action, status, label) => {
    expect(accessAction(status)).toBe(action);
    expect(actionLabel(action, false)).toBe(label);
    const html = render(status);
    expect(html).toContain(`data-action="${action}"`);
    expect(html).toContain(label);
    expect(html).toContain(status.notice);
    // The trade-off is said before asking, never after access is granted.
    expect(html.includes(ACCESS_EXPLAINED)).toBe(action === 'grant');
  });

  it('explains what granting lets every program of the user do', () => {
    expect(ACCESS_EXPLAINED).toContain('任何程序都能读取键盘输入');
    expect(ACCESS_EXPLAINED).toContain('可随时撤销');
  });

  it.each([
    ['outside the app', null],
    ['an X11 session', { ...wayland(), session: 'x11', notice: null } as InputAccessStatus],
  ])('shows nothing for %s', (_name, status) => {
    expect(showsNotice(status)).toBe(false);
    expect(render(status)).toBe('');
  });

  it('offers the layout, with the one in use as the placeholder', () => {
    const html = render(wayland({ keyboardLayoutOverride: 'us(dvorak)' }));
    expect(html).toContain('value="us(dvorak)"');
    expect(html).toContain('placeholder="跟随系统（de）"');
  });

  it.each([
    ['grant', wayland({ source: 'evdev', granted: true }), '已授权，Nimbi 现在统计所有程序中的输入 ✨'],
    ['grant', wayland({ granted: true }), '授权已安装，重新登录后生效'],
    ['revoke', wayland(), '已撤销输入设备授权，现在只统计 X11 程序中的输入'],
  ] as const)('after %s the toast says what now counts (%#)', (action, status, text) => {
    expect(outcomeText(action, status)).toBe(text);
  });

  it.each([
    [wayland({ keyboardLayoutOverride: 'fr' }), '键盘布局已设为 fr'],
    [wayland({ keyboardLayout: 'de' }), '已恢复跟随系统键盘布局（de）'],
    [wayland({ keyboardLayout: '' }), '已恢复跟随系统键盘布局（us）'],
  ])('layout change toast %#', (status, text) => {
    expect(layoutOutcomeText(status)).toBe(text);
  });

  it.each([
    ['授权未完成：已取消或未通过系统验证', '授权未完成：已取消或未通过系统验证'],
    [new Error('boom'), '授权请求失败，请稍后重试'],
    ['', '授权请求失败，请稍后重试'],
    [undefined, '授权请求失败，请稍后重试'],
  ])('an error %# reaches the page as one Chinese sentence', (error, text) => {
    expect(failureText(error, '授权请求失败，请稍后重试')).toBe(text);
  });
});

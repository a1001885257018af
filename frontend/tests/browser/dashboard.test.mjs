// The control centre against the real back end (kittora-headless): live figures,
// the refresh and its pause while hidden, navigation, toasts, the full backup,
// and screenshots of every built tab in both themes (test-artifacts/dashboard/).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, eventually, openBrowser, sleep } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

/** A dashboard page on a fresh back end; returns { page, headless, bridge, errors, close }. */
async function openDashboard({ viewport, theme } = {}) {
  const headless = startHeadless();
  if (theme) {
    const settings = await headless.request('get_settings');
    await headless.request('update_settings', { settings: { ...settings, theme } });
  }
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByTestId('overview').waitFor();
  return {
    page,
    headless,
    bridge,
    errors,
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}

const text = (page, testId) => page.getByTestId(testId).innerText();

/** A screenshot of the whole panel: the window grows to the content's height for the shot. */
async function shotFull(page, name) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.querySelector('.dash-header').offsetHeight + document.querySelector('.dash-content').scrollHeight + 40);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await sleep(300);
  await page.screenshot({ path: artifactPath(`dashboard/${name}`) });
  await page.setViewportSize(size);
}


/** Sends an event as the application shell would. */
const shellEvent = (page, event, payload) => page.evaluate((m) => window.__kittoraReceive(m), { event, payload });

async function typeKeys(headless, vks) {
  for (const vk of vks) {
    await headless.inject('key_down', { vk });
    await headless.inject('key_up', { vk });
  }
}

describe('dashboard against kittora-headless', { skip: headlessMissing }, () => {
  it('a fresh database shows a clean first screen in both themes and sizes', async () => {
    for (const theme of ['sunny', 'starry']) {
      for (const [w, h] of [[960, 680], [1920, 1080]]) {
        const d = await openDashboard({ viewport: { width: w, height: h }, theme });
        const { page } = d;
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        assert.match(await text(page, 'overview-sub'), /^\d{4}-\d{2}-\d{2} · 连续 0 天 · Lv\.1$/);
        assert.equal(await text(page, 'keys-today'), '0次');
        assert.deepEqual(await page.getByTestId('share-row').locator('b').allInnerTexts(), ['0%', '0%', '0%']);
        assert.equal(await text(page, 'exp-percent'), '0%');
        assert.equal(await text(page, 'focus-time'), '0 分钟');
        assert.equal(await page.locator('[data-testid=goal-pills] i.on').count(), 0);
        await page.screenshot({ path: artifactPath(`dashboard/overview-${theme}-${w}x${h}.png`) });
        await shotFull(page, `overview-${theme}-${w}x${h}-full.png`);

        await page.getByRole('tab', { name: '键鼠热力' }).click();
        await page.getByTestId('analytics').waitFor();
        assert.equal(await text(page, 'top-empty'), '开始敲击键盘，这里会出现你的常用键位排行~');
        const lowest = theme === 'starry' ? 'rgba(255, 255, 255, 0.05)' : 'rgb(243, 242, 238)';
        const keyColours = await page.locator('.kb-key').evaluateAll((keys) => [...new Set(keys.map((k) => getComputedStyle(k).backgroundColor))]);
        assert.deepEqual(keyColours, [lowest]);
        assert.equal(await page.locator('[data-testid=day-grid] i').count(), 84);
        assert.equal(await text(page, 'ach-unlocked'), '0 / 24');
        if (theme === 'sunny' && w === 960) {
          await page.getByRole('button', { name: '隐藏彩蛋' }).click();
          assert.deepEqual(await page.locator('.ach-card h3').allInnerTexts(), ['星夜工位守望者', '日万封神日']);
          await page.getByRole('button', { name: '全部', exact: true }).click();
          assert.equal(await page.locator('.ach-card').count(), 24);
        }
        await page.screenshot({ path: artifactPath(`dashboard/analytics-${theme}-${w}x${h}.png`) });
        await shotFull(page, `analytics-${theme}-${w}x${h}-full.png`);

        await page.getByRole('tab', { name: '实用工具' }).click();
        await page.getByTestId('tools').waitFor();
        assert.deepEqual(d.errors, []);
        await d.close();
      }
    }
  });

  it('injected input reaches the overview within one refresh; ticks keep the live figures while hidden', async () => {
    const d = await openDashboard();
    const { page, headless, bridge } = d;
    try {
      await typeKeys(headless, [0x48, 0x49, 0x49]); // H I I
      await headless.inject('mouse_action', { action: 'right_click', delta: 0 });
      await headless.inject('mouse_up', { button: 'right' });
      const injectedAt = Date.now();
      // Clicks travel only with a snapshot: they arrive with the next 5 s refresh.
      await page.waitForFunction(() => document.querySelector('.goal-foot')?.textContent?.includes('鼠标点击 1 次'), null, { timeout: 8000, polling: 200 });
      assert.ok(Date.now() - injectedAt <= 7000, 'within one refresh period (5 s) and its answer');
      assert.equal(await text(page, 'keys-today'), '3次');

      await shellEvent(page, 'dashboard-visibility', false);
      await sleep(300);
      const hiddenSince = Date.now();
      await typeKeys(headless, [0x41, 0x41, 0x41, 0x41]);
      // Only ticks can bring these while hidden.
      // (Generous: on a loaded machine with software GL the page can lag a few seconds.)
      await page.waitForFunction(() => document.querySelector('[data-testid=keys-today]')?.textContent === '7次', null, { timeout: 10_000, polling: 200 });
      assert.match(await text(page, 'stage-kpm'), /^[1-9]\d* KPM$/);
      // The 3D preview is mounted only while visible.
      assert.equal(await page.locator('.pet-preview-cat canvas').count(), 0);
      await sleep(Math.max(0, 12_000 - (Date.now() - hiddenSince)));
      assert.equal(bridge.count('get_dashboard_snapshot', hiddenSince), 0, 'no refresh in 12 s while hidden');

      // Shown again: a refresh at once, not at the next 5 s tick.
      const shownAt = Date.now();
      await shellEvent(page, 'dashboard-visibility', true);
      await page.locator('.pet-preview-cat canvas').waitFor();
      const first = bridge.calls.find((c) => c.cmd === 'get_dashboard_snapshot' && c.at >= shownAt);
      assert.ok(first && first.at - shownAt < 1000, 'refreshed on becoming visible');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('the analytics range card totals the chosen span from the back end and says where per-program counts cannot be had', async () => {
    const d = await openDashboard();
    const { page, headless } = d;
    try {
      await typeKeys(headless, [0x41, 0x42, 0x41]);
      await headless.inject('mouse_action', { action: 'left_click', delta: 0 });
      await page.getByRole('tab', { name: '键鼠热力' }).click();
      await page.getByTestId('range-stats').waitFor();
      // The harness has no focus source: the page says so instead of a ranking.
      assert.match(await text(page, 'programs-unavailable'), /无法按程序统计/);
      // The range reads what the tick wrote (every two seconds): a new choice asks again.
      await eventually(async () => {
        await page.getByRole('button', { name: '全部时间' }).click();
        await page.getByRole('button', { name: '本周' }).click();
        const totals = await text(page, 'range-totals');
        assert.match(totals, /按键\s+3\b/);
        assert.match(totals, /点击\s+1\b/);
      }, 15_000);
      assert.deepEqual(await page.locator('[data-testid=range-keys] .key-cap').allInnerTexts(), ['A', 'B']);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('the overview cat is drawn at its on-screen size and lets its GL context go once hidden or off its tab', async () => {
    const d = await openDashboard();
    const { page } = d;
    const canvas = '.pet-preview-cat canvas';
    // The canvas the cat draws on now, and whether its context is still there.
    const take = () => page.evaluate((sel) => {
      window.__catCanvas = document.querySelector(sel);
      const host = window.__catCanvas.parentElement;
      return { width: window.__catCanvas.width, height: window.__catCanvas.height, hostWidth: host.clientWidth, hostHeight: host.clientHeight };
    }, canvas);
    const lost = () => page.evaluate(() => window.__catCanvas.getContext('webgl2').isContextLost());
    try {
      await page.locator(canvas).waitFor();
      await eventually(async () => assert.ok(await page.evaluate((sel) => document.querySelector(sel)?.width > 1, canvas)), 30_000);
      const size = await take();
      assert.deepEqual([size.width, size.height], [size.hostWidth, size.hostHeight], 'drawing buffer = on-screen size');
      assert.equal(await lost(), false);

      await shellEvent(page, 'dashboard-visibility', false);
      await eventually(async () => assert.equal(await page.locator(canvas).count(), 0));
      assert.equal(await lost(), true, 'hidden window: context let go');

      await shellEvent(page, 'dashboard-visibility', true);
      await page.locator(canvas).waitFor();
      await eventually(async () => assert.ok(await page.evaluate((sel) => document.querySelector(sel)?.width > 1, canvas)), 30_000);
      await take();
      await page.getByRole('tab', { name: '键鼠热力' }).click();
      await eventually(async () => assert.equal(await page.locator(canvas).count(), 0));
      assert.equal(await lost(), true, 'another tab: context let go');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('the avatar opens settings and a second click returns to the overview', async () => {
    const d = await openDashboard();
    const { page } = d;
    try {
      const tab = () => page.locator('.dash').getAttribute('data-tab');
      await page.getByRole('tab', { name: '键鼠热力' }).click();
      await page.getByTestId('avatar-button').click();
      assert.equal(await tab(), 'settings');
      await page.screenshot({ path: artifactPath('dashboard/settings-placeholder.png') });
      await page.getByTestId('avatar-button').click();
      assert.equal(await tab(), 'overview');
      await page.getByTestId('overview').waitFor();
    } finally {
      await d.close();
    }
  });

  it('window behaviour: the maximise icon follows the window, a shown window has no focused control, tabs open at their top', async () => {
    const d = await openDashboard({ viewport: { width: 960, height: 680 }, theme: 'starry' });
    const { page, bridge } = d;
    try {
      // The fallback avatar is the application icon, and it loads.
      const avatar = page.locator('.dash-avatar img');
      assert.match(await avatar.getAttribute('src'), /128x128[^/]*\.png$/);
      await page.waitForFunction(() => document.querySelector('.dash-avatar img').naturalWidth === 128);

      // Maximise asks the shell; the icon changes only when the window reports its state.
      const maxButton = page.locator('.dash-window-btns button').nth(1);
      assert.equal(await maxButton.getAttribute('title'), '最大化');
      await maxButton.click();
      await eventually(() => assert.deepEqual(bridge.windowOps, ['toggle_maximize_window']));
      assert.equal(await maxButton.getAttribute('title'), '最大化', 'no state of its own');
      await shellEvent(page, 'dashboard-maximized', true); // also when the window manager maximises it
      await eventually(async () => assert.equal(await maxButton.getAttribute('title'), '还原'));
      await page.locator('.dash-header').screenshot({ path: artifactPath('dashboard/header-maximized-starry.png') });
      await shellEvent(page, 'dashboard-maximized', false);
      await eventually(async () => assert.equal(await maxButton.getAttribute('title'), '最大化'));

      // Hidden with the focus on ✕ and shown again: Space must not hide it again.
      await page.getByTitle('关闭').focus();
      await shellEvent(page, 'dashboard-visibility', false);
      await shellEvent(page, 'dashboard-visibility', true);
      await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement === document.body), true));
      await page.keyboard.press('Space');
      assert.deepEqual(bridge.windowOps, ['toggle_maximize_window'], 'Space on the body closes nothing');

      // A tab opens at its top, whatever the previous one was scrolled to.
      const scrollTop = () => page.locator('.dash-main').evaluate((el) => el.scrollTop);
      await page.locator('.dash-main').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      assert.ok((await scrollTop()) > 0, 'the overview scrolls at 960 x 680');
      await page.getByRole('tab', { name: '键鼠热力' }).click();
      await eventually(async () => assert.equal(await scrollTop(), 0));

      // The note history closes on Escape and on a press outside it.
      await page.getByRole('tab', { name: '今日总览' }).click();
      const history = page.getByTitle('最近纸条记录');
      const popover = page.locator('.note-popover');
      await history.click();
      await popover.waitFor();
      await page.keyboard.press('Escape');
      await popover.waitFor({ state: 'detached' });
      await history.click();
      await popover.waitFor();
      await page.getByText('键鼠分布占比').click();
      await popover.waitFor({ state: 'detached' });
      await history.click();
      await popover.waitFor();
      await history.click();
      await popover.waitFor({ state: 'detached' });

      // The toast is a dark pill on the starry page too.
      await page.getByTitle('摸摸').click();
      await page.getByTestId('toast').waitFor();
      await page.screenshot({ path: artifactPath('dashboard/toast-starry.png'), animations: 'disabled' });
      // Read from the style sheet: the toast itself may be gone on a busy machine.
      const bg = await page.evaluate(() => {
        const probe = Object.assign(document.createElement('div'), { className: 'dash-toast' });
        document.body.append(probe);
        const colour = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return colour.match(/[\d.]+/g).map(Number);
      });
      assert.ok(bg[0] + bg[1] + bg[2] < 120, `dark toast: ${bg}`);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('a second toast 1 s after the first stays its full 2800 ms', async () => {
    const d = await openDashboard();
    const { page } = d;
    try {
      await page.getByTitle('摸摸').click();
      await page.getByTestId('toast').filter({ hasText: '摸摸头 ♥' }).waitFor();
      await sleep(1000);
      await page.getByTitle('投喂').click();
      const secondAt = Date.now();
      await page.getByTestId('toast').filter({ hasText: '投喂小蛋糕 🍰' }).waitFor();
      // Past the first toast's 2800 ms: its timer must not take the second away.
      await sleep(2300 - (Date.now() - secondAt));
      assert.equal(await text(page, 'toast'), '投喂小蛋糕 🍰');
      await page.getByTestId('toast').waitFor({ state: 'detached', timeout: 1500 });
      assert.ok(Date.now() - secondAt >= 2700, 'the second toast was not cut short');
      assert.deepEqual(
        d.bridge.calls.filter((c) => c.cmd === 'trigger_pet_interact').map((c) => c.args.action),
        ['pet', 'feed'],
      );
    } finally {
      await d.close();
    }
  });

  it('the theme switches before the back end answers and is stored; the pet button hides the pet', async () => {
    const d = await openDashboard();
    const { page, headless } = d;
    try {
      const immediate = await page.evaluate(() => {
        document.querySelector('[data-testid=theme-button]').click();
        return document.documentElement.dataset.theme;
      });
      assert.equal(immediate, 'starry');
      await sleep(500);
      assert.equal((await headless.request('get_settings')).theme, 'starry');

      // The pet button hides the pet window and turns into the summon button.
      await page.getByTitle('隐藏桌宠').click();
      await page.getByTestId('toast').filter({ hasText: '桌面桌宠已隐藏 💤' }).waitFor();
      await page.getByTitle('召唤桌宠').waitFor();
      assert.equal((await headless.request('get_settings')).petVisible, false);
    } finally {
      await d.close();
    }
  });

  it('a reload shows its waking screen in the theme last shown, from the first paint on', async () => {
    const d = await openDashboard();
    const { page, bridge } = d;
    try {
      for (const [theme, colour] of [['starry', 'rgb(17, 17, 22)'], ['sunny', 'rgb(241, 240, 236)']]) {
        await page.getByTestId('theme-button').click();
        await eventually(async () => assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme));
        // The snapshot is held: the page stays on its waking screen.
        bridge.intercept.set('get_dashboard_snapshot', () => new Promise(() => {}));
        await page.reload();
        await page.getByTestId('waking').waitFor();
        const shown = await page.evaluate(() => ({
          theme: document.documentElement.dataset.theme,
          root: getComputedStyle(document.documentElement).backgroundColor,
          body: getComputedStyle(document.body).backgroundColor,
        }));
        // The root's colour comes from page.css, there before any bundle.
        assert.deepEqual(shown, { theme, root: colour, body: colour }, theme);
        await page.screenshot({ path: artifactPath(`dashboard/waking-${theme}.png`) });
        bridge.intercept.delete('get_dashboard_snapshot');
        await page.reload();
        await page.getByTestId('overview').waitFor();
      }
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('a panel that throws keeps to its tab: a notice with a reload, the other tabs work; stored chats that do not fit are repaired', async () => {
    const d = await openDashboard();
    const { page, bridge, headless } = d;
    // Clicks wait for a still page; the classic figure keeps the overview light on a loaded machine.
    page.setDefaultTimeout(120_000);
    const settings = await headless.request('get_settings');
    await headless.request('update_settings', { settings: { ...settings, petMode: 'classic' } });
    try {
      // A history the back end would never send: the clipboard panel cannot draw it.
      bridge.intercept.set('get_clipboard_state', async () => ({
        ok: { items: [null], todayCount: 1, totalCount: 1, pinnedCount: 0, categories: {}, paused: false },
      }));
      await page.getByRole('tab', { name: '剪贴管家' }).click();
      const failed = page.getByTestId('tab-failed');
      await failed.waitFor();
      assert.match(await failed.innerText(), /「剪贴管家」暂时无法显示/);
      // The header and the other tabs go on.
      await page.getByRole('tab', { name: '今日总览' }).click();
      await page.getByTestId('overview').waitFor();
      await page.getByRole('tab', { name: '剪贴管家' }).click();
      await failed.waitFor();
      bridge.intercept.delete('get_clipboard_state');
      await page.getByRole('button', { name: '重新加载此页' }).click();
      await page.getByTestId('clipboard').waitFor();
      assert.equal(await failed.count(), 0);

      // Chats written by an older version or a hand-edited backup: missing text, a count that is not
      // a number, pictures that are not a list, a message without an id.
      await page.evaluate(() => {
        localStorage.setItem(
          'nimbi_ai_chat_by_role_v2',
          JSON.stringify({
            encyclopedia: [
              { id: 'u1', role: 'user', docs: [{ name: '旧文档.txt', text: '内容' }], images: 'data:image/png;base64,AAAA' },
              { id: 'a1', role: 'assistant', content: '修好的回答', createdAt: 9 },
              { role: 'assistant', content: '无编号' },
            ],
          }),
        );
      });
      await page.getByRole('tab', { name: '知识百科' }).click();
      await page.getByTestId('answer').getByText('修好的回答').waitFor();
      assert.match(await page.getByTestId('user-message').innerText(), /旧文档\.txt（2 字）/);
      assert.equal(await page.getByText('无编号').count(), 0);
      assert.equal(await failed.count(), 0);
      // Only the clipboard panel's own failure was reported.
      assert.ok(d.errors.every((e) => /null|undefined/.test(e)), d.errors.join('\n'));
    } finally {
      await d.close();
    }
  });

  it('a full backup round trip restores the statistics, the local stores and settings and keeps the current keys', async () => {
    const d = await openDashboard();
    const { page, headless, bridge } = d;
    const dir = mkdtempSync(join(tmpdir(), 'kittora-backup-'));
    const file = join(dir, 'backup.json');
    // The statistics of a snapshot: everything but the live speed and the settings.
    const figures = (s) => ({ ...s, currentKpm: 0, settings: null });
    try {
      const settings = await headless.request('get_settings');
      await headless.request('update_settings', { settings: { ...settings, userName: '备份前', dailyKeyGoal: 8000, aiApiKey: 'sk-old' } });
      await typeKeys(headless, [0x4b, 0x49, 0x54, 0x54]);
      await headless.inject('mouse_action', { action: 'left_click', delta: 0 });
      await headless.inject('mouse_action', { action: 'scroll', delta: -120 });
      const counted = await headless.request('get_dashboard_snapshot');
      assert.equal(counted.today.keyCount, 4);
      await page.evaluate(() => {
        localStorage.setItem('nimbi_tools_bundle_v1', '{"notes":[],"todos":[],"countdowns":[],"pomodoroFocusMin":50,"pomodoroBreakMin":10}');
        localStorage.setItem('nimbi_note_history_v1', '[{"id":"n1","direction":"out","sender":"我","content":"你好 🐱","createdAt":"09:00"}]');
        localStorage.setItem('nimbi_client_id_v1', '"client_keep"');
      });

      // The shell's file gate: nothing is read or written before a dialog of this run chose it.
      const refused = await headless.send('write_text_file', { path: file, contents: '{}' });
      assert.equal(refused.err, '只能读写本次运行中在对话框里选择的文件');
      await page.getByTestId('avatar-button').click();
      await headless.answerDialog(file);
      await page.getByRole('button', { name: '导出全量备份' }).click();
      await page.getByTestId('toast').filter({ hasText: '全量配置与数据已导出备份 💾' }).waitFor();
      const save = bridge.dialogs.at(-1);
      assert.equal(save.title, '导出Nimbi全量配置与数据备份');
      assert.match(save.defaultName, /^nimbi-backup-\d{4}-\d{2}-\d{2}\.json$/);
      const written = readFileSync(file, 'utf8');
      assert.ok(written.startsWith('{\n  "schema": "nimbi_full_backup_v1",\n  "exportedAt": "'));
      const backup = JSON.parse(written);
      assert.equal(backup.snapshot.settings.userName, '备份前');
      assert.equal('aiApiKey' in backup.snapshot.settings, false, 'credentials stay out of the file');
      assert.equal(backup.localStores.noteHistory, '[{"id":"n1","direction":"out","sender":"我","content":"你好 🐱","createdAt":"09:00"}]');
      assert.equal(backup.localStores.chatHistory, null);
      assert.equal(JSON.stringify(backup).includes('client_keep'), false);
      assert.equal(backup.snapshot.statsTables.keys.length, 3, 'the per-day key rows are in the file');

      // Today's figures are cleared after the backup.
      const clear = page.getByTestId('set-clear-today');
      await clear.click();
      await clear.click();
      await page.getByTestId('toast').filter({ hasText: '已清空今日统计' }).waitFor();
      const cleared = await headless.request('get_dashboard_snapshot');
      assert.equal(cleared.today.keyCount, 0);
      assert.equal(cleared.lifetime.totalKeys, 0);

      // Things change after the backup; the user has a new key by now.
      const later = await headless.request('get_settings');
      await headless.request('update_settings', { settings: { ...later, userName: '备份后', dailyKeyGoal: 1000, aiApiKey: 'sk-new' } });
      await page.evaluate(() => {
        localStorage.setItem('nimbi_tools_bundle_v1', '{"notes":[]}');
        localStorage.removeItem('nimbi_note_history_v1');
      });

      await headless.answerDialog(file);
      const reloaded = page.waitForEvent('load');
      await page.getByRole('button', { name: '导入恢复' }).click();
      const report = '全量备份已恢复：1 天的统计、0 项成就，设置与头像已同步 ✨';
      await page.getByTestId('toast').filter({ hasText: report }).waitFor();
      await reloaded;
      await page.getByTestId('overview').waitFor();
      // The report is shown again after the reload, where it can be read.
      await page.getByTestId('toast').filter({ hasText: report }).waitFor();
      const back = await headless.request('get_dashboard_snapshot');
      assert.deepEqual(figures(back), figures(counted));
      // The live figures (which the page shows from each key and tick) agree
      // with the store: the next key makes 5, there and in the store.
      await typeKeys(headless, [0x4b]);
      await page.waitForFunction(() => document.querySelector('[data-testid=keys-today]')?.textContent === '5次', null, { timeout: 10_000, polling: 200 });
      assert.equal((await headless.request('get_dashboard_snapshot')).today.keyCount, 5);

      const restored = await headless.request('get_settings');
      assert.equal(restored.userName, '备份前');
      assert.equal(restored.dailyKeyGoal, 8000);
      assert.equal(restored.aiApiKey, 'sk-new', 'a restore keeps the current key');
      const stores = await page.evaluate(() => [localStorage.getItem('nimbi_tools_bundle_v1'), localStorage.getItem('nimbi_note_history_v1'), localStorage.getItem('nimbi_client_id_v1')]);
      assert.deepEqual(stores, [backup.localStores.tools, backup.localStores.noteHistory, '"client_keep"']);
      assert.match(await text(page, 'goal-line'), /^\d+ \/ 8,000 次$/);

      // A file that is not a backup is refused with the restore's message.
      await page.getByTestId('avatar-button').click();
      const junk = join(dir, 'junk.json');
      (await import('node:fs')).writeFileSync(junk, 'not json');
      await headless.answerDialog(junk);
      await page.getByRole('button', { name: '导入恢复' }).click();
      await page.getByTestId('toast').filter({ hasText: '导入失败，请确认选择的是有效备份 JSON 文件' }).waitFor();
      assert.deepEqual(d.errors, []);

      // On another computer (a fresh back end), twice: the same figures, nothing counted twice.
      const other = startHeadless();
      try {
        for (let i = 0; i < 2; i++) {
          const merged = await other.request('restore_stats_backup', { snapshot: backup.snapshot });
          assert.deepEqual(merged, { days: 1, hours: 1, keys: 3, achievements: 0, complete: true });
        }
        assert.deepEqual(figures(await other.request('get_dashboard_snapshot')), figures(counted));
      } finally {
        await other.close();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await d.close();
    }
  });
});

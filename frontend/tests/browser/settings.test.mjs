// The settings tab against the real back end (kittora-headless): theme,
// switches and sliders as whole-record saves, the autostart entry following
// its switch, name and messenger fallbacks, the avatar, the two-step clear,
// and screenshots in both themes (test-artifacts/settings/).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { artifactPath, openBrowser, sleep } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

const SETTINGS_KEYS = 54;

/**
 * The settings tab on a fresh back end (`intercepts`: command → answer made by
 * the test instead of the back end, from the first page load on; `keyStore`:
 * false starts the back end without a key store); returns { page, headless, bridge, errors, configDir, close }. */
async function openSettings({ settings, viewport, holdFirst = false, intercepts = {}, keyStore = true } = {}) {
  const headless = startHeadless({ keyStore });
  if (settings) {
    const current = await headless.request('get_settings');
    await headless.request('update_settings', { settings: { ...current, ...settings } });
  }
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript(() => {
    window.__toasts = [];
    window.__toastLog = [];
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType !== 1) continue;
          const found = n.matches('[data-testid="toast"]') ? [n] : [...n.querySelectorAll('[data-testid="toast"]')];
          for (const el of found) {
            window.__toasts.push(el.textContent ?? '');
            window.__toastLog.push(el.textContent ?? '');
          }
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  // No outside service is reachable from a test: anything not routed below fails at once.
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
  // Update sources: a manifest whose version the test sets, and a Gitee repository
  // without a release. With `holdFirst` the first manifest read (the silent check)
  // waits for releaseFirst().
  const feeds = { latest: '3.2.8', gitee: [], manifestReads: 0 };
  let releaseFirst;
  const firstHeld = holdFirst ? new Promise((ok) => (releaseFirst = ok)) : null;
  await page.route(/^https:\/\/updates\.test\/manifest\.json/, async (route) => {
    if (feeds.manifestReads++ === 0 && firstHeld) await firstHeld;
    const body = { version: feeds.latest, url: `https://updates.test/kittora-${feeds.latest}-linux-x86_64`, notes: '修好了一些小问题', size: 3145728 };
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
  await page.route(/^https:\/\/gitee\.com\/api\/v5\/repos\//, async (route) => {
    feeds.gitee.push(route.request().url());
    await route.fulfill({ status: 404, contentType: 'application/json', body: '{"message":"Not Found"}' });
  });
  const bridge = await attachBridge(page, headless);
  for (const [cmd, answer] of Object.entries(intercepts)) bridge.intercept.set(cmd, answer);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByTestId('overview').waitFor();
  // The overview's first paint can keep a loaded machine busy for a while.
  await page.getByTestId('avatar-button').click({ timeout: 90_000 });
  await page.getByTestId('settings').waitFor();
  return {
    page,
    headless,
    bridge,
    errors,
    configDir: join(dirname(headless.dataDir), 'config'),
    feeds,
    releaseFirst: () => releaseFirst?.(),
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}

/** Resolves once `check()` is truthy (polled), or fails with `what` after `ms`. */
async function until(check, what, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/**
 * Waits until the page has shown a toast with `text` since the last one waited
 * for. Toasts are recorded as they appear (see openSettings): a toast lasts
 * 2.8 s, which a loaded machine can let pass between two looks at the screen.
 */
const toast = (page, text) =>
  page.waitForFunction(
    (t) => {
      const i = window.__toasts.findIndex((s) => s.includes(t));
      if (i < 0) return false;
      window.__toasts.splice(0, i + 1);
      return true;
    },
    text,
    { timeout: 30_000, polling: 100 },
  );
const sentSettings = (bridge) => bridge.calls.filter((c) => c.cmd === 'update_settings').map((c) => c.args.settings);
/** Sends an event as the application shell would. */
const shellEvent = (page, event, payload) => page.evaluate((m) => window.__kittoraReceive(m), { event, payload });
const switchRow = (page, label) => page.getByRole('switch', { name: label });

/** A picture drawn by the page itself, as PNG bytes. */
async function pngOf(page, width, height) {
  const base64 = await page.evaluate(
    ([w, h]) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#ff6b4a';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#2eb872';
      g.fillRect(w / 4, h / 4, w / 2, h / 2);
      return c.toDataURL('image/png').split(',')[1];
    },
    [width, height],
  );
  return Buffer.from(base64, 'base64');
}

describe('settings tab against kittora-headless', { skip: headlessMissing }, () => {
  it('the clipboard card: a pattern that is no expression is refused in Chinese; keep-paused and the size are saved', async () => {
    const d = await openSettings();
    const { page, headless } = d;
    try {
      const card = page.getByTestId('set-clipboard');
      await card.locator('[data-field="clipboardKeepPaused"]').click();
      await until(async () => (await headless.request('get_settings')).clipboardKeepPaused === true, 'keep-paused stored');

      const patterns = card.locator('[data-field="clipboardIgnoredPatterns"] textarea');
      await patterns.fill('(unclosed');
      await patterns.press('Tab');
      await until(
        () => page.evaluate(() => window.__toasts.some((t) => t.includes('不是有效的正则表达式'))),
        'the refusal shown',
      );
      const stored = await headless.request('get_settings');
      assert.ok(!stored.clipboardIgnoredPatterns.includes('(unclosed'), 'the refused record is not stored');
      assert.equal(stored.clipboardKeepPaused, true, 'the earlier change stays');

      const rows = card.locator('[data-field="clipboardHistoryLimit"] input');
      await rows.fill('5');
      await rows.press('Tab');
      await until(async () => (await headless.request('get_settings')).clipboardHistoryLimit === 20, 'the size brought to its lower bound');
      assert.equal(await rows.inputValue(), '20');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('theme, switches and sliders save whole records; the autostart entry follows its switch', async () => {
    const d = await openSettings();
    const { page, headless, bridge, configDir } = d;
    try {
      await page.getByRole('button', { name: /星夜工位/ }).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'starry');
      assert.equal(await page.getByRole('button', { name: /星夜工位/ }).getAttribute('aria-pressed'), 'true');
      await until(async () => (await headless.request('get_settings')).theme === 'starry', 'the theme stored');

      // Click-through: the back end accepts the record and broadcasts it.
      const before = bridge.events.length;
      await switchRow(page, '鼠标穿透模式').click();
      const broadcast = await until(
        () => bridge.events.slice(before).find((e) => e.event === 'settings-updated' && e.payload.petClickThrough === true),
        'settings-updated with click-through on',
      );
      assert.equal(broadcast.payload.theme, 'starry', 'the earlier change is kept in the whole record');
      assert.equal(await switchRow(page, '鼠标穿透模式').getAttribute('aria-checked'), 'true');
      for (const record of sentSettings(bridge)) assert.equal(Object.keys(record).length, SETTINGS_KEYS);

      // The start-up entry is written and removed with the switch.
      const entry = join(configDir, 'autostart', 'io.kittora.Kittora.desktop');
      assert.equal(existsSync(entry), false);
      await switchRow(page, '开机自动启动').click();
      await until(() => existsSync(entry), 'the autostart entry written');
      await switchRow(page, '开机自动启动').click();
      await until(() => !existsSync(entry), 'the autostart entry removed');
      assert.equal((await headless.request('get_settings')).autoStart, false);

      // Every slider step is one change: 1.0 → 1.25 in five.
      const scale = page.getByRole('slider', { name: '桌宠缩放' });
      const sentBefore = sentSettings(bridge).length;
      await scale.focus();
      for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
      await until(() => sentSettings(bridge).length === sentBefore + 5, 'five scale changes');
      assert.deepEqual(sentSettings(bridge).slice(sentBefore).map((s) => s.petScale), [1.05, 1.1, 1.15, 1.2, 1.25]);
      assert.equal(await page.getByTestId('set-petScale-value').innerText(), '125%');
      await page.getByRole('slider', { name: '每日按键目标' }).focus();
      await page.keyboard.press('End');
      assert.equal(await page.getByTestId('set-dailyKeyGoal-value').innerText(), '20,000 次');
      await until(async () => (await headless.request('get_settings')).dailyKeyGoal === 20000, 'the goal stored');

      await page.getByRole('button', { name: '复位位置' }).click();
      await toast(page, '已复位至右下角 📍');
      assert.ok(bridge.calls.some((c) => c.cmd === 'reset_pet_position'));
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('an empty name saves Nimbi; the messenger falls back to Nimbi主人 and creates a mailbox', async () => {
    const d = await openSettings({ settings: { userName: '小橘', messengerNickname: '橘子' } });
    const { page, headless, bridge } = d;
    try {
      const name = page.getByRole('textbox', { name: '名称' });
      assert.equal(await name.inputValue(), '小橘');
      await name.fill('   ');
      await name.press('Enter');
      await toast(page, '名称已更新为「Nimbi」✨');
      await until(async () => (await headless.request('get_settings')).userName === 'Nimbi', 'the name stored');

      // Nickname and name both empty: the nickname becomes "Nimbi主人".
      await name.fill('');
      const nickname = page.getByPlaceholder('显示在对方猫猫头顶');
      assert.equal(await nickname.inputValue(), '橘子');
      await nickname.fill(' ');
      await page.getByRole('button', { name: '保存配置' }).click();
      await toast(page, '配置已保存，请填写双人配对暗号');
      assert.equal((await headless.request('get_settings')).messengerNickname, 'Nimbi主人');

      // An own ntfy server: http to a name is refused and nothing is saved; a loopback address is stored as read.
      const ntfyServer = page.getByRole('textbox', { name: 'ntfy 服务器（可选）' });
      assert.match(await page.getByTestId('set-messenger').innerText(), /双方必须填同一个服务器/);
      await ntfyServer.fill('http://ntfy.example.com');
      await page.getByPlaceholder('双方填一样的复杂英文数字').fill('pair-1');
      await page.getByRole('button', { name: '保存配置' }).click();
      await toast(page, 'ntfy 服务器地址无效');
      assert.deepEqual(
        ((s) => [s.messengerNtfyServer, s.messengerRoomCode])(await headless.request('get_settings')),
        ['', ''],
        'a refused server saves nothing',
      );
      let asked = null;
      await page.route('http://127.0.0.1:9/**', async (route) => {
        asked = new URL(route.request().url()).pathname;
        await route.fulfill({ status: 200, contentType: 'application/x-ndjson', body: '' });
      });
      await ntfyServer.fill(' http://127.0.0.1:9/ntfy/ ');
      await page.getByRole('button', { name: '保存配置' }).click();
      await toast(page, '已保存，暗号直连通道正常 ✓');
      assert.equal((await headless.request('get_settings')).messengerNtfyServer, 'http://127.0.0.1:9/ntfy');
      assert.match(asked, /^\/ntfy\/[^/]+\/json$/, 'the check asked the own server');
      await page.unroute('http://127.0.0.1:9/**');

      // The test bubble goes to the pet window through the back end.
      await page.getByRole('button', { name: '测试气泡' }).click();
      await toast(page, '已发送测试气泡 ✨');
      const note = bridge.events.find((e) => e.event === 'pet-note-received');
      assert.equal(note.payload.sender, '测试好友');
      assert.equal(note.payload.content, '嗨！记得喝口水休息一下哦~');

      // Gitee: no token, then a token and a created mailbox saved together.
      await page.getByRole('button', { name: 'Gitee', exact: true }).click();
      await until(async () => (await headless.request('get_settings')).messengerProvider === 'gitee', 'the channel stored');
      await page.getByRole('button', { name: '一键自动创建私有信箱' }).click();
      await toast(page, '请先粘贴 Gitee 私人令牌');
      let posted = null;
      await page.route('https://gitee.com/api/v5/gists', async (route) => {
        posted = route.request().postDataJSON();
        await route.fulfill({ status: 201, contentType: 'application/json', body: '{"id":"gist_8f2k"}' });
      });
      await page.getByPlaceholder(/私人令牌/).fill('  tok-123 ');
      await page.getByRole('button', { name: '一键自动创建私有信箱' }).click();
      await toast(page, '已自动创建 Gitee 私有信箱并保存！把令牌和信箱 ID 发给对象即可 💌');
      assert.equal(posted.access_token, 'tok-123');
      assert.equal(await page.getByPlaceholder('点右侧自动创建或粘贴 ID').inputValue(), 'gist_8f2k');
      const stored = await headless.request('get_settings');
      assert.deepEqual([stored.messengerProvider, stored.messengerGiteeToken, stored.messengerGiteeGistId], ['gitee', 'tok-123', 'gist_8f2k']);
      assert.equal(stored.messengerNickname, 'Nimbi主人', 'the rest of the record is kept');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('with no key store a refused key save shows the back end\'s text, claims nothing, and the page keeps the stored settings', async () => {
    const d = await openSettings({ keyStore: false });
    const { page, headless, bridge } = d;
    const REFUSED = '无法安全保存凭据：系统密钥不可用，请检查系统钥匙环后重试';
    const claimed = () => page.evaluate(() => window.__toastLog.filter((t) => t.includes('已保存') || t.includes('并保存')));
    try {
      // The messenger: the refused token is neither tested nor reported as saved.
      await page.getByRole('button', { name: 'Gitee', exact: true }).click();
      await until(async () => (await headless.request('get_settings')).messengerProvider === 'gitee', 'the channel stored (no credential in it)');
      await page.getByPlaceholder(/私人令牌/).fill('tok-new');
      await page.getByPlaceholder('点右侧自动创建或粘贴 ID').fill('gist_1');
      await page.getByRole('button', { name: '保存配置' }).click();
      await toast(page, REFUSED);
      await page.getByRole('button', { name: '保存配置' }).waitFor();
      let gistPosts = 0;
      await page.route('https://gitee.com/api/v5/gists', async (route) => {
        gistPosts++;
        await route.fulfill({ status: 201, contentType: 'application/json', body: '{"id":"gist_8f2k"}' });
      });
      await page.getByRole('button', { name: '一键自动创建私有信箱' }).click();
      await toast(page, REFUSED);
      assert.equal(gistPosts, 1);
      // The new mailbox id stays in its input for another try.
      assert.equal(await page.getByPlaceholder('点右侧自动创建或粘贴 ID').inputValue(), 'gist_8f2k');
      assert.deepEqual(await claimed(), []);

      // A later change without a credential is stored: the refused token no longer rides along.
      await page.getByRole('button', { name: /星夜工位/ }).click();
      await until(async () => (await headless.request('get_settings')).theme === 'starry', 'the theme stored after the refusals');
      let stored = await headless.request('get_settings');
      assert.deepEqual([stored.messengerGiteeToken, stored.messengerGiteeGistId], ['', '']);

      // The AI key: the refusal is shown, never "saved", and the model is not shown as ready.
      await page.getByRole('tab', { name: '知识百科' }).click();
      await page.getByTestId('encyclopedia').waitFor();
      assert.match(await page.getByTestId('ai-status').innerText(), /待配置 API Key/);
      const strip = page.getByTestId('config-strip');
      await strip.locator('input[type="password"]').fill('sk-refused');
      await strip.getByRole('button', { name: '保存配置' }).click();
      await toast(page, REFUSED);
      await until(async () => /待配置 API Key/.test(await page.getByTestId('ai-status').innerText()), 'the model shown as not configured');
      await page.getByTestId('ai-status').click();
      assert.equal(await strip.locator('input[type="password"]').inputValue(), '', 'the strip shows the stored (empty) key');
      stored = await headless.request('get_settings');
      assert.equal(stored.aiApiKey, '');
      assert.equal(stored.theme, 'starry');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'starry');
      assert.ok(bridge.calls.some((c) => c.cmd === 'update_settings' && c.answer?.err === REFUSED));
      assert.deepEqual(await claimed(), [], 'the strip never claims the key was saved');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('an avatar is stored as a small picture, the same file can be chosen twice, and a non-picture saves nothing', async () => {
    const d = await openSettings();
    const { page, headless, bridge } = d;
    try {
      const file = page.getByTestId('set-avatar-file');
      const big = { name: 'me.png', mimeType: 'image/png', buffer: await pngOf(page, 900, 600) };
      await file.setInputFiles(big);
      await toast(page, '头像已更新，全软件同步生效 ✨');
      const stored = await until(async () => {
        const s = await headless.request('get_settings');
        return s.userAvatar.startsWith('data:image/') ? s.userAvatar : null;
      }, 'the avatar stored');
      assert.equal(await file.inputValue(), '', 'the picker is cleared');
      // Shrunk to 256 px on its longer side; the header shows it too.
      const size = await page.evaluate(async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }, stored);
      assert.deepEqual(size, [256, 171]);
      assert.equal(await page.getByTestId('avatar-button').locator('img').getAttribute('src'), stored);

      // The same file again is read again.
      const savesBefore = sentSettings(bridge).length;
      await page.getByRole('button', { name: '恢复默认' }).click();
      await toast(page, '已恢复默认头像');
      await file.setInputFiles(big);
      await until(() => sentSettings(bridge).length === savesBefore + 2, 'the second pick saved');
      assert.equal(sentSettings(bridge).at(-1).userAvatar, stored);

      // Not a picture: the toast, and nothing saved.
      const savesNow = sentSettings(bridge).length;
      await file.setInputFiles({ name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('definitely not a picture') });
      await toast(page, '头像读取失败，请换张图片重试');
      assert.equal(sentSettings(bridge).length, savesNow);
      assert.equal((await headless.request('get_settings')).userAvatar, stored);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('"清空今日" needs a second press within 4 s; confirmed, it clears today', async () => {
    const d = await openSettings();
    const { page, headless, bridge } = d;
    try {
      for (const vk of [0x41, 0x42, 0x43]) {
        await headless.inject('key_down', { vk });
        await headless.inject('key_up', { vk });
      }
      const todayKeys = async () => (await headless.request('get_dashboard_snapshot')).today.keyCount;
      assert.equal(await todayKeys(), 3);

      const clear = page.getByTestId('set-clear-today');
      await clear.click();
      const armedAt = Date.now();
      assert.equal(await clear.innerText(), '确认清空今日');
      await until(async () => (await clear.innerText()).trim() === '清空今日', 'the arm to run out');
      assert.ok(Date.now() - armedAt >= 3900, 'armed for its 4 s');
      assert.equal(bridge.count('reset_today_stats'), 0);
      assert.equal(await todayKeys(), 3);

      await clear.click();
      await clear.click();
      await toast(page, '已清空今日统计');
      assert.equal(await clear.innerText(), '清空今日');
      assert.equal(bridge.count('reset_today_stats'), 1);
      assert.equal(await todayKeys(), 0);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('the update strip: the two "already newest" texts, the default address back, and one shared upgrade with its progress', async () => {
    const MANIFEST = 'https://updates.test/manifest.json';
    const d = await openSettings({ settings: { updateFeedUrl: MANIFEST, messengerGiteeToken: 'tok' }, holdFirst: true });
    const { page, headless, bridge } = d;
    try {
      const address = page.getByRole('textbox', { name: '更新地址' });
      const checkButton = page.getByRole('button', { name: '检查更新' });
      assert.equal(await address.inputValue(), MANIFEST);
      assert.equal(await page.getByTestId('set-version').innerText(), 'v3.2.8 · tessel MIT');

      await checkButton.click();
      await toast(page, '当前已是最新版本 v3.2.8');
      assert.equal(await page.getByTestId('set-update-result').innerText(), '当前已是最新版本 v3.2.8');

      // A cleared address gets the default back; its repository has no release yet.
      await address.fill('');
      await checkButton.click();
      await toast(page, '连接成功，当前已是最新 v3.2.8');
      assert.equal(await address.inputValue(), 'https://gitee.com/kittora/kittora');
      assert.ok(d.feeds.gitee.every((url) => url.includes('access_token=tok')), 'the stored token is used');
      await until(async () => (await headless.request('get_settings')).updateFeedUrl === 'https://gitee.com/kittora/kittora', 'the default stored');

      d.feeds.latest = '9.9.9';
      await address.fill(MANIFEST);
      await checkButton.click();
      await toast(page, '发现新版本 v9.9.9，可一键升级 ✨');
      assert.equal(await page.getByTestId('set-update-result').innerText(), '发现新版本 v9.9.9：修好了一些小问题');

      // The installer is held so the run can be watched.
      const started = [];
      let finish;
      bridge.intercept.set('perform_self_update', (args) => {
        started.push(args);
        return new Promise((ok) => (finish = ok));
      });
      await page.getByRole('button', { name: '立即升级 v9.9.9' }).click();
      await toast(page, '正在下载新版程序并自动重启...');
      const strip = page.getByTestId('set-update');
      const stripFill = strip.locator('.update-progress-fill');
      await stripFill.waitFor();
      assert.equal(await strip.getByTestId('update-progress').innerText().then((t) => t.split('\n')[0]), '正在连接更新源...');
      assert.equal(await stripFill.evaluate((el) => el.style.width), '4%', 'percent 2 is drawn at 4');
      assert.equal(await strip.getByRole('button', { name: '更新中...' }).isDisabled(), true);
      await strip.scrollIntoViewIfNeeded();
      await page.screenshot({ path: artifactPath('settings/settings-upgrading.png') });
      assert.deepEqual(started, [{ downloadUrl: 'https://updates.test/kittora-9.9.9-linux-x86_64', fallbackUrl: null, expectedSize: 3145728 }]);

      // The silent check answers late and opens the dialog: it shows the same run, with no second start.
      d.releaseFirst();
      const dialog = page.getByTestId('update-dialog');
      await dialog.waitFor();
      assert.equal(await dialog.getByRole('button', { name: '立即更新并重启' }).count(), 0);
      for (const [percent, width] of [[null, '35%'], [0, '4%'], [57, '57%']]) {
        await shellEvent(page, 'update-progress', { stage: 'downloading', message: `正在下载新版... ${percent}`, percent, downloadedBytes: 1, totalBytes: null });
        await until(async () => (await stripFill.evaluate((el) => el.style.width)) === width, `the strip's bar at ${width}`);
        assert.equal(await dialog.locator('.update-progress-fill').evaluate((el) => el.style.width), width);
      }
      await strip.getByRole('button', { name: '更新中...' }).evaluate((b) => b.click());
      assert.equal(started.length, 1);

      // A failed install gives the button back and shows the installer's text.
      finish({ err: '下载新版失败，请检查网络或 Gitee 令牌权限' });
      await toast(page, '下载新版失败，请检查网络或 Gitee 令牌权限');
      await strip.getByRole('button', { name: '立即升级 v9.9.9' }).waitFor();
      assert.equal(await strip.locator('.update-progress-fill').count(), 0);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('a copy the package manager installed: the check says so and reads no update source', async () => {
    const MANAGED = '此版本由系统软件包管理，请通过系统更新升级';
    const d = await openSettings({
      settings: { updateFeedUrl: 'https://updates.test/manifest.json' },
      intercepts: {
        check_for_updates: async () => ({
          ok: { currentVersion: '3.2.8', apiVersion: 1, status: 'package_managed', latestVersion: '3.2.8', releaseNotes: MANAGED, downloadUrl: null, endpointUrl: 'https://updates.test/manifest.json' },
        }),
      },
    });
    const { page } = d;
    try {
      d.feeds.latest = '9.9.9';
      await page.getByTestId('set-update').getByRole('button', { name: '检查更新' }).click();
      await toast(page, MANAGED);
      assert.equal(await page.getByRole('button', { name: /立即升级/ }).count(), 0, 'no upgrade is offered');
      // Both the silent and the manual check asked the back end and were answered.
      const answered = () => d.bridge.calls.filter((c) => c.cmd === 'check_for_updates' && c.answer).length;
      await until(() => answered() >= 2, 'both checks answered', 30_000);
      assert.equal(await page.getByTestId('update-dialog').count(), 0, 'the silent check offered nothing either');
      assert.equal(d.feeds.manifestReads, 0, 'neither check read the update source');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('screenshots in both themes', async () => {
    for (const theme of ['sunny', 'starry']) {
      const d = await openSettings({ settings: { theme, petClickThrough: true, userName: '小橘' }, viewport: { width: 1160, height: 790 } });
      const { page } = d;
      try {
        await page.screenshot({ path: artifactPath(`settings/settings-${theme}.png`) });
        const height = await page.evaluate(
          () => document.querySelector('.dash-header').offsetHeight + document.querySelector('.dash-content').scrollHeight + 40,
        );
        await page.setViewportSize({ width: 1160, height });
        await page.getByTestId('set-clear-today').click();
        await page.screenshot({ path: artifactPath(`settings/settings-${theme}-full.png`) });
        await page.setViewportSize({ width: 760, height: 2400 });
        await page.screenshot({ path: artifactPath(`settings/settings-${theme}-narrow.png`) });
        assert.deepEqual(d.errors, []);
      } finally {
        await d.close();
      }
    }
  });
});

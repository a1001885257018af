// The update dialog against the real back end (kittora-headless) and a
// loopback manifest server: the silent check opens it once, it shows the
// notes as text, the upgrade call's arguments, the shared progress and a
// failure's toast. perform_self_update itself is answered by the test (the
// harness must not replace its own executable); screenshots go to
// test-artifacts/update/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openBrowser } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';
import { startMessengerServer } from '../../src/companion/messenger/testing/loopbackServer.mjs';

let browser;
let opened;
let origin;
let feeds;

before(async () => {
  if (headlessMissing) return;
  feeds = await startMessengerServer();
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(async () => {
  await opened?.close();
  await feeds?.close();
});

describe('update dialog against kittora-headless', { skip: headlessMissing }, () => {
  it('offers a newer release once, runs the upgrade with progress and reports its failure', async () => {
    feeds.manifests.set('m.json', {
      body: { version: 'v3.3.0', url: 'https://downloads.example/kittora-3.3.0-linux-x86_64', notes: '修复若干问题\n<b>不是标记</b>', size: 3145728 },
    });
    const headless = startHeadless();
    const settings = await headless.request('get_settings');
    await headless.request('update_settings', { settings: { ...settings, updateFeedUrl: `${feeds.origin}/manifest/m.json` } });
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const bridge = await attachBridge(page, headless);
    // The installer's answer is the test's: calls are kept for it to answer.
    await page.addInitScript(() => {
      const handler = window.webkit.messageHandlers.kittora;
      const post = handler.postMessage;
      window.__updateCalls = [];
      handler.postMessage = (m) => (m.cmd === 'perform_self_update' ? window.__updateCalls.push(m) : post(m));
    });
    try {
      await page.goto(`${origin}/index.html?view=dashboard`);
      const dialog = page.getByTestId('update-dialog');
      await dialog.waitFor();
      assert.match(await dialog.innerText(), /发现新版本 v3\.3\.0[\s\S]*当前版本 v3\.2\.8/);
      assert.equal(await page.getByTestId('update-notes').innerText(), '修复若干问题\n<b>不是标记</b>');
      assert.equal(await dialog.locator('b').count(), 0, 'notes are text, never markup');
      await page.screenshot({ path: artifactPath('update/offer.png'), timeout: 120000 });

      await dialog.getByRole('button', { name: '立即更新并重启' }).click();
      const progress = page.getByTestId('update-progress');
      await progress.waitFor();
      assert.equal(await progress.innerText(), '正在连接更新源...');
      assert.equal(await progress.locator('.update-progress-fill').evaluate((e) => e.style.width), '4%');
      assert.equal(await dialog.getByRole('button', { name: '关闭' }).count(), 0, 'no close button while updating');
      const calls = await page.evaluate(() => window.__updateCalls);
      assert.equal(calls.length, 1);
      assert.deepEqual(calls[0].args, {
        downloadUrl: 'https://downloads.example/kittora-3.3.0-linux-x86_64',
        fallbackUrl: null,
        expectedSize: 3145728,
      });

      const receive = (m) => page.evaluate((msg) => window.__kittoraReceive(msg), m);
      await receive({
        event: 'update-progress',
        payload: { stage: 'downloading', message: '正在下载新版... 50% (1.5 / 3.0 MB)', percent: 50, downloadedBytes: 1572864, totalBytes: 3145728 },
      });
      await page.waitForFunction(() => document.querySelector('.update-progress-fill')?.style.width === '50%');
      assert.equal(await progress.locator('.update-progress-message').innerText(), '正在下载新版... 50% (1.5 / 3.0 MB)');
      await page.screenshot({ path: artifactPath('update/progress.png'), timeout: 120000 });
      await receive({ event: 'update-progress', payload: { stage: 'downloading', message: '正在下载新版... 2.0 MB', percent: null } });
      await page.waitForFunction(() => document.querySelector('.update-progress-fill')?.style.width === '35%');

      await receive({ id: calls[0].id, err: '更新包签名无效，已取消替换以保护现有程序' });
      await page.getByTestId('toast').filter({ hasText: '更新包签名无效，已取消替换以保护现有程序' }).waitFor();
      await dialog.getByRole('button', { name: '立即更新并重启' }).waitFor();
      assert.equal(await progress.count(), 0, 'the buttons return after a failure');

      await dialog.getByRole('button', { name: '稍后再说' }).click();
      await dialog.waitFor({ state: 'detached' });
      // The next refreshes bring new snapshots, never a second check.
      const before = bridge.count('get_dashboard_snapshot');
      const deadline = Date.now() + 30000;
      while (bridge.count('get_dashboard_snapshot') <= before && Date.now() < deadline) await page.waitForTimeout(200);
      assert.ok(bridge.count('get_dashboard_snapshot') > before, 'a refresh happened');
      assert.equal(feeds.requests.filter((r) => r.path === '/manifest/m.json').length, 1, 'one silent check per page life');
      assert.equal(await page.getByTestId('update-dialog').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      bridge.detach();
      await page.close();
      await headless.close();
    }
  });
});

// The control centre given back while hidden: asked to go (dashboard-release),
// the page answers its next wake-up time and stores its state; loaded again
// with resume=1 (as the app's shell does) it comes back on its tab with the
// text typed into its fields and its pomodoro still running to the same end.
// Against the real back end (kittora-headless); the shell's release command is
// answered here.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

function waitFor(test, what, timeout = 30_000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      const hit = test();
      if (hit) return resolve(hit);
      if (Date.now() - started > timeout) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

describe('the control centre across an unload', { skip: headlessMissing }, () => {
  it('answers the pomodoro end as its wake-up and comes back on its tab, with its draft and the timer running', async () => {
    const headless = startHeadless();
    const page = await browser.context.newPage();
    page.setDefaultTimeout(90_000);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // A fresh bundle for the first load only: the resumed load must find what was stored.
    await page.addInitScript(() => {
      if (!location.search.includes('resume=1')) localStorage.clear();
    });
    const bridge = await attachBridge(page, headless);
    const releases = [];
    bridge.intercept.set('dashboard_release', async (args) => {
      releases.push(args);
      return { ok: { released: true } };
    });
    try {
      await page.goto(`${origin}/index.html?view=dashboard`);
      await page.getByRole('tab', { name: '实用工具' }).click();
      await page.getByTestId('tools').waitFor();
      const startedAt = Date.now();
      await page.getByTestId('pomo-start').click();
      await page.getByTestId('pomo-caption').filter({ hasText: '专注进行中' }).waitFor();
      await page.getByLabel('待办内容').fill('给猫咪买罐头');

      await page.evaluate(() => window.__kittoraReceive({ event: 'dashboard-release', payload: null }));
      await waitFor(() => releases.length === 1, 'the release answer');
      const [{ wakeAt, keep }] = releases;
      assert.equal(keep, false);
      // The earliest thing due while unloaded: the focus phase's end, 25 minutes after its start.
      const end = startedAt + 25 * 60_000;
      assert.ok(wakeAt > end - 5000 && wakeAt <= Date.now() + 25 * 60_000, `wakeAt ${wakeAt - startedAt} ms after the start`);

      const reloadedAt = Date.now();
      await page.goto(`${origin}/index.html?view=dashboard&resume=1&hidden=1`);
      await page.getByTestId('tools').waitFor();
      assert.equal(await page.getByLabel('待办内容').inputValue(), '给猫咪买罐头');
      await page.getByTestId('pomo-caption').filter({ hasText: '专注进行中' }).waitFor();
      // The pet's capsule hears the same phase, counted to the same end.
      const hud = await waitFor(
        () => bridge.events.find((e) => e.event === 'pet-pomodoro-hud' && e.at >= reloadedAt && e.payload.active),
        'the resumed HUD',
      );
      const left = Math.round((wakeAt - Date.now()) / 1000);
      assert.ok(Math.abs(hud.payload.remainingSeconds - left) <= 2, `${hud.payload.remainingSeconds} s left, ${left} s expected`);
      assert.equal(await page.evaluate(() => localStorage.getItem('nimbi_dashboard_resume_v1')), null);
      assert.deepEqual(errors, []);
    } finally {
      bridge.detach();
      await page.close();
      await headless.close();
    }
  });
});

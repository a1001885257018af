// The control centre's Wayland notice against the real back end
// (kittora-headless) with the Linux app's input-access commands answered here,
// as the app's platform table would: the consent action with the system's
// answers (cancelled, then granted), taking it back, the layout choice, and
// nothing at all on X11. Screenshot: test-artifacts/input-access/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, eventually, openBrowser, recordToasts, sleep } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

const XWAYLAND_NOTICE = '当前为 Wayland 桌面会话：Nimbi 通过 XWayland 运行，只能统计 X11 程序中的键盘和鼠标输入。';
const EVDEV_NOTICE = '当前为 Wayland 桌面会话：Nimbi 已获授权，直接读取键盘和鼠标设备。眼睛跟随指针……';

const status = (over = {}) => ({
  session: 'wayland',
  source: 'xinput2',
  granted: false,
  notice: XWAYLAND_NOTICE,
  keyboardLayout: 'de',
  keyboardLayoutOverride: '',
  ...over,
});

/** The dashboard with `get_input_access` answering `initial`; returns { page, bridge, toasts(), errors, close }. */
async function openDashboard(initial) {
  const headless = startHeadless();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await recordToasts(page);
  const bridge = await attachBridge(page, headless);
  bridge.intercept.set('get_input_access', async () => ({ ok: initial }));
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByTestId('overview').waitFor();
  return {
    page,
    bridge,
    errors,
    toasts: () => page.evaluate(() => window.__toasts),
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}


describe('input access notice', { skip: headlessMissing }, () => {
  it('asks for consent, reports a cancelled request, then counts everything once granted and can take it back', async () => {
    const app = await openDashboard(status());
    try {
      const { page, bridge } = app;
      const notice = page.getByTestId('input-access');
      await notice.waitFor();
      assert.equal(await page.getByTestId('input-access-notice').innerText(), XWAYLAND_NOTICE);
      assert.match(await notice.innerText(), /任何程序都能读取键盘输入/);
      await page.screenshot({ path: artifactPath('input-access/xwayland.png') });

      // The system's dialog is closed without a password: the back end's sentence, nothing changes.
      const answers = [
        { err: '授权未完成：已取消或未通过系统验证' },
        { ok: status({ source: 'evdev', granted: true, notice: EVDEV_NOTICE }) },
        { ok: status() },
      ];
      const asked = [];
      let release;
      bridge.intercept.set('set_input_access', async (args) => {
        asked.push(args);
        await new Promise((ok) => (release = ok));
        return answers.shift();
      });
      const action = page.getByTestId('input-access-action');
      await action.click();
      await eventually(async () => assert.equal(await action.innerText(), '等待系统授权...'));
      assert.equal(await action.isDisabled(), true);
      release();
      await eventually(async () => assert.ok((await app.toasts()).includes('授权未完成：已取消或未通过系统验证')));
      assert.equal(await action.getAttribute('data-action'), 'grant');

      await action.click();
      await eventually(() => assert.equal(asked.length, 2));
      release();
      await eventually(async () => assert.equal(await notice.getAttribute('data-source'), 'evdev'));
      assert.ok((await app.toasts()).includes('已授权，Nimbi 现在统计所有程序中的输入 ✨'));
      assert.equal(await page.getByTestId('input-access-notice').innerText(), EVDEV_NOTICE);
      assert.equal(await action.getAttribute('data-action'), 'revoke');
      assert.doesNotMatch(await notice.innerText(), /任何程序都能读取键盘输入/);

      await action.click();
      await eventually(() => assert.equal(asked.length, 3));
      release();
      await eventually(async () => assert.equal(await action.getAttribute('data-action'), 'grant'));
      assert.deepEqual(asked, [{ grant: true }, { grant: true }, { grant: false }]);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it('sends the typed layout and shows what the back end made of it', async () => {
    const app = await openDashboard(status({ source: 'evdev', granted: true, notice: EVDEV_NOTICE }));
    try {
      const { page, bridge } = app;
      const sent = [];
      bridge.intercept.set('set_keyboard_layout', async (args) => {
        sent.push(args.layout);
        if (args.layout === 'qq') return { err: '无法识别的键盘布局：qq' };
        return { ok: status({ source: 'evdev', granted: true, notice: EVDEV_NOTICE, keyboardLayout: args.layout || 'de', keyboardLayoutOverride: args.layout }) };
      });
      const input = page.getByTestId('input-access-layout');
      await input.waitFor();
      assert.equal(await input.getAttribute('placeholder'), '跟随系统（de）');
      await input.fill('qq');
      await input.press('Enter');
      await eventually(async () => assert.ok((await app.toasts()).includes('无法识别的键盘布局：qq')));
      await input.fill('  us(dvorak) ');
      await page.getByRole('button', { name: '应用' }).click();
      await eventually(async () => assert.ok((await app.toasts()).includes('键盘布局已设为 us(dvorak)')));
      await input.fill('');
      await input.press('Enter');
      await eventually(async () => assert.ok((await app.toasts()).includes('已恢复跟随系统键盘布局（de）')));
      assert.deepEqual(sent, ['qq', 'us(dvorak)', '']);
    } finally {
      await app.close();
    }
  });

  it('shows nothing on an X11 session', async () => {
    const app = await openDashboard(status({ session: 'x11', notice: null }));
    try {
      // Once the page has its answer, the notice stays away.
      await eventually(() => assert.ok(app.bridge.calls.some((c) => c.cmd === 'get_input_access' && c.answer)));
      await sleep(200);
      assert.equal(await app.page.getByTestId('input-access').count(), 0);
    } finally {
      await app.close();
    }
  });
});

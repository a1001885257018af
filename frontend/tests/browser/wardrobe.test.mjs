// The wardrobe tab against the real back end (kittora-headless): every choice is
// a whole-record settings write that changes only its own key, locked items save
// nothing until their achievement is unlocked, and screenshots of both modes in
// both themes (test-artifacts/wardrobe-*.png).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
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

/** Polls `read` until `check` accepts its value; fails with the last value after `ms`. */
async function until(read, check, what, ms = 20000) {
  const end = Date.now() + ms;
  let value;
  for (;;) {
    value = await read();
    if (check(value)) return value;
    if (Date.now() > end) assert.fail(`${what}: still ${JSON.stringify(value)}`);
    await sleep(50);
  }
}

/** Every key but `except` is unchanged. */
function assertOnlyChanged(before, after, except) {
  for (const key of Object.keys(before)) {
    if (key === except) continue;
    assert.deepEqual(after[key], before[key], `${key} must stay as it was`);
  }
}

async function openWardrobe(settingsChange = {}) {
  const headless = startHeadless();
  const stored = await headless.request('get_settings');
  await headless.request('update_settings', { settings: { ...stored, ...settingsChange } });
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByTestId('overview').waitFor();
  await tap(page.getByRole('tab', { name: 'Nimbi衣橱' }));
  await page.getByTestId('wardrobe').waitFor();
  return {
    page,
    headless,
    bridge,
    errors,
    settings: () => headless.request('get_settings'),
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}

async function shot(page, name) {
  // The tab bar's colour change is a transition: the shot waits until it has run.
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.querySelector('.dash-header').offsetHeight + document.querySelector('.dash-content').scrollHeight + 40);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: artifactPath(`wardrobe-${name}`) });
  await page.setViewportSize(size);
}

/**
 * Clicks through the page's own event dispatch: with the live cat rendering by
 * software GL on a loaded machine, waiting for a "stable" element can outlast
 * any time-out.
 */
const tap = (locator) => locator.dispatchEvent('click');

const toast = (page) => page.getByTestId('toast').innerText();

describe('wardrobe against kittora-headless', { skip: headlessMissing }, () => {
  it('a coat click writes only catCoat; a mode switch keeps the coat', async () => {
    // Values far from the defaults, credentials included, that a one-key write would reset.
    const w = await openWardrobe({
      petMode: 'cat3d',
      aiApiKey: 'sk-keep-me',
      messengerGiteeToken: 'gitee-token',
      userName: '阿猫',
      dailyKeyGoal: 12345,
      catKeyboardLayout: '65',
      petScale: 1.2,
      messengerQuickPhrases: ['一', '二'],
    });
    const { page } = w;
    try {
      assert.equal(await page.getByTestId('wardrobe-current').innerText(), '当前：黑猫白袜（奶牛猫）');
      const before = await w.settings();
      await tap(page.locator('[data-coat="calico"]'));
      const after = await until(w.settings, (s) => s.catCoat === 'calico', 'stored coat');
      assertOnlyChanged(before, after, 'catCoat');
      assert.equal(await toast(page), '已换为「招财三花猫」🐱');
      assert.equal(await page.locator('[data-coat="calico"]').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.getByTestId('wardrobe-current').innerText(), '当前：招财三花猫');

      await tap(page.getByRole('button', { name: '左手' }));
      const lefty = await until(w.settings, (s) => s.catLeftMouse === true, 'mouse side');
      assertOnlyChanged(after, lefty, 'catLeftMouse');

      await tap(page.getByRole('button', { name: '经典Nimbi' }));
      const classic = await until(w.settings, (s) => s.petMode === 'classic', 'pet mode');
      assertOnlyChanged(lefty, classic, 'petMode');
      assert.equal(classic.catCoat, 'calico');
      assert.equal(await toast(page), '已切换经典Nimbi 🐷');
      assert.equal(await page.getByTestId('wardrobe-current').innerText(), '当前：经典Nimbi');
      // The live cat exists only in 3D mode.
      assert.equal(await page.locator('canvas').count(), 0);
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  });

  it('a locked item saves nothing and toasts until its achievement is unlocked', async () => {
    const w = await openWardrobe({ petMode: 'classic' });
    const { page, headless, bridge } = w;
    try {
      const card = page.locator('[data-item="blueberry_drop"]');
      assert.equal(await card.getAttribute('data-locked'), 'true');
      const since = Date.now();
      await tap(card);
      assert.equal(await toast(page), '该装扮需先解锁成就（500键解锁）');
      // A free item is saved; its write is the first one since the locked click.
      await tap(page.getByRole('tab', { name: '💧 发卡' }));
      await tap(page.locator('[data-item="sakura_bow"]'));
      const saved = await until(w.settings, (s) => s.accessoryId === 'sakura_bow', 'accessory');
      assert.equal(saved.outfitId, 'piggy_pink');
      assert.equal(bridge.count('update_settings', since), 1);
      assert.equal(await toast(page), '已换上「樱花蝴蝶结」✨');
      assert.match(await page.locator('[data-item="sakura_bow"]').innerText(), /穿戴中/);

      // 500 keys unlock "keys_500"; the next snapshot unlocks the card.
      for (let i = 0; i < 500; i++) {
        await headless.inject('key_down', { vk: 65 + (i % 26) });
        await headless.inject('key_up', { vk: 65 + (i % 26) });
      }
      await tap(page.getByRole('tab', { name: '🐷 卫衣' }));
      await until(() => card.getAttribute('data-locked'), (v) => v === null, 'lock after 500 keys');
      const beforeOutfit = await w.settings();
      await tap(card);
      const dressed = await until(w.settings, (s) => s.outfitId === 'blueberry_drop', 'outfit');
      assertOnlyChanged(beforeOutfit, dressed, 'outfitId');
      assert.equal(await toast(page), '已换上「蓝莓水滴卫衣」✨');
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  });

  it('screenshots of both modes in both themes', async () => {
    for (const theme of ['sunny', 'starry']) {
      for (const petMode of ['cat3d', 'classic']) {
        const w = await openWardrobe({ theme, petMode, catCoat: 'orange', accessoryId: 'sakura_bow' });
        try {
          if (petMode === 'cat3d') await w.page.locator('[data-testid="wardrobe-cat"] canvas').waitFor();
          else await w.page.locator('.wr-classic-stage .classic-eyes').waitFor();
          await shot(w.page, `${petMode}-${theme}.png`);
          assert.deepEqual(w.errors, []);
        } finally {
          await w.close();
        }
      }
    }
  });
});

// The wardrobe tab against the real back end (kittora-headless): every choice is
// a whole-record settings write that changes only its own key, locked items save
// nothing until their achievement is unlocked, and screenshots of both modes in
// both themes (test-artifacts/wardrobe-*.png).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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

/** With `extras`, the back end holds a pack and a picture before the page opens. */
async function openWardrobe(settingsChange = {}, { extras = false } = {}) {
  const headless = startHeadless();
  if (extras) {
    const dir = mkdtempSync(join(tmpdir(), 'kittora-extras-'));
    writeFileSync(join(dir, 'pack.json'), JSON.stringify(PACK));
    writeFileSync(join(dir, '半透明.png'), HALF_RED_PNG);
    // The back end imports only files the user picked in a dialog of this run.
    const pick = async (path) => {
      await headless.answerDialog(path);
      await headless.request('dialog_open_file', { title: '导入' });
    };
    await pick(join(dir, 'pack.json'));
    await headless.request('import_custom_pack', { filePath: join(dir, 'pack.json') });
    await pick(join(dir, '半透明.png'));
    await headless.request('import_custom_avatar_image', { filePath: join(dir, '半透明.png'), displayName: null });
  }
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

/** Waits for the toast to read `text`. */
const toastIs = (page, text) => until(() => toast(page).catch(() => ''), (t) => t === text, `toast "${text}"`);

const PACK = {
  packId: 'sweets_01',
  packName: '甜品衣橱',
  author: '小林',
  version: '1.2.0',
  items: [
    { id: 'fox', name: '樱花小狐狸', desc: '自定义形象', category: 'character', primaryColor: '#12AB34', secondaryColor: '#FF85A2', accentColor: '#FFF2F6', hairColor: '#5A2D82' },
    { id: 'lemon_keys', name: '柠檬键帽', desc: '自定义键盘', category: 'keyboard', primaryColor: '#FFE000', secondaryColor: '#F6C445', accentColor: '#FF8FA8' },
  ],
};

// A 4 × 4 PNG: the left half opaque red, the right half fully transparent.
const HALF_RED_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAE0lEQVR4nGP4z8DwH4QZYIB0AQBeAg/xZPZ+fAAAAABJRU5ErkJggg==',
  'base64',
);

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

  it('pack import failures are Chinese sentences; a good pack is listed, worn and removed', async () => {
    const w = await openWardrobe({ petMode: 'classic' });
    const { page, bridge } = w;
    const dir = mkdtempSync(join(tmpdir(), 'kittora-packs-'));
    const file = (name, text) => {
      const path = join(dir, name);
      writeFileSync(path, text);
      return path;
    };
    try {
      const cases = [
        [file('broken.json', '{"packId": "x",'), /^扩展包 JSON 格式不正确: /],
        [file('empty.json', JSON.stringify({ ...PACK, items: [] })), /^扩展包中没有任何形象或服装条目$/],
        [file('han.json', JSON.stringify({ ...PACK, packId: '甜品' })), /^packId 仅支持英文字母、数字、下划线或短横线$/],
        [file('blank.json', JSON.stringify({ ...PACK, packId: '   ' })), /^扩展包缺少有效的 packId$/],
        [join(dir, 'missing.json'), /^无法读取扩展包文件: /],
      ];
      for (const [path, expected] of cases) {
        await w.headless.answerDialog(path);
        const since = Date.now();
        await tap(page.getByRole('button', { name: '导入扩展包' }));
        await until(() => bridge.calls.find((c) => c.cmd === 'import_custom_pack' && c.at >= since && c.answer), Boolean, `import of ${path}`);
        await until(() => toast(page).catch(() => ''), (t) => expected.test(t), `toast for ${path}`);
      }
      assert.equal(bridge.dialogs.at(-1).filterExtension, 'json');
      assert.equal(await page.locator('[data-pack]').count(), 0, 'nothing imported');

      await w.headless.answerDialog(file('good.json', JSON.stringify(PACK)));
      await tap(page.getByRole('button', { name: '导入扩展包' }));
      await toastIs(page, '已导入扩展包「甜品衣橱」（2 件）✨');
      const section = page.locator('[data-pack="sweets_01"]');
      await section.waitFor();
      assert.match(await section.innerText(), /甜品衣橱 · 作者 小林 · v1\.2\.0/);
      // The built-in items are still there beside it.
      assert.equal(await page.locator('[data-item="piggy_pink"]').count(), 1);

      const before = await w.settings();
      await tap(section.locator('[data-pack-item="fox"]'));
      const dressed = await until(w.settings, (s) => s.outfitId === 'pack:sweets_01:fox', 'pack outfit');
      assertOnlyChanged(before, dressed, 'outfitId');
      await toastIs(page, '已换上「樱花小狐狸」✨');
      // The figure wears the pack's colours: the hoodie and the hair.
      const fills = () => page.locator('.wr-classic-stage svg').evaluate((svg) => [...svg.querySelectorAll('[fill]')].map((e) => e.getAttribute('fill')));
      await until(fills, (f) => f.includes('#12AB34') && f.includes('#5A2D82'), 'pack colours on the figure');
      await tap(section.locator('[data-pack-item="lemon_keys"]'));
      await until(w.settings, (s) => s.keyboardSkinId === 'pack:sweets_01:lemon_keys', 'pack keyboard');
      await until(fills, (f) => f.includes('#FFE000'), 'pack keyboard on the figure');

      // The template goes where the save dialog says.
      const template = join(dir, 'template.json');
      await w.headless.answerDialog(template);
      await tap(page.getByRole('button', { name: '下载模板' }));
      await toastIs(page, '扩展包模板已保存，照着改好后即可导入 📦');
      assert.equal(JSON.parse(readFileSync(template, 'utf8')).packId, 'my_custom_pack_01');

      // Removing the pack in use puts the default outfit and keyboard back on.
      const wearing = await w.settings();
      await tap(section.getByRole('button', { name: '删除扩展包 甜品衣橱' }));
      await toastIs(page, '已删除扩展包「甜品衣橱」');
      const undressed = await until(w.settings, (s) => s.outfitId === 'piggy_pink' && s.keyboardSkinId === 'sakura_cream', 'defaults back');
      assert.deepEqual(undressed, { ...wearing, outfitId: 'piggy_pink', keyboardSkinId: 'sakura_cream' });
      await until(() => section.count(), (n) => n === 0, 'pack section gone');
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  });

  it('a pack copied into the folder by hand is listed when the wardrobe opens again', async () => {
    const w = await openWardrobe({ petMode: 'classic' });
    const { page, headless } = w;
    try {
      assert.equal(await page.locator('[data-pack]').count(), 0);
      mkdirSync(join(headless.dataDir, 'packs'), { recursive: true });
      writeFileSync(join(headless.dataDir, 'packs', 'by_hand.json'), JSON.stringify({ ...PACK, packId: 'by_hand', packName: '手动放入的包' }));
      await tap(page.getByRole('tab', { name: '今日总览' }));
      await tap(page.getByRole('tab', { name: 'Nimbi衣橱' }));
      const section = page.locator('[data-pack="by_hand"]');
      await section.waitFor();
      assert.match(await section.innerText(), /手动放入的包 · 作者 小林/);
      assert.equal(await section.locator('[data-pack-item]').count(), 2);
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  });

  it('an own picture is added and worn; removing it while worn puts the cat back', async () => {
    const w = await openWardrobe({ petMode: 'classic' });
    const { page, bridge } = w;
    const dir = mkdtempSync(join(tmpdir(), 'kittora-pictures-'));
    try {
      await tap(page.getByRole('button', { name: '我的图片' }));
      await page.getByTestId('wardrobe-pictures').waitFor();
      const bmp = join(dir, 'old.bmp');
      writeFileSync(bmp, 'BM');
      await w.headless.answerDialog(bmp);
      await tap(page.getByRole('button', { name: '添加图片' }));
      await toastIs(page, '请选择 PNG / GIF / WebP / JPG 动漫图片');

      const png = join(dir, '透明小猫.png');
      writeFileSync(png, HALF_RED_PNG);
      await w.headless.answerDialog(png);
      const before = await w.settings();
      await tap(page.getByRole('button', { name: '添加图片' }));
      await toastIs(page, '已添加图片「透明小猫」并换上 🖼️');
      const worn = await until(w.settings, (s) => s.petPicture === 'custom_img_透明小猫', 'picture worn');
      assertOnlyChanged(before, worn, 'petPicture');
      assert.equal(worn.petMode, 'classic', 'the mode an older program reads is kept');
      const card = page.locator('[data-picture="custom_img_透明小猫"]');
      await card.waitFor();
      assert.equal(await page.getByTestId('wardrobe-current').innerText(), '当前：图片「透明小猫」');

      // Leaving for the classic figure and coming back.
      await tap(page.getByRole('button', { name: '经典Nimbi' }));
      await until(w.settings, (s) => s.petPicture === '', 'picture taken off');
      await tap(page.getByRole('button', { name: '我的图片' }));
      await tap(card.locator('.wr-picture-pick'));
      await until(w.settings, (s) => s.petPicture === 'custom_img_透明小猫', 'picture worn again');

      await tap(card.getByRole('button', { name: '删除图片 透明小猫' }));
      await toastIs(page, '已删除图片「透明小猫」，桌宠换回 3D 小猫 🐱');
      await until(w.settings, (s) => s.petPicture === '' && s.petMode === 'cat3d', 'the cat is back');
      await until(() => card.count(), (n) => n === 0, 'picture card gone');
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  });

  it('screenshots of the three looks in both themes', async () => {
    for (const theme of ['sunny', 'starry']) {
      for (const petMode of ['cat3d', 'classic', 'picture']) {
        const looks = petMode === 'picture' ? { petMode: 'classic', petPicture: 'custom_img_半透明' } : { petMode, outfitId: 'pack:sweets_01:fox' };
        const w = await openWardrobe({ theme, ...looks, catCoat: 'orange', accessoryId: 'sakura_bow' }, { extras: true });
        try {
          if (petMode === 'cat3d') await w.page.locator('[data-testid="wardrobe-cat"] canvas').waitFor();
          else if (petMode === 'picture') await w.page.locator('[data-picture="custom_img_半透明"] img').waitFor();
          else await w.page.locator('[data-pack="sweets_01"]').waitFor();
          await shot(w.page, `${petMode}-${theme}.png`);
          assert.deepEqual(w.errors, []);
        } finally {
          await w.close();
        }
      }
    }
  });
});

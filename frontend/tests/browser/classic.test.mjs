// Screenshot tests of the classic figure on its preview page
// (dist/preview/classic.html). Screenshots go to test-artifacts/classic/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openBrowser, sleep } from './harness.mjs';

let browser;
let opened;
let page;

before(async () => {
  let origin;
  ({ browser, origin } = opened = await openBrowser({ width: 1200, height: 900 }));
  page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(`${origin}/preview/classic.html`);
  await page.waitForFunction(() => typeof window.renderClassic === 'function');
});

after(() => opened?.close());

async function renderAll(variants) {
  await page.evaluate((v) => window.renderClassic(v), variants);
  // Let the 75–110 ms transitions finish.
  await sleep(300);
}

async function shotAll(prefix, variants) {
  for (const v of variants) {
    await page.locator(`[data-name="${v.name}"]`).screenshot({ path: artifactPath(`classic/${prefix}-${v.name}.png`), omitBackground: true, animations: 'disabled' });
  }
}

/** Box of the first element matching `sel` inside the named cell, in the SVG's view-box units. */
function box(name, sel) {
  return page.evaluate(({ name, sel }) => {
    const cell = document.querySelector(`[data-name="${name}"]`);
    const svg = cell.querySelector('svg');
    const s = svg.getBoundingClientRect();
    const k = 260 / s.width;
    const el = cell.querySelector(sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: (r.left - s.left) * k, y: (r.top - s.top) * k, w: r.width * k, h: r.height * k };
  }, { name, sel });
}

function fills(name, sel) {
  return page.evaluate(({ name, sel }) => [...document.querySelectorAll(`[data-name="${name}"] ${sel}`)].map((e) => getComputedStyle(e).fill), { name, sel });
}

describe('classic figure preview', () => {
  it('draws every outfit, accessory, keyboard skin and desk prop, falling back for unknown ids', async () => {
    const variants = [
      ...['piggy_pink', 'blueberry_drop', 'matcha_cream', 'starry_wizard', 'unknown'].map((id) => ({ name: `outfit-${id}`, outfitId: id })),
      ...['waterdrop_clip', 'sakura_bow', 'lightning_clip', 'halo_star', 'unknown'].map((id) => ({ name: `accessory-${id}`, accessoryId: id })),
      ...['sakura_cream', 'starry_rgb', 'milk_coffee', 'mint_ice', 'unknown'].map((id) => ({ name: `keyboard-${id}`, keyboardSkinId: id, leftTap: true })),
      ...['latte_succulent', 'strawberry_cake', 'lucky_piggy', 'unknown'].map((id) => ({ name: `prop-${id}`, deskPropId: id })),
    ];
    await renderAll(variants);
    const hoodie = (name) => page.evaluate((name) => getComputedStyle(document.querySelector(`[data-name="${name}"] .classic-breathe path`)).fill, name);
    assert.equal(await hoodie('outfit-blueberry_drop'), 'rgb(158, 216, 255)');
    assert.equal(await hoodie('outfit-unknown'), await hoodie('outfit-piggy_pink'));
    // Accessories sit on the forehead or as a crown above it; an unknown one draws nothing.
    const drop = await box('accessory-waterdrop_clip', '.classic-accessory');
    assert.ok(Math.abs(drop.x + drop.w / 2 - 150) < 4 && Math.abs(drop.y + drop.h / 2 - 64) < 5, `drop at ${JSON.stringify(drop)}`);
    const crown = await box('accessory-halo_star', '.classic-accessory');
    assert.ok(crown.y < 25 && Math.abs(crown.x + crown.w / 2 - 130) < 3, `crown at ${JSON.stringify(crown)}`);
    assert.equal(await box('accessory-unknown', '.classic-accessory'), null);
    // Keyboard skins: lit keys in the accent colour, the rest in the secondary.
    const lit = await fills('keyboard-milk_coffee', '[data-lit]');
    assert.equal(lit.length, 6, 'four first-row keys, one second-row key and the space bar');
    assert.ok(lit.every((f) => f === 'rgb(142, 94, 67)'));
    assert.deepEqual(await fills('keyboard-unknown', '.classic-keyboard > rect:first-child'), await fills('keyboard-sakura_cream', '.classic-keyboard > rect:first-child'));
    const prop = await box('prop-lucky_piggy', '.classic-prop');
    assert.ok(prop.x >= 20 && prop.x + prop.w <= 56 && prop.y >= 150 && prop.y + prop.h <= 188, `prop at ${JSON.stringify(prop)}`);
    assert.equal(await box('prop-unknown', '.classic-prop'), null);
    await shotAll('wardrobe', variants);
  });

  it('shows every mood in both themes', async () => {
    const variants = ['happy', 'petted', 'hyper', 'sleepy', 'focused', 'grumpy'].flatMap((mood) =>
      ['sunny', 'starry'].map((theme) => ({ name: `${mood}-${theme}`, mood, theme, deskPropId: 'latte_succulent', accessoryId: 'sakura_bow' })),
    );
    await renderAll(variants);
    const has = (name, sel) => page.evaluate(({ name, sel }) => !!document.querySelector(`[data-name="${name}"] ${sel}`), { name, sel });
    assert.equal(await has('sleepy-sunny', '.classic-zzz'), true);
    assert.deepEqual(await fills('sleepy-starry', '.classic-zzz'), ['rgb(112, 200, 255)']);
    assert.equal(await has('grumpy-sunny', '.classic-sparkles'), false, 'another mood word: no sparkles');
    assert.equal(await has('grumpy-starry', '.classic-sparkles'), true, 'starry always sparkles');
    assert.equal(await has('grumpy-sunny', '[data-eyes="open"]'), true);
    assert.equal(await has('petted-sunny', '[data-eyes="happy"]'), true);
    // Sparkles twinkle and the body breathes (page-style animations run).
    const animations = await page.evaluate(() => document.getAnimations().map((a) => a.animationName));
    for (const n of ['classic-twinkle', 'classic-breathe', 'classic-zzz']) assert.ok(animations.includes(n), n);
    await shotAll('mood', variants);
  });

  it('strikes with the taps: ears turn, paws drop or go to the mouse, keys light', async () => {
    const variants = [
      { name: 'rest' },
      { name: 'left', leftTap: true },
      { name: 'right', rightTap: true },
      { name: 'mouse', mouseTap: true },
      { name: 'left-mouse', leftTap: true, mouseTap: true },
      { name: 'right-mouse', rightTap: true, mouseTap: true },
    ].map((v) => ({ ...v, keyboardSkinId: 'starry_rgb', size: 240 }));
    await renderAll(variants);
    const paw = (name, side) => box(name, `.classic-paw-${side} ellipse`);
    const rest = { L: await paw('rest', 'left'), R: await paw('rest', 'right') };
    const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.6, `${what}: ${a.toFixed(2)} vs ${b.toFixed(2)}`);
    near((await paw('left', 'left')).y, rest.L.y + 7, 'left paw drops 7');
    near((await paw('left', 'right')).y, rest.R.y, 'right paw stays');
    near((await paw('right', 'right')).y, rest.R.y + 7, 'right paw drops 7');
    const onMouse = await paw('mouse', 'right');
    near(onMouse.x, rest.R.x + 42, 'right paw moves onto the mouse');
    near(onMouse.y, rest.R.y + 8, 'right paw moves onto the mouse');
    near((await paw('left-mouse', 'left')).y, rest.L.y + 7, 'left paw drops with a mouse tap');
    near((await paw('left-mouse', 'right')).x, rest.R.x + 42, 'and the right paw rests on the mouse');
    near((await paw('right-mouse', 'right')).x, rest.R.x, 'right tap wins over the mouse');
    near((await paw('right-mouse', 'right')).y, rest.R.y + 7, 'right tap wins over the mouse');
    const ear = (name, side) => page.evaluate(({ name, side }) => getComputedStyle(document.querySelector(`[data-name="${name}"] .classic-ear-${side}`)).transform, { name, side });
    const still = /^(none|matrix\(1, 0, 0, 1, 0, 0\))$/;
    assert.match(await ear('rest', 'left'), still);
    assert.match(await ear('left-mouse', 'left'), /^matrix\(0\.99/);
    assert.match(await ear('mouse', 'right'), /^matrix\(0\.99/);
    assert.match(await ear('left', 'right'), still);
    assert.equal((await fills('right', '[data-lit]')).length, 6);
    assert.equal((await fills('mouse', '[data-lit]')).length, 0);
    assert.deepEqual(await fills('mouse', '.classic-mouse > rect:first-child'), ['rgb(255, 155, 179)']);
    await shotAll('tap', variants);
    assert.deepEqual(page.errors, []);
  });
});

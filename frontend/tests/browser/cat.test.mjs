// Screenshot tests of the cat renderer on its preview page (dist/preview/cat.html).
// The page clock is frozen and stepped, so every pose is reached the same way on
// a fast or a loaded machine. Screenshots go to test-artifacts/cat/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, openBrowser } from './harness.mjs';

const HELPERS = join(import.meta.dirname, 'pageHelpers.js');
const W = 356;
const H = 228;
const ASPECT = W / H;

const COATS = [
  ['tuxedo', '#e2b93b'], ['orange', '#5c8a3a'], ['tabby', '#8fae4a'], ['calico', '#c79a2e'], ['siamese', '#8fbde8'],
  ['black', '#eab03c'], ['white', '#5aa9c9'], ['blue', '#e0a63a'], ['gray-white', '#e0a63a'], ['orange-white', '#5c9a3a'],
  ['tortie', '#e2a83a'], ['cream', '#c4722a'], ['silver', '#4aa868'],
];

/** Board size in key units and the base centre for the right-handed desk. */
const BOARDS = { 65: [15, 5], 104: [22.7, 6.25], 98: [19.6, 6.25] };
function board(layout, leftHanded = false) {
  const [units, rows] = BOARDS[layout];
  const dir = leftHanded ? -1 : 1;
  const bx = dir * (0.2825 + (7.5 - units / 2) * 0.18);
  const bz = 0.92 + (rows / 2) * 0.18;
  const mx = dir * (0.2825 + (7.5 - units / 2) * 0.18 - (units * 0.18) / 2 - 0.445);
  return { units, rows, bx, bz, mx, halfW: (units * 0.18 + 0.2) / 2, halfD: (rows * 0.18 + 0.2) / 2 };
}

function hex(c) {
  const n = parseInt(c.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function assertColour(actual, expected, tolerance, what) {
  const e = hex(expected);
  const d = Math.max(...e.map((v, i) => Math.abs(v - actual[i])));
  assert.ok(d <= tolerance && actual[3] > 240, `${what}: got rgba(${actual.join(',')}), expected ${expected}`);
}

function assertRegion(actual, expected, tolerance, what) {
  for (const k of ['x', 'y', 'width', 'height']) {
    assert.ok(Math.abs(actual[k] - expected[k]) <= tolerance, `${what}.${k}: ${actual[k].toFixed(4)} vs ${expected[k].toFixed(4)}`);
  }
}

let browser;
let opened;
let origin;

before(async () => {
  ({ browser, origin } = opened = await openBrowser({ width: 420, height: 300 }));
});

after(() => opened?.close());

async function openCat(query = '') {
  const page = await browser.context.newPage();
  await page.addInitScript({ path: HELPERS });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${origin}/preview/cat.html?quality=full&${query}`);
  await page.waitForFunction(() => window.cat !== undefined, null, { timeout: 90_000, polling: 100 });
  assert.equal(await page.evaluate(() => window.cat !== null), true, 'createCat returned a handle');
  await page.evaluate(async () => {
    window.__t.hook(window.cat);
    await window.__t.advance(100);
  });
  page.errors = errors;
  return page;
}

async function shot(page, name) {
  await page.locator('#host').screenshot({ path: artifactPath(`cat/${name}.png`), omitBackground: true, animations: 'disabled' });
}

/** Checks common to every picture: where the hit regions are, and a clear canvas outside them. */
async function checkFrame(page, { layout = '65', leftHanded = false, what }) {
  const r = await page.evaluate(
    ({ layout, leftHanded }) => {
      const regions = window.cat.hitRegions();
      const img = window.cat.captureFrame(1);
      const t = window.__t;
      const byName = Object.fromEntries(regions.map((g) => [g.name, g]));
      const centre = (g) => t.pixel(img, g.x + g.width / 2, g.y + g.height / 2);
      return {
        regions: byName,
        stray: t.strayPixels(img, regions, window.catHost),
        headPixel: centre(byName.head),
        bodyPixel: centre(byName.body),
        corners: [t.pixel(img, 0, 0), t.pixel(img, 1, 0), t.pixel(img, 0, 1), t.pixel(img, 1, 1)],
        size: [img.width, img.height],
      };
    },
    { layout, leftHanded },
  );
  const g = r.regions;
  assert.deepEqual(Object.keys(g), ['head', 'body', 'tail', 'keyboard', 'mouse'], `${what}: five regions`);
  // The cat sits at the origin, in the middle of the picture; its head above its body.
  const headCx = g.head.x + g.head.width / 2;
  assert.ok(Math.abs(headCx - 0.5) < 0.06, `${what}: head centred (${headCx.toFixed(3)})`);
  assert.ok(g.head.y < g.body.y, `${what}: head above body`);
  assert.ok(g.tail.x + g.tail.width / 2 > 0.5, `${what}: tail on the screen-right`);
  assert.ok(g.keyboard.y + g.keyboard.height > g.body.y + g.body.height - 0.02, `${what}: keyboard in front of the cat`);
  assert.equal(r.headPixel[3], 255, `${what}: head region is drawn`);
  assert.equal(r.bodyPixel[3], 255, `${what}: body region is drawn`);
  // Desk set where the board and mouse are specified to stand.
  const b = board(layout, leftHanded);
  const kb = await page.evaluate(
    ({ b }) => window.__t.region([b.bx - b.halfW, -0.001, b.bz - b.halfD], [b.bx + b.halfW, 0.19, b.bz + b.halfD], 356 / 228),
    { b },
  );
  assertRegion(g.keyboard, kb, 0.008, `${what}: keyboard region`);
  const mouse = await page.evaluate(
    ({ b }) => window.__t.region([b.mx - 0.231, 0.1 - 0.141, 1.08 - 0.381], [b.mx + 0.231, 0.1 + 0.141, 1.08 + 0.381], 356 / 228),
    { b },
  );
  assertRegion(g.mouse, mouse, 0.012, `${what}: mouse region`);
  // Transparent outside the figure and the desk set.
  assert.equal(r.stray.stray, 0, `${what}: ${r.stray.stray} drawn pixels outside the hit regions`);
  assert.ok(r.stray.opaque > r.stray.total * 0.08, `${what}: something is drawn`);
  for (const c of r.corners) assert.equal(c[3], 0, `${what}: corner is transparent`);
  return r;
}

/**
 * The outline around the figure as the frame shows it: going down the middle
 * of the head from above, the first clearly drawn pixel, the cat's own a few
 * pixels further in, and the one just before the first (still clear).
 */
function haloAboveHead(page) {
  return page.evaluate(() => {
    const img = window.cat.captureFrame(1);
    const g = window.cat.hitRegions().find((r) => r.name === 'head');
    const x = Math.round((g.x + g.width / 2) * img.width);
    const at = (y) => Array.from(img.data.slice((y * img.width + x) * 4, (y * img.width + x) * 4 + 4));
    for (let y = Math.max(1, Math.round(g.y * img.height) - 6); y < img.height - 4; y++) {
      if (at(y)[3] >= 128) return { edge: at(y), outside: at(y - 2), inside: at(y + 4) };
    }
    return null;
  });
}

/** A light outline on dark fur, a darker grey one on pale fur, one to two pixels wide. */
function assertHalo(found, pale, what) {
  assert.ok(found, `${what}: the head is drawn`);
  const colour = pale ? '#b5b1a2' : '#f1eee2';
  const e = hex(colour);
  const d = Math.max(...e.map((v, i) => Math.abs(v - found.edge[i])));
  assert.ok(d <= 40, `${what}: outline rgba(${found.edge.join(',')}), expected about ${colour}`);
  const inside = Math.max(...e.map((v, i) => Math.abs(v - found.inside[i])));
  assert.ok(inside > 12 || found.inside[3] < 255, `${what}: the fur inside differs from the outline: rgba(${found.inside.join(',')})`);
  assert.equal(found.outside[3], 0, `${what}: clear just outside the outline`);
}

/** The right part of the space bar, clear of both paws, in host fractions. */
function spaceBarSpot(page) {
  const b = board('65');
  return page.evaluate(({ b }) => window.__t.project(b.bx + 0.45, 0.145, 1.01, 356 / 228), { b });
}

/** The pixel near `spot` closest to `hex`. */
function keyPixel(page, spot, hex) {
  return page.evaluate(({ s, hex }) => window.__t.nearest(window.cat.captureFrame(1), s.x, s.y, hex, 3), { s: spot, hex });
}

describe('cat renderer preview', () => {
  it('draws every coat with its halo and its eye colour', async () => {
    const page = await openCat('idle=0');
    const coats = await page.evaluate(() => window.cat.coats);
    assert.deepEqual(coats, COATS.map(([id]) => id));
    for (const [i, [id, eye]] of COATS.entries()) {
      await page.evaluate(async (id) => {
        window.cat.setOptions({ coat: id });
        await window.__t.advance(100);
      }, id);
      const r = await checkFrame(page, { what: id });
      const pale = ['white', 'calico', 'siamese', 'cream', 'silver'].includes(id);
      assertHalo(await haloAboveHead(page), pale, id);
      // The screen-left iris beside its pupil: head-local (−0.333 − 0.15, 0.31) on the head surface,
      // the head at (0, 2.274, 0.18) scaled (0.8084, 0.8686, 0.86).
      const eyeAt = await page.evaluate(() => window.__t.project(-0.483 * 0.8084, 2.274 + 0.31 * 0.8686, 0.18 + 0.477 * 0.86, 356 / 228));
      const px = await page.evaluate(({ p, eye }) => window.__t.nearest(window.cat.captureFrame(1), p.x, p.y, eye, 2), { p: eyeAt, eye });
      assertColour(px, eye, 40, `${id} iris`);
      assert.ok(r.headPixel[3] === 255);
      await shot(page, `coat-${String(i).padStart(2, '0')}-${id}`);
    }
    // An unknown id falls back to the first coat; the `coat` switch picks by number.
    await page.evaluate(async () => {
      window.cat.setOptions({ coat: 'zebra' });
      await window.__t.advance(100);
    });
    assertHalo(await haloAboveHead(page), false, 'zebra');
    assert.deepEqual(page.errors, []);
    await page.close();

    const switched = await openCat('coat=6&idle=0');
    assertHalo(await haloAboveHead(switched), true, 'coat=6');
    await shot(switched, 'switch-coat-6');
    await switched.close();
  });

  for (const layout of ['65', '104', '98']) {
    it(`places the ${layout} keyboard and its mouse`, async () => {
      const page = await openCat(`layout=${layout}&idle=0&coat=1`);
      await checkFrame(page, { layout, what: `layout ${layout}` });
      await shot(page, `layout-${layout}`);
      await page.close();
    });
  }

  it('mirrors the desk set for a left-handed mouse', async () => {
    const page = await openCat('leftMouse=1&idle=0&coat=2');
    const r = await checkFrame(page, { leftHanded: true, what: 'left-handed' });
    assert.ok(r.regions.mouse.x > 0.5, 'mouse on the screen-right');
    // The mouse paw is R now: mouse activity sends paw R to the mouse.
    await page.evaluate(async () => {
      window.cat.setMouseActive();
      await window.__t.advance(600);
    });
    await shot(page, 'left-handed-mousing');
    const body = await page.evaluate(() => window.cat.hitRegions().find((g) => g.name === 'body'));
    assert.ok(body.x + body.width > r.regions.body.x + r.regions.body.width + 0.01, 'the screen-right paw reaches for the mouse');
    assert.equal(await page.evaluate(() => window.cat.state()), 'mouse');
    await page.close();
  });

  it('strikes a key: paw in flight, then the key lit with its label', async () => {
    const page = await openCat('idle=0&coat=0&w=712&h=456');
    const spot = await spaceBarSpot(page);
    const before = await keyPixel(page, spot, '#fbfbf3');
    assertColour(before, '#fbfbf3', 12, 'space bar before the strike');
    const bodyBefore = await page.evaluate(() => window.cat.hitRegions().find((g) => g.name === 'body'));

    await page.evaluate(async () => {
      window.cat.setOptions({ showKeyLabels: true });
      window.cat.setInput(['Space'], []);
      await window.__t.advance(40, 40);
    });
    await shot(page, 'strike-in-flight');
    const inFlight = await page.evaluate((s) => ({
      body: window.cat.hitRegions().find((g) => g.name === 'body'),
      lit: window.__t.nearest(window.cat.captureFrame(1), s.x, s.y, '#e2b93b', 3),
      chips: window.catHost.querySelectorAll('.chip').length,
      state: window.cat.state(),
    }), spot);
    assert.ok(inFlight.body.y < bodyBefore.y - 0.01 || inFlight.body.height > bodyBefore.height, 'a paw is lifted');
    assert.ok(Math.abs(inFlight.lit[2] - 0x3b) > 100, `the key is not lit before the paw lands: ${inFlight.lit}`);
    assert.equal(inFlight.chips, 0, 'no label before landing');
    assert.equal(inFlight.state, 'typing');

    await page.evaluate(async () => { await window.__t.advance(40, 40); });
    await shot(page, 'strike-landed-key-lit');
    const landed = await page.evaluate((s) => ({
      px: window.__t.nearest(window.cat.captureFrame(1), s.x, s.y, '#e2b93b', 3),
      chips: [...window.catHost.querySelectorAll('.chip')].map((c) => c.textContent),
    }), spot);
    assertColour(landed.px, '#e2b93b', 14, 'struck key glows in the eye colour');
    assert.deepEqual(landed.chips, ['space']);
    await checkFrame(page, { what: 'landed' });

    // Released: the key fades over 200 ms, the label 160 ms later over 240 ms.
    await page.evaluate(async () => {
      window.cat.setInput([], []);
      await window.__t.advance(250);
    });
    assertColour(await keyPixel(page, spot, '#fbfbf3'), '#fbfbf3', 12, 'released key fades');
    assert.ok(Math.abs((await keyPixel(page, spot, '#e2b93b'))[2] - 0x3b) > 100, 'no lit pixel left');
    await page.evaluate(() => new Promise((ok) => setTimeout(ok, 250)));
    await page.evaluate(async () => { await window.__t.advance(300); });
    assert.equal(await page.evaluate(() => window.catHost.querySelectorAll('.chip').length), 0, 'label gone');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('lets go of a held key after 1.4 s and strikes a key the board lacks without lighting anything', async () => {
    const page = await openCat('idle=0&coat=0&w=712&h=456');
    const spot = await spaceBarSpot(page);
    await page.evaluate(async () => {
      window.cat.setInput(['Space'], []);
      await window.__t.advance(1000);
    });
    assertColour(await keyPixel(page, spot, '#e2b93b'), '#e2b93b', 14, 'held key stays lit');
    // The 200 ms check runs on the real timer; give it time after the clock passes 1400 ms.
    await page.evaluate(async () => {
      await window.__t.advance(500);
      await new Promise((ok) => setTimeout(ok, 450));
      await window.__t.advance(300);
    });
    assert.ok(Math.abs((await keyPixel(page, spot, '#e2b93b'))[2] - 0x3b) > 100, 'let go after HOLD_MAX: no longer lit');

    await page.evaluate(async () => {
      window.cat.setInput([], []);
      window.cat.setOptions({ showKeyLabels: true });
      window.cat.setInput(['F5'], []);
      await window.__t.advance(100);
    });
    const chips = await page.evaluate(() => window.catHost.querySelectorAll('.chip').length);
    assert.equal(chips, 0, 'no label for a key the board lacks');
    await shot(page, 'strike-missing-key');
    await page.close();
  });

  it('falls asleep with its marker and wakes on input', async () => {
    const page = await openCat('sleep=1&coat=3');
    await page.evaluate(async () => { await window.__t.advance(2600); });
    assert.equal(await page.evaluate(() => window.cat.state()), 'sleeping');
    const marker = await page.evaluate(() => {
      const z = window.catHost.querySelector('.zzz');
      const hr = window.catHost.getBoundingClientRect();
      const r = z.getBoundingClientRect();
      return { display: getComputedStyle(z).display, spans: z.children.length, x: (r.left + r.width / 2 - hr.left) / hr.width, y: (r.top + r.height / 2 - hr.top) / hr.height, fontSize: parseFloat(z.style.fontSize) };
    });
    assert.notEqual(marker.display, 'none');
    assert.equal(marker.spans, 3);
    assert.ok(Math.abs(marker.fontSize - 0.063 * W) < 0.01, 'marker font size follows the host width');
    const r = await checkFrame(page, { what: 'asleep' });
    assert.ok(marker.x > r.regions.head.x + r.regions.head.width / 2, 'marker to the right of the head');
    assert.ok(marker.y < r.regions.head.y + r.regions.head.height / 2, 'marker above the head centre');
    await shot(page, 'asleep');
    const sleepingTail = r.regions.tail;
    assert.ok(sleepingTail.y + sleepingTail.height > 0.7, 'tail lies curled on the desk');

    await page.evaluate(async () => {
      window.cat.mouseMoved();
      await window.__t.advance(100);
    });
    assert.equal(await page.evaluate(() => window.cat.state()), 'mouse');
    assert.equal(await page.evaluate(() => getComputedStyle(window.catHost.querySelector('.zzz')).display), 'none');
    await page.evaluate(async () => {
      window.cat.fastForwardToSleep();
      await window.__t.advance(100);
    });
    assert.equal(await page.evaluate(() => window.cat.state()), 'sleeping');
    await page.close();
  });

  for (const [pose, check] of [
    ['loaf', 'lower'], ['curl', 'lower'], ['lick', 'paw'], ['groom', 'paw'], ['stretch', 'none'],
    ['yawn', 'none'], ['lookL', 'none'], ['pounce', 'lower'], ['tail', 'none'],
  ]) {
    it(`shows the idle action "${pose}" on demand`, async () => {
      const page = await openCat('idle=0&coat=1');
      const rest = await page.evaluate(() => window.cat.hitRegions());
      await page.close();
      const posed = await openCat(`pose=${pose}&idle=0&coat=1`);
      await posed.evaluate(async () => { await window.__t.advance(3600, 100); await window.__t.advance(1500); });
      assert.equal(await posed.evaluate(() => window.cat.idleAction()), pose);
      assert.equal(await posed.evaluate(() => window.cat.state()), 'idle');
      const r = await checkFrame(posed, { what: pose });
      const head = r.regions.head;
      const restHead = rest.find((g) => g.name === 'head');
      if (check === 'lower') assert.ok(head.y > restHead.y + 0.01, `${pose}: head lowered`);
      if (check === 'paw') {
        const body = r.regions.body;
        const restBody = rest.find((g) => g.name === 'body');
        assert.ok(body.x + body.width >= restBody.x + restBody.width - 0.005, `${pose}: paw R raised on the right`);
      }
      await shot(posed, `idle-${pose}`);
      await posed.close();
    });
  }

  it('is petted by a press on its head and stays happy 900 ms after', async () => {
    const page = await openCat('idle=0&coat=6');
    const head = await page.evaluate(() => {
      const g = window.cat.hitRegions().find((r) => r.name === 'head');
      const hr = window.catHost.getBoundingClientRect();
      return { x: hr.left + (g.x + g.width / 2) * hr.width, y: hr.top + (g.y + g.height * 0.6) * hr.height, w: g.width * hr.width, top: hr.top + g.y * hr.height };
    });
    assert.equal(await page.evaluate(({ x, y }) => window.cat.headSideAt(x - 20, y), head), 1, 'screen-left half');
    assert.equal(await page.evaluate(({ x, y }) => window.cat.headSideAt(x + 20, y), head), -1, 'screen-right half');
    assert.equal(await page.evaluate(({ x, top }) => window.cat.headSideAt(x, top - 20), head), 0, 'above the head');
    await page.mouse.move(head.x - 15, head.y);
    await page.mouse.down();
    await page.evaluate(async () => { await window.__t.advance(400); });
    assert.equal(await page.evaluate(() => window.cat.state()), 'petting');
    await shot(page, 'petting');
    await checkFrame(page, { what: 'petting' });
    await page.mouse.up();
    await page.evaluate(async () => { await window.__t.advance(850); });
    assert.equal(await page.evaluate(() => window.cat.state()), 'petting', 'still happy right after the release');
    await page.evaluate(async () => { await window.__t.advance(100); });
    assert.notEqual(await page.evaluate(() => window.cat.state()), 'petting');
    await page.close();
  });

  it('is petted by a press where the pointing hand showed, though the head has turned since', async () => {
    const page = await openCat('idle=0&coat=6');
    const headBox = () => page.evaluate(() => {
      const g = window.cat.hitRegions().find((r) => r.name === 'head');
      const hr = window.catHost.getBoundingClientRect();
      return { left: hr.left + g.x * hr.width, right: hr.left + (g.x + g.width) * hr.width, y: hr.top + (g.y + g.height * 0.6) * hr.height };
    });
    const before = await headBox();
    const at = { x: Math.round(before.right - (before.right - before.left) * 0.3), y: Math.round(before.y) };
    await page.mouse.move(at.x, at.y);
    assert.equal(await page.evaluate(({ x, y }) => window.cat.headSideAt(x, y), at), -1, 'the pointer rests on the head');
    // The pointer is reported far to the right (as global input does): the head turns away.
    await page.evaluate(async () => {
      window.cat.setPointerNdc(1, 0.4);
      window.cat.setMouseActive();
      await window.__t.advance(900);
    });
    const after = await headBox();
    assert.ok(after.right < at.x, `the head left the pointer: ${JSON.stringify(before)} -> ${JSON.stringify(after)}, pointer ${at.x}`);
    assert.equal(await page.evaluate(({ x, y }) => window.cat.headSideAt(x, y + 4), at), 0, 'beside the resting place the head is gone');
    await page.mouse.down();
    await page.evaluate(async () => { await window.__t.advance(400); });
    assert.equal(await page.evaluate(() => window.cat.state()), 'petting');
    await page.mouse.up();
    await page.close();
  });

  it('previews from an orbiting camera on a wall, eyes shut, paws raised', async () => {
    const page = await openCat('a=0.5&wall=3&eyes=shut&hover&idle=0&coat=4');
    assert.match(await page.evaluate(() => window.catHost.style.background), /linear-gradient/);
    await page.evaluate(async () => { await window.__t.advance(300); });
    await shot(page, 'orbit-wall-shut-hover');
    await page.close();
  });

  it('applies behaviour options: sleep delay, hidden mouse, follow keys, layout switch', async () => {
    const page = await openCat('idle=0&coat=0&w=712&h=456');
    const state = () => page.evaluate(() => window.cat.state());
    const advance = (ms, step) => page.evaluate(({ ms, step }) => window.__t.advance(ms, step), { ms, step });
    // No sleepMinutes at creation: 5 minutes.
    await advance(4.9 * 60_000, 30_000);
    assert.equal(await state(), 'idle');
    await advance(0.2 * 60_000, 6_000);
    assert.equal(await state(), 'sleeping');
    // 0 from setOptions: never; 500: clamped to 120 minutes.
    await page.evaluate(() => { window.cat.mouseMoved(); window.cat.setOptions({ sleepMinutes: 0 }); });
    await advance(180 * 60_000, 600_000);
    assert.equal(await state(), 'idle');
    await page.evaluate(() => { window.cat.setOptions({ sleepMinutes: 500 }); window.cat.clear(); });
    await advance(119 * 60_000, 600_000);
    assert.equal(await state(), 'idle');
    await advance(2 * 60_000, 30_000);
    assert.equal(await state(), 'sleeping');

    // A hidden mouse is never worked.
    await page.evaluate(() => { window.cat.setOptions({ showMouse: false }); window.cat.mouseMoved(); });
    await advance(100);
    assert.equal(await state(), 'idle');
    assert.equal((await page.evaluate(() => window.cat.hitRegions())).length, 5, 'five regions even with the mouse hidden');
    await page.evaluate(() => window.cat.setOptions({ showMouse: true }));

    // Turning followKeys off releases held keys and ignores new ones.
    const spot = await spaceBarSpot(page);
    await page.evaluate(() => window.cat.setInput(['Space'], []));
    await advance(200);
    assertColour(await keyPixel(page, spot, '#e2b93b'), '#e2b93b', 14, 'held space lit');
    await page.evaluate(() => window.cat.setOptions({ followKeys: false }));
    await advance(300);
    assert.ok(Math.abs((await keyPixel(page, spot, '#e2b93b'))[2] - 0x3b) > 100, 'released when followKeys goes off');
    await advance(3100, 100);
    await page.evaluate(() => window.cat.setInput(['KeyJ'], []));
    await advance(100);
    assert.equal(await state(), 'idle', 'keys ignored while not following');
    await page.evaluate(() => { window.cat.setInput([], []); window.cat.setOptions({ followKeys: true }); });

    // Switching layout releases held keys and moves the mouse to the new board's end.
    await page.evaluate(() => window.cat.setInput(['KeyJ'], []));
    await advance(200);
    await page.evaluate(() => window.cat.setLayout('98'));
    await advance(100);
    await checkFrame(page, { layout: '98', what: 'switched to 98' });
    await page.evaluate(() => window.cat.setLayout('qwerty'));
    await advance(100);
    await checkFrame(page, { layout: '65', what: 'unknown layout id' });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('under reduced motion: no breathing, no idle actions, but strikes still work', async () => {
    const page = await browser.context.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.addInitScript({ path: HELPERS });
    await page.goto(`${origin}/preview/cat.html?quality=full&coat=2`);
    await page.waitForFunction(() => window.cat !== undefined, null, { timeout: 90_000, polling: 100 });
    const r = await page.evaluate(async () => {
      const t = window.__t;
      t.hook(window.cat);
      const actions = new Set();
      const bodies = new Set();
      for (let i = 0; i < 40; i++) {
        await t.advance(500, 100);
        actions.add(window.cat.idleAction());
        const body = window.cat.hitRegions().find((g) => g.name === 'body');
        bodies.add(body.height.toFixed(5));
      }
      window.cat.setInput(['KeyJ'], []);
      await t.advance(100);
      return { actions: [...actions], bodies: bodies.size, state: window.cat.state() };
    });
    assert.deepEqual(r.actions, [''], 'no idle action in 20 s');
    assert.equal(r.bodies, 1, 'the body does not breathe');
    assert.equal(r.state, 'typing');
    await page.close();
  });

  it('reports a renderer that cannot start, and a lost context', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/preview/classic.html`);
    const failed = await page.evaluate(async () => {
      await new Promise((ok, fail) => {
        const s = document.createElement('script');
        s.src = '/vendor/three.min.js';
        s.onload = () => {
          const t = document.createElement('script');
          t.src = '/vendor/tessel.js';
          t.onload = ok;
          t.onerror = fail;
          document.head.appendChild(t);
        };
        s.onerror = fail;
        document.head.appendChild(s);
      });
      const host = document.createElement('div');
      host.style.cssText = 'position:relative;width:356px;height:228px';
      document.body.appendChild(host);
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return /webgl/.test(type) ? null : real.call(this, type, ...rest);
      };
      const errors = [];
      const cat = window.createCat(host, { onError: (m) => errors.push(m) });
      HTMLCanvasElement.prototype.getContext = real;
      const lost = [];
      const cat2 = window.createCat(host, { onError: (m) => lost.push(m) });
      const gl = host.querySelector('canvas').getContext('webgl2') || host.querySelector('canvas').getContext('webgl');
      gl.getExtension('WEBGL_lose_context').loseContext();
      await new Promise((ok) => setTimeout(ok, 200));
      cat2.destroy();
      return { cat, errors, lost, children: host.children.length };
    });
    assert.equal(failed.cat, null, 'no handle without WebGL');
    assert.equal(failed.errors.length, 1);
    assert.ok(failed.errors[0].length > 0, 'the error text is passed on');
    assert.deepEqual(failed.lost, ['WebGL context lost']);
    assert.equal(failed.children, 0, 'nothing left in the host');
    await page.close();
  });

  it('destroy leaves nothing behind; the page keeps one context for its next cat', async () => {
    const page = await browser.context.newPage();
    await page.addInitScript({ path: HELPERS });
    await page.goto(`${origin}/preview/cat.html?quality=full&idle=0`);
    await page.waitForFunction(() => window.cat !== undefined, null, { timeout: 90_000, polling: 100 });
    const result = await page.evaluate(async () => {
      const t = window.__t;
      const firstCanvas = document.querySelector('canvas');
      window.cat.destroy();
      const newHost = () => {
        const host = document.createElement('div');
        host.style.cssText = 'position:relative;width:356px;height:228px';
        document.body.appendChild(host);
        return host;
      };
      const host = newHost();
      const baseline = t.liveCounts();
      const cat = window.createCat(host, { sleepMinutes: 1 });
      t.hook(cat);
      cat.setOptions({ showKeyLabels: true });
      cat.setInput(['KeyA'], []);
      cat.tap('Left');
      await t.advance(120);
      cat.setInput([], []);
      const canvas = host.querySelector('canvas');
      const gl = canvas.getContext('webgl2');
      // The kept context draws the whole cat again.
      const img = cat.captureFrame(1);
      const head = cat.hitRegions().find((g) => g.name === 'head');
      const headPixel = t.pixel(img, head.x + head.width / 2, head.y + head.height / 2);
      const { stray, opaque, total } = t.strayPixels(img, cat.hitRegions(), host);
      const framesBefore = t.frames;
      cat.destroy();
      await new Promise((ok) => setTimeout(ok, 400));
      t.clock.frozen += 1000;
      await new Promise((ok) => setTimeout(ok, 300));
      const kept = { lost: gl.isContextLost(), size: [canvas.width, canvas.height] };

      // Two cats at once: the second makes its own context; of the two, one is kept and one let go.
      const a = window.createCat(newHost(), { sleepMinutes: 1 });
      const b = window.createCat(newHost(), { sleepMinutes: 1 });
      const glOf = (c) => c.getContext('webgl2');
      const canvases = [...document.querySelectorAll('canvas')];
      a.destroy();
      b.destroy();
      const pairLost = canvases.map((c) => glOf(c).isContextLost()).sort();
      // A cat that needs a preserved drawing buffer cannot use the kept canvas: it is let go.
      window.createCat(newHost(), { sleepMinutes: 1, win7Capture: true }).destroy();
      return {
        reused: canvas === firstCanvas,
        headAlpha: headPixel[3],
        stray,
        opaqueShare: opaque / total,
        children: host.children.length,
        kept,
        baseline,
        live: t.liveCounts(),
        frames: t.frames - framesBefore,
        afterDestroy: [cat.state(), cat.hitRegions().length, cat.captureFrame(1)],
        pair: { reused: canvases.includes(canvas), lost: pairLost },
        otherBufferLost: canvases.map((c) => glOf(c).isContextLost()),
      };
    });
    assert.equal(result.reused, true, 'the next cat draws into the destroyed cat\'s canvas');
    assert.ok(result.headAlpha > 200, `the head is drawn (alpha ${result.headAlpha})`);
    assert.equal(result.stray, 0, 'nothing drawn outside the hit regions');
    assert.ok(result.opaqueShare > 0.08, `the cat and desk cover the canvas (${result.opaqueShare})`);
    assert.equal(result.children, 0, 'canvas, marker and labels removed');
    assert.deepEqual(result.kept, { lost: false, size: [1, 1] }, 'the kept context shrinks its drawing buffer');
    assert.deepEqual(result.pair, { reused: true, lost: [false, true] }, 'one context kept, the other released');
    assert.deepEqual(result.otherBufferLost, [true, true], 'the kept context is released when it cannot serve');
    assert.deepEqual(result.live, result.baseline, 'no timers, frames or window listeners left');
    assert.equal(result.frames, 0, 'no frame after destroy');
    assert.deepEqual(result.afterDestroy.slice(1), [0, null]);
    await page.close();
  });
});

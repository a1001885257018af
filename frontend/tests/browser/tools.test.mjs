// The tools tab against the real back end (kittora-headless): the pomodoro's
// HUD updates and its reminder come back from the back end as pet events, a
// timed to-do reminds at its minute, the cards work from mouse and keyboard,
// and screenshots of the tab in both themes (test-artifacts/dashboard/).
// The page's clock is Playwright's: the tests step it instead of waiting minutes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openBrowser } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
});

after(() => opened?.close());

/**
 * The dashboard on the tools tab with a fresh back end. With `time` the page's
 * clock starts there and, once the tab is shown, stands still at `pauseAt`
 * (the test then moves it).
 */
async function openTools({ theme, time, pauseAt, viewport } = {}) {
  const headless = startHeadless();
  if (theme) {
    const settings = await headless.request('get_settings');
    await headless.request('update_settings', { settings: { ...settings, theme } });
  }
  const page = await browser.context.newPage();
  // The overview's software-rendered 3D preview comes first and is slow on a loaded machine.
  page.setDefaultTimeout(90_000);
  if (viewport) await page.setViewportSize(viewport);
  if (time) await page.clock.install({ time });
  // The browser profile is shared by the tests: each page starts from the default
  // bundle (once: a reload keeps what the page stored).
  await page.addInitScript(() => {
    if (sessionStorage.getItem('kittora-test-cleared')) return;
    localStorage.clear();
    sessionStorage.setItem('kittora-test-cleared', '1');
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByRole('tab', { name: '实用工具' }).click();
  await page.getByTestId('tools').waitFor();
  if (pauseAt) await page.clock.pauseAt(pauseAt);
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

/** Resolves with the first back-end event named `event` whose payload passes `test`, from now on or already seen since `since`. */
function nextEvent(bridge, event, test, since = 0, timeout = 15_000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      const hit = bridge.events.find((e) => e.event === event && e.at >= since && test(e.payload));
      if (hit) return resolve(hit.payload);
      if (Date.now() - started > timeout) return reject(new Error(`no ${event} event matching within ${timeout} ms`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

/** A screenshot of the whole tab: the window grows to the content's height for the shot. */
async function shotWhole(page, name) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.querySelector('.dash-header').offsetHeight + document.querySelector('.dash-content').scrollHeight + 40);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: artifactPath(`dashboard/${name}`) });
  await page.setViewportSize(size);
}

/** Marks the first to-do done and checks the counter. */
async function todosDone(page) {
  await page.getByTestId('tool-todos').getByRole('button', { name: '标记完成' }).first().click();
  assert.equal(await page.getByTestId('todo-count').innerText(), '1/1');
}

const storedBundle = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('nimbi_tools_bundle_v1')));

describe('tools tab against kittora-headless', { skip: headlessMissing }, () => {
  it('the pomodoro sends its HUD every second on any tab and, at zero, the reminder; then the break waits', async () => {
    const d = await openTools({ time: new Date('2026-05-04T09:50:00'), pauseAt: new Date('2026-05-04T10:00:00') });
    const { page, bridge } = d;
    try {
      assert.equal(await page.getByTestId('pomo-time').innerText(), '25:00');
      const startedAt = Date.now();
      await page.getByTestId('pomo-start').click();
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => p.active && p.mode === 'focus' && p.remainingSeconds === 1500, startedAt);
      assert.equal(await page.getByTestId('pomo-caption').innerText(), '专注进行中');

      // It keeps counting while another tab is shown.
      await page.getByRole('tab', { name: '今日总览' }).click();
      await page.getByTestId('overview').waitFor();
      await page.clock.runFor(3000);
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => p.active && p.remainingSeconds === 1497, startedAt);
      const active = bridge.events.filter((e) => e.event === 'pet-pomodoro-hud' && e.at >= startedAt && e.payload.active).map((e) => e.payload.remainingSeconds);
      assert.deepEqual(active, [1500, 1499, 1498, 1497]);
      await page.getByRole('tab', { name: '实用工具' }).click();
      assert.equal(await page.getByTestId('pomo-time').innerText(), '24:57');

      // Paused, it offers to go on; going on keeps the time left.
      await page.getByTestId('pomo-start').click();
      await page.getByTestId('pomo-start').filter({ hasText: '继续专注' }).waitFor();
      assert.equal(await page.getByTestId('pomo-caption').innerText(), '已暂停，点击继续');
      await page.getByTestId('pomo-start').click();
      await page.getByTestId('pomo-start').filter({ hasText: '暂停倒计时' }).waitFor();

      // Ten minutes pass with the page's timers held back (a hidden window): one late tick shows the time left.
      const tenAt = Date.now();
      await page.clock.fastForward('10:00');
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => p.active && p.remainingSeconds === 897, tenAt);
      await page.getByTestId('pomo-time').filter({ hasText: '14:57' }).waitFor();
      await page.screenshot({ path: artifactPath('dashboard/tools-pomodoro-running.png') });

      // The rest passes the same way: one late tick ends the phase.
      const jumpedAt = Date.now();
      await page.clock.fastForward('15:00');
      const reminder = await nextEvent(bridge, 'pet-reminder', (p) => p.kind === 'pomodoro', jumpedAt);
      assert.deepEqual({ kind: reminder.kind, title: reminder.title, content: reminder.content }, { kind: 'pomodoro', title: '番茄专注完成 🍅', content: '太棒了！刚完成 25 分钟专注，起来喝口水放松一下吧~' });
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => !p.active && p.mode === 'break' && p.remainingSeconds === 300, jumpedAt);
      const huds = bridge.events.filter((e) => e.event === 'pet-pomodoro-hud' && e.at >= jumpedAt).map((e) => e.payload);
      assert.deepEqual(huds, [
        { active: false, mode: 'focus', remainingSeconds: 0 },
        { active: false, mode: 'break', remainingSeconds: 300 },
      ]);
      await page.getByTestId('pomo-time').filter({ hasText: '05:00' }).waitFor();
      assert.equal(await page.getByTestId('pomo-caption').innerText(), '点击开始');

      // The break waits for the user; a preset while running stops it and shows its minutes.
      const waitedAt = Date.now();
      await page.clock.runFor(5000);
      assert.equal(bridge.count('broadcast_pomodoro_hud', waitedAt), 0);
      await page.getByTestId('pomo-start').click();
      await page.getByRole('button', { name: '45 分钟' }).click();
      await page.getByTestId('pomo-time').filter({ hasText: '45:00' }).waitFor();
      assert.equal((await storedBundle(page)).pomodoroFocusMin, 45);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('a reloaded control centre tells the pet its timer is idle, so the capsule does not freeze on the old phase', async () => {
    const d = await openTools();
    const { page, bridge } = d;
    try {
      const startedAt = Date.now();
      await page.getByTestId('pomo-start').click();
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => p.active && p.mode === 'focus', startedAt);
      // A backup restore reloads the page the same way.
      const reloadedAt = Date.now();
      await page.reload();
      await page.getByTestId('overview').waitFor();
      const hud = await nextEvent(bridge, 'pet-pomodoro-hud', (p) => !p.active, reloadedAt);
      assert.deepEqual(hud, { active: false, mode: 'focus', remainingSeconds: 1500 });
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('own minutes, auto-start and the day\'s count; a pause and the count survive a reload', async () => {
    const d = await openTools({ time: new Date('2026-05-06T09:00:00'), pauseAt: new Date('2026-05-06T09:00:05') });
    const { page, bridge } = d;
    try {
      const card = page.getByTestId('tool-pomodoro');
      await card.getByLabel('专注分钟').fill('1');
      await card.getByLabel('专注分钟').press('Enter');
      await card.getByLabel('小憩分钟').fill('2');
      await card.getByLabel('小憩分钟').press('Enter');
      await card.getByLabel('几轮专注后长休').selectOption('2');
      await card.getByLabel('自动开始下一阶段').check();
      assert.equal(await page.getByTestId('pomo-time').innerText(), '01:00');
      const stored = await storedBundle(page);
      assert.deepEqual([stored.pomodoroFocusMin, stored.pomodoroBreakMin, stored.pomodoroLongBreakEvery, stored.pomodoroAutoStart], [1, 2, 2, true]);

      const startedAt = Date.now();
      await page.getByTestId('pomo-start').click();
      await page.clock.runFor(61_000);
      // The focus ended with its reminder and the break started by itself.
      const reminder = await nextEvent(bridge, 'pet-reminder', (p) => p.kind === 'pomodoro', startedAt);
      assert.equal(reminder.content, '太棒了！刚完成 1 分钟专注，起来喝口水放松一下吧~');
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => p.active && p.mode === 'break' && p.remainingSeconds <= 120, startedAt);
      assert.equal(await page.getByTestId('pomo-caption').innerText(), '休息充电中');
      assert.match(await page.getByTestId('pomo-counts').innerText(), /今日完成 1 个 · 本周 1 个/);
      assert.match(await page.getByTestId('pomo-cycle').innerText(), /本轮 1\/2/);

      await page.clock.runFor(30_000);
      await page.getByTestId('pomo-start').click();
      const paused = await page.getByTestId('pomo-time').innerText();
      assert.match(paused, /^01:[23]\d$/);
      const reloadedAt = Date.now();
      await page.reload();
      await page.getByRole('tab', { name: '实用工具' }).click();
      await page.getByTestId('tools').waitFor();
      assert.equal(await page.getByTestId('pomo-time').innerText(), paused);
      assert.equal(await page.getByTestId('pomo-start').innerText(), '继续休息');
      assert.match(await page.getByTestId('pomo-counts').innerText(), /今日完成 1 个 · 本周 1 个/);
      const [m, sec] = paused.split(':').map(Number);
      await nextEvent(bridge, 'pet-pomodoro-hud', (p) => !p.active && p.mode === 'break' && p.remainingSeconds === m * 60 + sec, reloadedAt);
      const day = card.locator('.pomo-day[data-date="2026-05-06"]');
      assert.equal(await day.getAttribute('data-sessions'), '1');
      await shotWhole(page, 'tools-pomodoro-counted.png');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('a timed to-do reminds through the pet at its minute, once, and is marked for the day', async () => {
    const d = await openTools({ time: new Date('2026-05-04T08:50:00'), pauseAt: new Date('2026-05-04T08:59:20') });
    const { page, bridge } = d;
    try {
      const todos = page.getByTestId('tool-todos');
      await todos.getByPlaceholder('添加待办事项...').fill('  交周报  ');
      await todos.getByLabel('提醒时间').fill('09:00');
      await todos.getByRole('button', { name: '添加待办' }).click();
      await page.getByTestId('toast').filter({ hasText: '已添加待办，将在 09:00 通过桌宠提醒 ⏰' }).waitFor();
      assert.equal(await page.getByTestId('todo-count').innerText(), '0/2');
      const [added] = (await storedBundle(page)).todos;
      assert.match(added.id, /^todo_\d+$/);
      assert.deepEqual({ ...added, id: 0 }, { id: 0, text: '交周报', done: false, remindTime: '09:00', createdAt: '08:59' });

      const at = Date.now();
      await page.clock.runFor(45_000);
      const reminder = await nextEvent(bridge, 'pet-reminder', (p) => p.kind === 'todo', at);
      assert.deepEqual({ kind: reminder.kind, title: reminder.title, content: reminder.content }, { kind: 'todo', title: '定时待办提醒 ⏰', content: '交周报' });
      await page.clock.runFor(60_000);
      assert.equal(bridge.calls.filter((c) => c.cmd === 'broadcast_pet_reminder' && c.at >= at).length, 1);
      assert.equal((await storedBundle(page)).todos[0].remindedDate, '2026-05-04');

      await todos.getByRole('button', { name: '标记完成' }).first().click();
      assert.equal(await page.getByTestId('todo-count').innerText(), '1/2');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('the cards work: keyboard calculator, copies, passwords, capitals, counts, notes, countdowns, noise across tabs', async () => {
    const d = await openTools();
    const { page } = d;
    try {
      const calc = page.getByTestId('tool-calculator');
      const display = page.getByTestId('calc-display');
      await calc.focus();
      await page.keyboard.type('1/0');
      assert.equal(await display.innerText(), '1÷0');
      await page.keyboard.press('Enter');
      assert.equal(await display.innerText(), '错误');
      await page.keyboard.type('50%');
      assert.equal(await display.innerText(), '0.5');
      await calc.getByRole('button', { name: '×' }).click();
      await calc.getByRole('button', { name: '3', exact: true }).click();
      await page.keyboard.press('=');
      assert.equal(await display.innerText(), '1.5');
      await display.click();
      await page.getByTestId('toast').filter({ hasText: '已复制结果：1.5' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '1.5');
      await page.keyboard.press('Escape');
      assert.equal(await display.innerText(), '0');

      const pw = page.getByTestId('password');
      assert.match(await pw.innerText(), /^[A-HJ-NP-Za-km-z2-9!@#$%&*]{12}$/);
      await page.getByRole('button', { name: '16位' }).click();
      const sixteen = await pw.innerText();
      assert.match(sixteen, /^[A-HJ-NP-Za-km-z2-9!@#$%&*]{16}$/);
      await page.getByRole('button', { name: '重新生成' }).click();
      assert.notEqual(await pw.innerText(), sixteen);
      // Passwords are never stored: the page keeps only the tools' bundle and the theme's hint.
      const kept = new Set(['nimbi_tools_bundle_v1', 'nimbi_dashboard_theme_hint']);
      assert.deepEqual((await page.evaluate(() => Object.keys(localStorage))).filter((k) => !kept.has(k)), []);

      const caps = page.getByTestId('tool-capitals');
      assert.equal(await page.getByTestId('capitals-result').innerText(), '例：壹万贰仟捌佰元整');
      await caps.getByLabel('金额').fill('¥1,234.5');
      assert.equal(await page.getByTestId('capitals-result').innerText(), '壹仟贰佰叁拾肆元伍角');
      await caps.getByRole('button', { name: '复制' }).click();
      await page.getByTestId('toast').filter({ hasText: '已复制大写金额 📋' }).waitFor();
      await caps.getByRole('button', { name: '字数' }).click();
      await caps.getByLabel('文本').fill('你好 world');
      assert.equal(await page.getByTestId('counts').innerText().then((t) => t.replace(/\s+/g, ' ')), '总字符 8 中文 2 非空 7');

      // A sticky note in the chosen colour, stored as it is typed.
      const notes = page.getByTestId('tool-notes');
      await notes.getByRole('button', { name: 'sky' }).click();
      await notes.getByRole('button', { name: '新便利贴' }).click();
      await page.getByTestId('note').first().getByRole('textbox').fill('快递 SF123');
      const [note] = (await storedBundle(page)).notes;
      assert.equal(note.color, 'sky');
      assert.equal(note.content, '快递 SF123');
      assert.match(note.updatedAt, /^\d{2}:\d{2}$/);

      // A countdown dated today by default shows 🎉.
      const cds = page.getByTestId('tool-countdowns');
      await cds.getByRole('button', { name: '添加' }).click();
      await cds.getByPlaceholder('标题（如：恋爱纪念日 / 生日）').fill('发布日');
      await cds.getByRole('button', { name: '倒数日(倒计)' }).click();
      await cds.getByRole('button', { name: '🎂' }).click();
      await cds.getByRole('button', { name: '保存' }).click();
      await page.getByTestId('toast').filter({ hasText: '已添加「发布日」' }).waitFor();
      const first = page.getByTestId('countdown-row').first();
      assert.equal((await first.innerText()).replace(/\s+/g, ' ').trim().endsWith('就是今天 🎉'), true);
      const stored = (await storedBundle(page)).countdowns[0];
      const today = await page.evaluate(() => {
        const n = new Date();
        return `${n.getFullYear()}-${String(n.getMonth() + 1).padStart(2, '0')}-${String(n.getDate()).padStart(2, '0')}`;
      });
      assert.deepEqual({ ...stored, id: 0 }, { id: 0, title: '发布日', date: today, kind: 'countdown', emoji: '🎂' });

      // White noise keeps playing while another tab is shown; the same kind stops it.
      const rain = page.getByTestId('tool-noise').getByRole('button', { name: /雨声/ });
      await rain.click();
      assert.equal(await rain.getAttribute('aria-pressed'), 'true');
      await page.getByRole('tab', { name: '键鼠热力' }).click();
      await page.getByTestId('analytics').waitFor();
      await page.getByRole('tab', { name: '实用工具' }).click();
      assert.equal(await rain.getAttribute('aria-pressed'), 'true');
      await todosDone(page);
      await shotWhole(page, 'tools-in-use.png');
      await rain.click();
      assert.equal(await rain.getAttribute('aria-pressed'), 'false');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('screenshots of the tab in both themes', async () => {
    for (const theme of ['sunny', 'starry']) {
      for (const [w, h] of [[1160, 790], [960, 680]]) {
        const d = await openTools({ theme, viewport: { width: w, height: h } });
        const { page } = d;
        try {
          await page.getByTestId('tool-countdowns').getByRole('button', { name: '添加' }).click();
          await shotWhole(page, `tools-${theme}-${w}x${h}.png`);
          assert.deepEqual(d.errors, []);
        } finally {
          await d.close();
        }
      }
    }
  });
});

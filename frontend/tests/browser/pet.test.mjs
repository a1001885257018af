// The pet window's page against the real back end (kittora-headless) and a
// loopback ntfy server: live figures in the capsule, notes and reminders in
// their bubbles, replies that reach the server, the chime, and the window size
// requests. Screenshots go to test-artifacts/pet/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, eventually, openBrowser, sleep } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';
import { startMessengerServer } from '../../src/companion/messenger/testing/loopbackServer.mjs';

const PUBLIC_NTFY = 'https://ntfy.sh';
const ROOM = 'MeowPair_42';
const TOPIC = 'nimbi_pet_room_meowpair_42';

let browser;
let opened;
let origin;
let messenger;

before(async () => {
  if (headlessMissing) return;
  messenger = await startMessengerServer();
  ({ browser, origin } = opened = await openBrowser({ width: 390, height: 560 }));
});

after(async () => {
  await opened?.close();
  await messenger?.close();
});

/**
 * A pet page on a fresh back end whose settings take `settings`; the public ntfy
 * host is routed to the loopback server, and chime tones and gain glides are recorded.
 */
async function openPet(settings = {}) {
  // No notes left on the loopback server by an earlier test: its poll would bring them in.
  messenger.reset();
  const headless = startHeadless();
  const current = await headless.request('get_settings');
  await headless.request('update_settings', { settings: { ...current, messengerRoomCode: ROOM, ...settings } });
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(() => {
    // Each test starts without a pending note or history from an earlier one.
    localStorage.clear();
    window.__tones = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      window.__tones.push(this.frequency.value);
      return start.apply(this, args);
    };
    window.__suspends = 0;
    const suspend = AudioContext.prototype.suspend;
    AudioContext.prototype.suspend = function () {
      window.__suspends++;
      return suspend.call(this);
    };
    window.__gainTargets = [];
    const target = AudioParam.prototype.setTargetAtTime;
    AudioParam.prototype.setTargetAtTime = function (value, at, tc) {
      window.__gainTargets.push([value, tc]);
      return target.call(this, value, at, tc);
    };
  });
  await page.route(`${PUBLIC_NTFY}/**`, async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: `${messenger.ntfyBase}${url.pathname}${url.search}` });
    await route.fulfill({ response });
  });
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=pet`);
  await page.locator('.pet-hud').waitFor();
  // Start-up is done once the stored settings have been asked for and answered.
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-theme'));
  return {
    page,
    headless,
    bridge,
    errors,
    resizes: () => bridge.calls.filter((c) => c.cmd === 'resize_pet_window').map((c) => [c.args.width, c.args.height]),
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}

const shot = (page, name) => page.screenshot({ path: artifactPath(`pet/${name}.png`), omitBackground: true });


describe('pet page', { skip: headlessMissing }, () => {
  it('shows injected keys and clicks in the capsule', async () => {
    const pet = await openPet();
    try {
      const { page, headless } = pet;
      for (const vk of [65, 83, 68, 70]) {
        await headless.inject('key_down', { vk });
        await headless.inject('key_up', { vk });
      }
      await headless.inject('mouse_action', { action: 'left_click', delta: 0 });
      await headless.inject('mouse_up', { button: 'left' });
      await eventually(async () => {
        assert.equal(await page.locator('.pet-hud-keys').innerText(), '4');
        assert.equal(await page.locator('.pet-hud-clicks').innerText(), '1');
        assert.ok(Number(await page.locator('.pet-hud-kpm-value').innerText()) > 0, 'kpm is live');
      });
      assert.match(await page.locator('.pet-hud-kpm').getAttribute('class'), /is-live/);
      await shot(page, 'hud-after-typing');
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  });

  it('drives the 3D cat from raw input and purrs while its head is stroked', async () => {
    const pet = await openPet();
    try {
      const { page, headless } = pet;
      // A held key reaches the renderer through cat-raw-input: its label shows over the struck key.
      await headless.inject('key_down', { vk: 75 });
      await page.locator('.pet-cat-box .chip', { hasText: 'K' }).waitFor();
      await headless.inject('key_up', { vk: 75 });

      const box = await page.locator('.pet-cat-box').boundingBox();
      const purrFetched = page.waitForRequest((r) => r.url().endsWith('/audio/purring-cat.mp3'));
      await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.3);
      assert.equal(await page.locator('.pet-cat-box canvas').evaluate((c) => c.style.cursor), 'pointer');
      await page.mouse.down();
      await page.locator('.pet-float-heart', { hasText: '♥' }).waitFor();
      await purrFetched;
      // Petting purrs at 0.42 × 0.85; letting go fades the purr out.
      await eventually(async () => {
        const targets = await page.evaluate(() => window.__gainTargets);
        assert.ok(targets.some(([v, tc]) => Math.abs(v - 0.357) < 1e-9 && tc === 0.18), JSON.stringify(targets));
      });
      await page.mouse.up();
      await eventually(async () => {
        const last = (await page.evaluate(() => window.__gainTargets)).at(-1);
        assert.deepEqual(last, [0, 0.16]);
      });
      // Once faded out, the silent loop stops costing: its context is suspended.
      await eventually(async () => assert.equal(await page.evaluate(() => window.__suspends), 1));
      await shot(page, 'petting');
      assert.deepEqual(pet.bridge.windowOps, [], 'a press on the head does not drag the window');
      // Off the head: a double-click opens the control centre, a moved press drags.
      const [bx, by] = [box.x + box.width * 0.12, box.y + box.height * 0.9];
      await page.mouse.dblclick(bx, by);
      await eventually(() => assert.equal(pet.bridge.count('open_dashboard'), 1));
      assert.deepEqual(pet.bridge.windowOps, [], 'a double-click does not drag');
      await page.mouse.move(bx, by);
      await page.mouse.down();
      await page.mouse.move(bx + 30, by - 20, { steps: 3 });
      await page.mouse.up();
      await eventually(() => assert.deepEqual(pet.bridge.windowOps, ['start_window_drag']));
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  });

  it('shows a relayed note as text, chimes, and files it in the history', async () => {
    const pet = await openPet();
    try {
      const { page, headless } = pet;
      const content = '<img src=x onerror="window.__owned=1">记得喝水';
      await headless.request('broadcast_pet_note', { sender: '<b>小红</b>', content });
      const bubble = page.locator('.pet-note');
      await bubble.waitFor();
      assert.equal(await bubble.locator('.pet-bubble-body').innerText(), content);
      assert.match(await bubble.locator('.pet-bubble-title').innerText(), /^💌 <b>小红<\/b> · \d\d:\d\d$/);
      assert.equal(await bubble.locator('img, b').count(), 0, 'no markup from the note reaches the DOM');
      assert.equal(await bubble.getAttribute('title'), '点击直接回复，回复后气泡自动消失');
      assert.deepEqual(await page.evaluate(() => window.__tones), [659.25, 880]);
      const history = await page.evaluate(() => JSON.parse(localStorage.getItem('nimbi_note_history_v1')));
      assert.equal(history[0].direction, 'in');
      assert.equal(history[0].content, content);
      await shot(page, 'note-bubble');

      // The same note again changes nothing: no second chime, no second entry.
      const [note] = history;
      await page.evaluate((n) => window.__kittoraReceive({ event: 'pet-note-received', payload: { ...n, createdAt: '08:00' } }), note);
      await sleep(200);
      assert.equal((await page.evaluate(() => window.__tones)).length, 2);
      assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('nimbi_note_history_v1')).length), 1);
      assert.equal(await page.evaluate(() => window.__owned), undefined);
    } finally {
      await pet.close();
    }
  });

  it('replies to a note through the loopback ntfy server', async () => {
    const pet = await openPet({ messengerNickname: '小明' });
    try {
      const { page, headless } = pet;
      await headless.request('broadcast_pet_note', { sender: '小红', content: '在吗' });
      await page.locator('.pet-note').click();
      const form = page.locator('.pet-reply');
      await form.waitFor();
      assert.equal(await form.locator('.pet-bubble-title').innerText(), '回复 小红');
      assert.equal(await form.locator('.pet-reply-quote').innerText(), '「在吗」');
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'pet-reply-input');
      assert.deepEqual(await form.locator('.pet-reply-phrase').allInnerTexts(), ['💧 记得喝口水', '🍚 吃饭了吗', '💗 想你啦', '💤 别熬夜早点睡']);
      assert.equal(await form.locator('.pet-reply-send').isDisabled(), true, 'send is disabled while empty');

      // A failing server keeps the form open with the text and shows the error.
      messenger.ntfy.failStatus.set(TOPIC, 500);
      await form.locator('.pet-reply-phrase').nth(2).click();
      await form.locator('.pet-reply-send').click();
      await eventually(async () => assert.equal(await form.locator('.pet-reply-error').innerText(), '发送失败 (500)，请检查网络连接'));
      assert.equal(await form.locator('.pet-reply-input').inputValue(), '💗 想你啦');
      await shot(page, 'reply-error');

      messenger.ntfy.failStatus.clear();
      await form.locator('.pet-reply-input').fill('  马上回来  ');
      await form.locator('.pet-reply-input').press('Enter');
      await page.locator('.pet-speech', { hasText: '已发送消息 ✓' }).waitFor();
      const [event] = messenger.ntfy.events(TOPIC);
      const sent = JSON.parse(event.message);
      assert.equal(sent.content, '马上回来');
      assert.equal(sent.sender, '小明');
      assert.equal(await page.locator('.pet-note, .pet-reply').count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem('nimbi_pending_note_v1')), null);
      await shot(page, 'reply-sent');
    } finally {
      await pet.close();
    }
  });

  it('takes a partner note from the 5-second poll', async () => {
    const pet = await openPet({ messengerNickname: '小明' });
    try {
      const note = { id: 'note_1_abcde', sender: '小红', senderClientId: 'nimbi_partner', content: '一起吃饭吗', createdAt: '12:00' };
      messenger.ntfy.publish(TOPIC, JSON.stringify(note), 60);
      await pet.page.locator('.pet-note', { hasText: '一起吃饭吗' }).waitFor({ timeout: 8000 });
      const poll = messenger.requests.find((r) => r.method === 'GET');
      assert.deepEqual(poll.query, { poll: '1', since: '24h' });
      // Closing the bubble marks it read; the next polls no longer bring it back.
      await pet.page.locator('.pet-note .pet-bubble-close').click();
      assert.equal(await pet.page.locator('.pet-note').count(), 0);
      const ids = await pet.page.evaluate(() => JSON.parse(localStorage.getItem('nimbi_dismissed_note_ids_v1')));
      assert.deepEqual(ids, ['note_1_abcde']);
      const polls = messenger.requests.length;
      await eventually(() => assert.ok(messenger.requests.length > polls, 'polled again'), 8000);
      assert.equal(await pet.page.locator('.pet-note').count(), 0);
    } finally {
      await pet.close();
    }
  });

  it('keeps a note behind a reminder until the reminder is clicked away', async () => {
    const pet = await openPet();
    try {
      const { page, headless } = pet;
      await headless.request('broadcast_pet_note', { sender: '小红', content: '看我' });
      await page.locator('.pet-note').waitFor();
      await headless.request('broadcast_pet_reminder', { kind: 'pomodoro', title: '专注完成', content: '休息一下吧' });
      const reminder = page.locator('.pet-reminder');
      await reminder.waitFor();
      assert.equal(await page.locator('.pet-note').count(), 0);
      assert.match(await reminder.locator('.pet-bubble-title').innerText(), /^专注完成 · \d\d:\d\d$/);
      assert.equal(await reminder.locator('.pet-reminder-ok').innerText(), '知道了 ✓');
      assert.match(await reminder.getAttribute('class'), /pet-reminder-pomodoro/);
      assert.deepEqual(await page.evaluate(() => window.__tones), [659.25, 880, 659.25, 880]);
      await shot(page, 'reminder-over-note');
      await reminder.click();
      await page.locator('.pet-note', { hasText: '看我' }).waitFor();
      assert.equal(await page.locator('.pet-reminder').count(), 0);
    } finally {
      await pet.close();
    }
  });

  it('reacts to relayed actions, the pomodoro pill, a stats reset and the capsule gestures', async () => {
    const pet = await openPet({ messengerRoomCode: '', theme: 'starry' });
    try {
      const { page, headless, bridge } = pet;
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'starry');
      assert.equal(await page.evaluate(() => document.body.className), 'pet-mode');
      const speech = page.locator('.pet-speech');

      await headless.request('trigger_pet_interact', { action: 'feed' });
      await eventually(async () => assert.equal(await speech.innerText(), '啊呜~ 草莓蛋糕好好吃🍰 能量满格！'));
      await headless.request('trigger_pet_interact', { action: 'cheer' });
      await eventually(async () => assert.equal(await speech.innerText(), '加油加油！今天的任务一定能轻松拿下💪'));

      await headless.request('broadcast_pomodoro_hud', { active: true, mode: 'focus', remainingSeconds: 1499 });
      const pill = page.locator('.pet-hud-pomodoro');
      await eventually(async () => assert.equal(await pill.innerText(), '24:59'));
      assert.match(await pill.getAttribute('class'), /is-focus/);
      await headless.request('broadcast_pomodoro_hud', { active: true, mode: 'break', remainingSeconds: 61 });
      await eventually(async () => assert.match(await pill.getAttribute('class'), /is-break/));
      assert.equal(await pill.innerText(), '01:01');
      await shot(page, 'starry-pomodoro-speech');

      await headless.inject('key_down', { vk: 65 });
      await eventually(async () => assert.equal(await page.locator('.pet-hud-keys').innerText(), '1'));
      await headless.request('reset_today_stats');
      await eventually(async () => assert.equal(await speech.innerText(), '今日数据已清零，重新出发吧！🌟'));
      assert.equal(await page.locator('.pet-hud-keys').innerText(), '0');

      // A note relayed on this computer, with the messenger not set up: "sending" only clears it.
      await headless.request('broadcast_pet_note', { sender: '设置面板', content: '测试气泡' });
      await page.locator('.pet-note').click();
      await page.locator('.pet-reply-input').fill('收到');
      const posts = messenger.requests.length;
      await page.locator('.pet-reply-send').click();
      await eventually(async () => assert.equal(await speech.innerText(), '已发送消息 ✓'));
      assert.equal(await page.locator('.pet-note, .pet-reply').count(), 0);
      assert.equal(messenger.requests.length, posts, 'nothing went to the network');

      // "note_sent" from the dashboard clears a pending note and closes the form.
      await headless.request('broadcast_pet_note', { sender: '小红', content: '再试一次' });
      await page.locator('.pet-note').click();
      await page.locator('.pet-reply').waitFor();
      await headless.request('trigger_pet_interact', { action: 'note_sent' });
      await eventually(async () => assert.equal(await page.locator('.pet-note, .pet-reply').count(), 0));

      // The capsule: a double-click opens the control centre and drags nothing;
      // a press that moves a few pixels with the button held drags the window.
      const keys = await page.locator('.pet-hud-keys').boundingBox();
      await page.mouse.dblclick(keys.x + 4, keys.y + 4);
      await eventually(() => assert.equal(bridge.count('open_dashboard'), 1));
      assert.deepEqual(bridge.windowOps, [], 'a press released in place is a click');
      await page.mouse.move(keys.x + 4, keys.y + 4);
      await page.mouse.down();
      await page.mouse.move(keys.x + 7, keys.y + 6);
      assert.deepEqual(bridge.windowOps, [], 'three pixels are still a click');
      await page.mouse.move(keys.x + 20, keys.y + 12, { steps: 3 });
      await eventually(() => assert.deepEqual(bridge.windowOps, ['start_window_drag']));
      await page.mouse.up();
      assert.deepEqual(bridge.windowOps, ['start_window_drag'], 'one drag for one press');
      const note = await page.locator('.pet-hud-note').boundingBox();
      await page.mouse.move(note.x + note.width / 2, note.y + note.height / 2);
      await page.mouse.down();
      await page.mouse.move(note.x - 30, note.y - 20, { steps: 3 });
      await page.mouse.up();
      assert.deepEqual(bridge.windowOps, ['start_window_drag'], 'the note button does not drag');
      assert.equal(await page.locator('.pet-hud').getAttribute('title'), '拖动移动桌宠 · 双击打开控制中心');
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  });

  it('flashes the classic figure with key and mouse labels, and pets it on a click', async () => {
    const pet = await openPet({ petMode: 'classic', petOpacity: 0.8 });
    try {
      const { page, headless } = pet;
      await page.locator('.pet-classic-box svg').waitFor();
      assert.equal(await page.locator('.pet-view').evaluate((el) => getComputedStyle(el).opacity), '0.8');
      await eventually(() => assert.deepEqual(pet.resizes().at(-1), [390, 336]));
      assert.equal(await page.locator('.pet-cat-box').count(), 0, 'no 3D cat in classic mode');

      await headless.inject('key_down', { vk: 65 }); // A: left hand
      await page.locator('.pet-float-key', { hasText: 'A' }).waitFor();
      const left = await page.locator('.pet-float-key').evaluate((el) => parseFloat(el.style.left));
      assert.ok(left >= 8 && left <= 22, `left-hand label at ${left}%`);
      await headless.inject('mouse_action', { action: 'right_click', delta: 0 });
      await page.locator('.pet-float-mouse', { hasText: '右键' }).waitFor();
      await shot(page, 'classic-typing');

      // A press that moves drags the window and does not pet.
      const figure = await page.locator('.pet-classic-box').boundingBox();
      const [fx, fy] = [figure.x + figure.width / 2, figure.y + figure.height / 2];
      await page.mouse.move(fx, fy);
      await page.mouse.down();
      await page.mouse.move(fx + 40, fy - 25, { steps: 4 });
      await page.mouse.up();
      await eventually(() => assert.deepEqual(pet.bridge.windowOps, ['start_window_drag']));
      assert.equal(await page.locator('.pet-speech, .pet-float-heart').count(), 0, 'a drag is not petting');

      await page.mouse.click(fx, fy);
      const greetings = [
        '贴贴~ 今天也要元气满满哦！✨',
        'Nimbi在认真帮你记下每一次敲击💧',
        '按住猫猫头可以摸头呼噜哦~',
        '点下方胶囊右侧 💬 可以给朋友隔空传纸条！',
      ];
      await eventually(async () => assert.ok(greetings.includes(await page.locator('.pet-speech').innerText())));
      assert.equal(await page.locator('.pet-float-heart', { hasText: '♥' }).count(), 1);
      assert.deepEqual(pet.bridge.windowOps, ['start_window_drag'], 'a click does not drag');
      await page.mouse.dblclick(fx, fy);
      await eventually(() => assert.equal(pet.bridge.count('open_dashboard'), 1));

      // Switching the figure creates one renderer and takes it away again.
      const settings = await headless.request('get_settings');
      await headless.request('update_settings', { settings: { ...settings, petMode: 'cat3d' } });
      await eventually(async () => assert.equal(await page.locator('canvas').count(), 1));
      await eventually(() => assert.deepEqual(pet.resizes().at(-1), [390, 326]));
      await headless.request('update_settings', { settings: { ...settings, petMode: 'classic' } });
      await eventually(async () => assert.equal(await page.locator('canvas, .zzz, .chip').count(), 0));
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  });

  for (const [scale, rest, replyNew, replyNote] of [
    [1, [390, 326], [390, 448], [390, 480]],
    [1.25, [470, 386], [470, 508], [470, 540]],
  ]) {
    it(`asks for the window sizes that fit at scale ${scale}`, async () => {
      const pet = await openPet({ petScale: scale });
      try {
        const { page, headless } = pet;
        await eventually(() => assert.deepEqual(pet.resizes().at(-1), rest));
        await page.locator('.pet-hud-note').click();
        await page.locator('.pet-reply').waitFor();
        await eventually(() => assert.deepEqual(pet.resizes().at(-1), replyNew));
        assert.equal(await page.locator('.pet-reply .pet-bubble-title').innerText(), '给好友的猫猫传纸条 💌');
        await headless.request('broadcast_pet_note', { sender: '小红', content: '在吗' });
        await eventually(() => assert.deepEqual(pet.resizes().at(-1), replyNote));
        await page.setViewportSize({ width: replyNote[0], height: replyNote[1] });
        await shot(page, `reply-open-scale-${scale}`);
        // The form fits inside the window it asked for.
        const top = await page.locator('.pet-reply').evaluate((el) => el.getBoundingClientRect().top);
        assert.ok(top >= 0, `reply form top ${top}`);
        await page.locator('.pet-reply .pet-bubble-close').click();
        await eventually(() => assert.deepEqual(pet.resizes().at(-1), [rest[0], rest[1] + 52]));
        // Not repeated for 2 px or less.
        const before = pet.resizes().length;
        const settings = await headless.request('get_settings');
        await headless.request('update_settings', { settings: { ...settings, petScale: scale === 1 ? 1.005 : 1.245 } });
        await sleep(300);
        assert.equal(pet.resizes().length, before);
        assert.deepEqual(pet.errors, []);
      } finally {
        await pet.close();
      }
    });
  }
});

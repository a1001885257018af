// The AI chat panel against the real back end (kittora-headless carries the
// chat request) and the loopback chat-completions server: streamed answers,
// stop, role switches mid-answer, leaving the tab, attachment limits, file
// cards, and screenshots in both themes (test-artifacts/encyclopedia/).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';
import { startMessengerServer } from '../../src/companion/messenger/testing/loopbackServer.mjs';

let browser;
let opened;
let origin;
let models;

before(async () => {
  if (headlessMissing) return;
  models = await startMessengerServer();
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(async () => {
  await opened?.close();
  await models?.close();
});

/** The chat tab on a fresh back end configured for the loopback server with `model`. */
async function openChat({ model = 'gated', theme = 'sunny', key = 'sk-loopback', init } = {}) {
  const headless = startHeadless();
  const settings = await headless.request('get_settings');
  await headless.request('update_settings', {
    settings: { ...settings, theme, aiProvider: 'openai', aiBaseUrl: models.aiBase, aiApiKey: key, aiModel: model },
  });
  const page = await browser.context.newPage();
  // Generous: the machine running the tests may be loaded.
  page.setDefaultTimeout(90_000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const bridge = await attachBridge(page, headless);
  if (init) await page.addInitScript(init);
  await page.goto(`${origin}/index.html?view=dashboard`);
  // Each test starts with no roles or chats stored by the one before.
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.getByTestId('overview').waitFor();
  await page.getByRole('tab', { name: '知识百科' }).click();
  await page.getByTestId('encyclopedia').waitFor();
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

/**
 * Stands in for the React developer tools: after every commit it records, for
 * each answer row in page order, whether that row's component rendered in the
 * commit (the PerformedWork flag the developer tools read too).
 */
function recordAnswerRenders() {
  window.__answerRenders = [];
  const walk = (fiber, rows) => {
    for (let f = fiber; f; f = f.sibling) {
      if (typeof f.type === 'string' && f.memoizedProps?.['data-testid'] === 'answer') rows.push((f.return.flags & 1) !== 0);
      walk(f.child, rows);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    setStrictMode() {},
    onCommitFiberRoot(_id, root) {
      const rows = [];
      walk(root.current.child, rows);
      if (rows.length) window.__answerRenders.push(rows);
    },
  };
}

const lastAnswer = (page) => page.getByTestId('answer').last();
const answerText = (page) => lastAnswer(page).innerText();
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('nimbi_ai_chat_by_role_v2') ?? '{}'));

async function ask(page, text) {
  const box = page.getByPlaceholder('发消息，或粘贴/拖入图片与文档...');
  await box.fill(text);
  await box.press('Enter');
}

/** Waits until the loopback server has `count` chat requests, and returns the last. */
async function waitRequest(count) {
  while (models.ai.requests.length < count) await new Promise((ok) => setTimeout(ok, 20));
  return models.ai.requests.at(-1);
}

async function waitAborted(request) {
  while (!request.aborted) await new Promise((ok) => setTimeout(ok, 20));
}

describe('AI chat against kittora-headless and a loopback model server', { skip: headlessMissing }, () => {
  it('streams an answer piece by piece through the back end, and stop keeps the text', async () => {
    models.reset();
    models.ai.gateLimit = 4;
    const chat = await openChat();
    const { page } = chat;
    try {
      await ask(page, '讲个故事');
      await page.getByTestId('messages').getByText('思考中...').waitFor();
      const request = await waitRequest(1);
      // The back end adds the stored key and sends no page origin.
      assert.equal(request.headers.authorization, 'Bearer sk-loopback');
      assert.equal(request.headers.origin, undefined);
      assert.equal(request.body.messages.at(-1).content, '讲个故事');
      assert.match(request.body.messages[0].content, /【文件生成能力】/);
      assert.ok(chat.bridge.calls.some((c) => c.cmd === 'ai_stream_start'));

      models.ai.step();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="answer"]')].at(-1)?.textContent.includes('第1段。'));
      assert.equal((await answerText(page)).includes('第2段。'), false, 'the second piece is not there before it is sent');
      models.ai.step();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="answer"]')].at(-1)?.textContent.includes('第1段。第2段。'));

      await page.getByRole('button', { name: '停止生成' }).click();
      await waitAborted(request);
      await page.getByRole('button', { name: '发送' }).waitFor();
      assert.match(await answerText(page), /第1段。第2段。/);
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('nimbi_ai_chat_by_role_v2') ?? '{}').encyclopedia?.[1]?.content === '第1段。第2段。');
      assert.deepEqual(chat.errors, []);
    } finally {
      await chat.close();
    }
  });

  it('a streamed piece redraws only the answer being written', async () => {
    models.reset();
    models.ai.gateLimit = 1;
    const chat = await openChat({ init: recordAnswerRenders });
    const { page } = chat;
    try {
      await ask(page, '第一个问题');
      await waitRequest(1);
      models.ai.step();
      await page.getByRole('button', { name: '发送' }).waitFor();
      await lastAnswer(page).getByText('第1段。').waitFor();

      models.ai.gateLimit = 3;
      const since = await page.evaluate(() => window.__answerRenders.length);
      await ask(page, '第二个问题');
      await waitRequest(2);
      models.ai.step();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="answer"]')].at(-1)?.textContent.includes('第1段。'));
      models.ai.step();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="answer"]')].at(-1)?.textContent.includes('第2段。'));
      const commits = await page.evaluate((n) => window.__answerRenders.slice(n).filter((rows) => rows.length === 2), since);
      assert.ok(commits.some(([, second]) => second), 'the answer being written is drawn');
      assert.deepEqual(commits.filter(([first]) => first), [], 'the finished answer is never drawn again');
    } finally {
      await chat.close();
    }
  });

  it('a role switch mid-answer stops it there and leaves the other role untouched', async () => {
    models.reset();
    const chat = await openChat();
    const { page } = chat;
    try {
      await ask(page, '第一个问题');
      const request = await waitRequest(1);
      models.ai.step();
      await page.getByTestId('messages').getByText('第1段。').waitFor();
      await page.getByTestId('role-nimbi').click();
      await waitAborted(request);
      // The new role starts empty, with its starter cards.
      await page.getByText('点评我今天的工位数据').waitFor();
      assert.equal(await page.getByTestId('answer').count(), 0);
      models.ai.step(); // too late: nothing may arrive anywhere
      await page.getByTestId('role-encyclopedia').click();
      await page.getByTestId('messages').getByText('第1段。').waitFor();
      const chats = await stored(page);
      assert.equal(chats.encyclopedia[1].content, '第1段。');
      assert.equal(chats.nimbi, undefined);
      // The next question starts a new request at once.
      await ask(page, '第二个问题');
      await waitRequest(2);
      models.ai.step();
      models.ai.step();
      models.ai.step();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="answer"]')[1]?.textContent.includes('第3段。'));
    } finally {
      await chat.close();
    }
  });

  it('leaving the tab mid-answer stops the request and keeps what arrived', async () => {
    models.reset();
    const chat = await openChat();
    const { page } = chat;
    try {
      await ask(page, '长回答');
      const request = await waitRequest(1);
      models.ai.step();
      await page.getByTestId('messages').getByText('第1段。').waitFor();
      await page.getByRole('tab', { name: '今日总览' }).click();
      await waitAborted(request);
      const chats = await stored(page);
      assert.equal(chats.encyclopedia[1].content, '第1段。');
      await page.getByRole('tab', { name: '知识百科' }).click();
      await page.getByTestId('messages').getByText('第1段。').waitFor();
      await page.getByRole('button', { name: '发送' }).waitFor();
    } finally {
      await chat.close();
    }
  });

  it('shows server errors as error answers', async () => {
    models.reset();
    const chat = await openChat({ model: 'error-json' });
    try {
      await ask(chat.page, '你好');
      await chat.page.getByTestId('messages').getByText('接口请求失败 (401)：API Key 无效或已失效，请在「模型配置」中检查 Key。服务返回：invalid api key').waitFor();
      assert.match(await lastAnswer(chat.page).getAttribute('class'), /error/);
    } finally {
      await chat.close();
    }
  });

  it('attachment limits toast and keep what was attached', async () => {
    models.reset();
    const chat = await openChat();
    const { page } = chat;
    try {
      // A 1×1 PNG.
      const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
      const images = Array.from({ length: 5 }, (_, i) => ({ name: `p${i}.png`, mimeType: 'image/png', buffer: png }));
      await page.getByTestId('image-input').setInputFiles(images);
      await page.getByTestId('toast').filter({ hasText: '单条最多上传 4 张图片' }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="pending-image"]').length === 4);

      const docs = Array.from({ length: 4 }, (_, i) => ({ name: `d${i}.txt`, mimeType: 'text/plain', buffer: Buffer.from(`文档${i}`) }));
      await page.getByTestId('doc-input').setInputFiles(docs);
      await page.getByTestId('toast').filter({ hasText: '单条最多附带 3 个文档' }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="pending-doc"]').length === 3);
      await page.getByTestId('doc-input').setInputFiles([{ name: 'x.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
      await page.getByTestId('toast').filter({ hasText: '单条最多附带 3 个文档' }).waitFor();
      assert.equal(await page.getByTestId('pending-doc').count(), 3);
    } finally {
      await chat.close();
    }
  });

  it('dropped files off the picker list are read as text, and one that is not text says so', async () => {
    models.reset();
    const chat = await openChat();
    const { page } = chat;
    try {
      const files = await page.evaluateHandle(() => {
        const d = new DataTransfer();
        d.items.add(new File(['all:\n\tcc main.c\n'], 'Makefile'));
        d.items.add(new File([new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0xe2, 0xe3, 0xcf, 0xd3])], '报告.pdf', { type: 'application/pdf' }));
        return d;
      });
      await page.getByTestId('messages').dispatchEvent('drop', { dataTransfer: files });
      await page.getByTestId('toast').filter({ hasText: '「报告.pdf」不是文本文件，无法读取（支持 Word、Excel 与纯文本文件）' }).waitFor();
      await page.getByTestId('pending-doc').filter({ hasText: 'Makefile' }).waitFor();
      assert.equal(await page.getByTestId('pending-doc').count(), 1);
      await ask(page, '看看这个');
      const request = await waitRequest(1);
      assert.match(request.body.messages.at(-1).content, /--- 附件文档：Makefile ---\nall:\n\tcc main\.c/);
      assert.deepEqual(chat.errors, []);
    } finally {
      await chat.close();
    }
  });

  for (const theme of ['sunny', 'starry']) {
    it(`a streamed answer with a table and a file card saves a Word file (${theme})`, async () => {
      models.reset();
      const chat = await openChat({ model: 'table', theme });
      const { page } = chat;
      try {
        await ask(page, '帮我写周报');
        await page.getByTestId('file-card').getByText('周报.doc').waitFor();
        await page.getByRole('button', { name: '发送' }).waitFor();
        await page.getByText('存为表格').waitFor({ state: 'attached' });
        await page.mouse.move(10, 10);
        // The newest message scrolls into view smoothly: wait until it is there.
        await page.waitForFunction(() => {
          const list = document.querySelector('[data-testid="messages"]');
          return list.scrollHeight - list.scrollTop - list.clientHeight < 2;
        });
        await page.screenshot({ path: artifactPath(`encyclopedia/answer-${theme}.png`) });

        const target = join(tmpdir(), `kittora-weekly-${theme}-${process.pid}.doc`);
        await chat.headless.answerDialog(target);
        await page.getByRole('button', { name: '保存文件' }).click();
        await page.getByTestId('toast').filter({ hasText: '已保存 Word 文档：周报.doc 📄' }).waitFor();
        const saved = readFileSync(target, 'utf8');
        assert.match(saved, /urn:schemas-microsoft-com:office:word/);
        assert.match(saved, /<title>周报<\/title>/);
        const dialog = chat.bridge.dialogs.at(-1);
        assert.equal(dialog.title, '保存文档');
        assert.equal(dialog.defaultName, '周报.doc');
        assert.equal(dialog.filterExtension, 'doc');

        await page.getByRole('button', { name: '模型配置' }).click();
        await page.getByTestId('config-strip').waitFor();
        await page.screenshot({ path: artifactPath(`encyclopedia/config-${theme}.png`) });
      } finally {
        await chat.close();
      }
    });
  }
});

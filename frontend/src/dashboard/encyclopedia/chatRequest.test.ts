import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMessengerServer, type MessengerServer } from '../../companion/messenger/testing/loopbackServer.mjs';
import { buildChatRequest, buildMessages, completionsUrl, EMPTY_ANSWER, isAiReady, NEED_BASE, NEED_KEY, runChat } from './chatRequest';
import { FILE_PROTOCOL_SUFFIX } from './presets';
import { fetchTransport, isAbort, type ChatTransport } from './transport';
import type { AiConfig, ChatMessage } from './types';

const cfg = (over: Partial<AiConfig> = {}): AiConfig => ({ aiProvider: 'openai', aiBaseUrl: 'https://api.example.com/v1', aiApiKey: 'sk-1', aiModel: 'm', ...over });
const msg = (role: 'user' | 'assistant', content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: `${role}${content}`,
  role,
  content,
  createdAt: '10:00',
  ...extra,
});

describe('configuration', () => {
  it.each([
    ['https://a.example/v1', 'https://a.example/v1/chat/completions'],
    ['https://a.example/v1///', 'https://a.example/v1/chat/completions'],
    [' https://a.example/v1/chat/completions ', 'https://a.example/v1/chat/completions'],
  ])('endpoint of %j', (base, url) => expect(completionsUrl(base)).toBe(url));

  it('is ready with a key, or without one for ollama and local addresses of any provider', () => {
    expect(isAiReady(cfg())).toBe(true);
    expect(isAiReady(cfg({ aiApiKey: ' ' }))).toBe(false);
    expect(isAiReady(cfg({ aiApiKey: '', aiProvider: 'ollama' }))).toBe(true);
    for (const p of ['zhipu', 'deepseek', 'siliconflow', 'qwen', 'openai']) {
      expect(isAiReady(cfg({ aiApiKey: '', aiProvider: p, aiBaseUrl: 'http://localhost:8080/v1' }))).toBe(true);
      expect(isAiReady(cfg({ aiApiKey: '', aiProvider: p, aiBaseUrl: 'http://127.0.0.1:8080/v1' }))).toBe(true);
    }
    expect(isAiReady(cfg({ aiModel: ' ' }))).toBe(false);
  });

  it('names what is missing', () => {
    expect(() => buildChatRequest(cfg({ aiBaseUrl: '' }), '', [])).toThrow(NEED_BASE);
    expect(() => buildChatRequest(cfg({ aiApiKey: '' }), '', [])).toThrow(NEED_KEY);
  });
});

describe('messages', () => {
  it('start with the system prompt and the file protocol, skip errors and keep the 14 newest', () => {
    const chat = Array.from({ length: 20 }, (_, i) => msg(i % 2 ? 'assistant' : 'user', `m${i}`));
    chat.splice(18, 0, msg('assistant', '出错了', { isError: true }));
    const out = buildMessages('  你是助手  ', chat);
    expect(out[0]).toEqual({ role: 'system', content: `你是助手\n\n${FILE_PROTOCOL_SUFFIX}` });
    expect(out.slice(1).map((m) => m.content)).toEqual(Array.from({ length: 14 }, (_, i) => `m${i + 6}`));
    expect(buildMessages('', [])[0].content).toBe(`你是智能百科助手。\n\n${FILE_PROTOCOL_SUFFIX}`);
  });

  it('attach documents and images only to the three newest', () => {
    const doc = { name: 'a.txt', charCount: 2, text: '内容' };
    const chat = [
      msg('user', '旧', { images: ['data:old'], docs: [doc] }),
      msg('assistant', '答'),
      msg('user', '', { docs: [doc] }),
      msg('user', '', { images: ['data:x'] }),
    ];
    const out = buildMessages('p', chat).slice(1);
    expect(out[0].content).toBe('旧');
    expect(out[2].content).toBe('请仔细阅读并分析我上传的文档内容。\n\n--- 附件文档：a.txt ---\n内容\n--- 附件结束 ---');
    expect(out[3].content).toEqual([
      { type: 'text', text: '请详细识别并解读这张图片的内容。' },
      { type: 'image_url', image_url: { url: 'data:x' } },
    ]);
  });
});

describe('runChat over HTTP', () => {
  let server: MessengerServer;
  beforeAll(async () => {
    server = await startMessengerServer();
  });
  afterAll(() => server.close());

  const run = (model: string, signal = new AbortController().signal) => {
    const seen: string[] = [];
    const request = buildChatRequest(cfg({ aiBaseUrl: server.aiBase, aiModel: model, aiApiKey: 'sk-test' }), 'p', [msg('user', '你好')]);
    return runChat(fetchTransport, request, signal, (t) => seen.push(t)).then(
      (answer) => ({ answer, seen, error: null as string | null }),
      (e: Error) => ({ answer: null, seen, error: isAbort(e) ? 'abort' : e.message }),
    );
  };

  it.each([
    ['stream', '你好，世界！', null],
    ['stream-done', '你好，世界！', null],
    ['stream-as-json', '你好，世界！', null],
    ['json', '完整的一次性回答', null],
    ['error-json', null, '接口请求失败 (401)：API Key 无效或已失效，请在「模型配置」中检查 Key。服务返回：invalid api key'],
    ['error-html', null, '接口请求失败 (502)：<html><body><h1>502 Bad Gateway</h1></body></html>'],
    ['stream-error', null, 'quota exceeded'],
    ['empty', null, EMPTY_ANSWER],
  ])('%s', async (model, answer, error) => {
    const result = await run(model);
    expect(result.error).toBe(error);
    expect(result.answer).toBe(answer);
    if (model === 'stream' || model === 'stream-as-json') expect(result.seen).toEqual(['你好', '你好，世界', '你好，世界！']);
  });

  it.each([
    [401, '{"error":{"message":"Incorrect API key provided: sk-te***st."}}',
      '接口请求失败 (401)：API Key 无效或已失效，请在「模型配置」中检查 Key。服务返回：Incorrect API key provided: sk-te***st.'],
    [403, '{"error":{"message":"You do not have access to the model gpt-x."}}',
      '接口请求失败 (403)：这个 API Key 没有访问该模型或接口的权限，请检查 Key 的权限与模型名称。服务返回：You do not have access to the model gpt-x.'],
    [429, '{"error":{"message":"You exceeded your current quota."}}',
      '接口请求失败 (429)：请求过于频繁或账户额度已用完，请稍后重试或检查服务商的额度。服务返回：You exceeded your current quota.'],
    [404, '{"message":"model not found"}', '接口请求失败 (404)：model not found'],
    [500, '', '接口请求失败 (500)：无响应内容'],
  ])('a reply with status %i says what to do before the provider\'s text', async (status, body, error) => {
    const transport: ChatTransport = {
      send: async (_url, _body, _key, _signal, onText) => {
        if (body) onText(body);
        return { status, contentType: 'application/json' };
      },
    };
    const request = buildChatRequest(cfg(), 'p', [msg('user', '你好')]);
    await expect(runChat(transport, request, new AbortController().signal, () => undefined)).rejects.toThrow(new Error(error));
  });

  it('sends the key, the model and the stream flag', async () => {
    await run('json');
    const last = server.ai.requests.at(-1)!;
    expect(last.headers.authorization).toBe('Bearer sk-test');
    expect(last.body).toMatchObject({ model: 'json', stream: true, temperature: 0.7 });
  });

  it('stops on abort and the server sees the client leave', async () => {
    const controller = new AbortController();
    server.ai.gateLimit = 5;
    const pending = run('gated', controller.signal);
    server.ai.step();
    await expect.poll(() => server.ai.requests.at(-1)?.model).toBe('gated');
    controller.abort();
    expect((await pending).error).toBe('abort');
    await expect.poll(() => server.ai.requests.at(-1)?.aborted, { timeout: 30_000 }).toBe(true);
  });
});

/** Builds the chat-completions request and turns its response into the answer. */
import { DEFAULT_SYSTEM_PROMPT, FILE_PROTOCOL_SUFFIX } from './presets';
import { contentOf, createStreamParser, errorMessageOf } from './streamParser';
import type { ChatTransport } from './transport';
import type { AiConfig, ChatMessage } from './types';

const HISTORY = 14;
const WITH_ATTACHMENTS = 3;
export const EMPTY_ANSWER = '模型没有返回内容';
export const NEED_BASE = '请先点击右上角「模型配置」填写接口地址与模型名称。';
export const NEED_KEY = '尚未填写 API Key，请先点击右上角「模型配置」填入 Key。';

/** What the user can do about a refusal; the provider's own text follows. */
const STATUS_HINTS: Record<number, string> = {
  401: 'API Key 无效或已失效，请在「模型配置」中检查 Key',
  403: '这个 API Key 没有访问该模型或接口的权限，请检查 Key 的权限与模型名称',
  429: '请求过于频繁或账户额度已用完，请稍后重试或检查服务商的额度',
};

/** The text shown for a reply with a status outside 2xx. */
function statusErrorText(status: number, detail: string): string {
  const hint = STATUS_HINTS[status];
  return `接口请求失败 (${status})：${hint ? `${hint}。服务返回：` : ''}${detail.slice(0, 220)}`;
}

const isLocal = (base: string): boolean => base.includes('localhost') || base.includes('127.0.0.1');

/** Base address, model and (unless local) a key are filled in. */
export function isAiReady(config: AiConfig): boolean {
  const base = config.aiBaseUrl.trim();
  if (!base || !config.aiModel.trim()) return false;
  return config.aiProvider === 'ollama' || isLocal(base) || config.aiApiKey.trim() !== '';
}

/** The endpoint for a base address: `/chat/completions` added unless it is there. */
export function completionsUrl(baseUrl: string): string {
  const base = baseUrl.trim().replace(/\/+$/, '');
  return base.endsWith('/chat/completions') ? base : `${base}/chat/completions`;
}

type Part = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };
export interface OutgoingMessage {
  role: 'system' | 'user' | 'assistant';
  content: string | Part[];
}

function contentFor(message: ChatMessage, withAttachments: boolean): string | Part[] {
  let text = message.content.trim();
  const docs = withAttachments ? (message.docs ?? []) : [];
  const images = withAttachments ? (message.images ?? []) : [];
  if (docs.length) {
    text = text || '请仔细阅读并分析我上传的文档内容。';
    for (const doc of docs) text += `\n\n--- 附件文档：${doc.name} ---\n${doc.text}\n--- 附件结束 ---`;
  }
  if (!images.length) return text;
  return [
    { type: 'text', text: text || '请详细识别并解读这张图片的内容。' },
    ...images.map((url): Part => ({ type: 'image_url', image_url: { url } })),
  ];
}

/** The message list: the system prompt, then the 14 newest non-error messages. */
export function buildMessages(systemPrompt: string, chat: ChatMessage[]): OutgoingMessage[] {
  const history = chat.filter((m) => !m.isError).slice(-HISTORY);
  return [
    { role: 'system', content: `${systemPrompt.trim() || DEFAULT_SYSTEM_PROMPT}\n\n${FILE_PROTOCOL_SUFFIX}` },
    ...history.map((m, i) => ({ role: m.role, content: contentFor(m, i >= history.length - WITH_ATTACHMENTS) })),
  ];
}

export interface ChatRequest {
  url: string;
  body: string;
  key: string;
}

/** The request for `chat` (up to the user's message); throws the texts the user sees when not configured. */
export function buildChatRequest(config: AiConfig, systemPrompt: string, chat: ChatMessage[]): ChatRequest {
  const base = config.aiBaseUrl.trim().replace(/\/+$/, '');
  const key = config.aiApiKey.trim();
  const model = config.aiModel.trim();
  if (!base || !model) throw new Error(NEED_BASE);
  if (config.aiProvider !== 'ollama' && !isLocal(base) && !key) throw new Error(NEED_KEY);
  const body = { model, messages: buildMessages(systemPrompt, chat), stream: true, temperature: 0.7 };
  return { url: completionsUrl(base), body: JSON.stringify(body), key };
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * Runs the request; `onText` gets the answer so far each time it grows.
 * Resolves with the whole answer; rejects with the error text to show (or an
 * AbortError when stopped).
 */
export async function runChat(
  transport: ChatTransport,
  request: ChatRequest,
  signal: AbortSignal,
  onText: (answer: string) => void,
): Promise<string> {
  const parser = createStreamParser();
  let raw = '';
  let answer = '';
  const head = await transport.send(request.url, request.body, request.key, signal, (text) => {
    raw += text;
    const pieces = parser.push(text);
    if (pieces.length) {
      answer += pieces.join('');
      onText(answer);
    }
  });
  if (head.status < 200 || head.status >= 300) {
    const body = parseJson(raw) as { message?: unknown } | undefined;
    const detail =
      errorMessageOf(body) ?? (typeof body?.message === 'string' && body.message ? body.message : raw.trim() || '无响应内容');
    throw new Error(statusErrorText(head.status, detail));
  }
  // A reply labelled JSON is read whole; one that is not JSON after all (a stream
  // some relays mislabel) keeps the text that was streamed.
  const whole = head.contentType.includes('application/json') || raw === '' ? parseJson(raw) : undefined;
  if (whole !== undefined || raw === '') {
    const failed = errorMessageOf(whole);
    if (failed) throw new Error(failed);
    const content = contentOf(whole);
    if (!content) throw new Error(EMPTY_ANSWER);
    onText(content);
    return content;
  }
  const last = parser.finish();
  if (last.length) {
    answer += last.join('');
    onText(answer);
  }
  if (parser.error) throw new Error(parser.error);
  if (!answer) throw new Error(EMPTY_ANSWER);
  return answer;
}

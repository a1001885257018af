/**
 * The one seam the chat request goes through. Inside the application the back
 * end carries it (ai_stream_start and its events: no page origin is sent, so a
 * local model server accepts it, and the stored key is added there); in a
 * plain browser the page's fetch does, adding the key itself.
 */
import { aiStreamAbort, aiStreamStart, onAiStreamChunk, onAiStreamEnd } from '../../services/api';
import { isInsideApp } from '../../services/bridge';

export interface ChatResponseHead {
  status: number;
  contentType: string;
}

export interface ChatTransport {
  /**
   * POSTs `body` to `url`, hands every piece of the response text to `onText`
   * as it arrives and resolves when the body has ended. Rejects with an Error
   * whose message the user can read, or with an AbortError after `signal`.
   */
  send(url: string, body: string, key: string, signal: AbortSignal, onText: (text: string) => void): Promise<ChatResponseHead>;
}

/** The response is cut off beyond this many characters. */
export const MAX_RESPONSE_CHARS = 16 << 20;
export const TOO_LARGE = '回答内容过大，已停止接收';
const NETWORK_FAILED = '网络请求失败，请检查网络连接与接口地址（浏览器中还可能被跨域限制拦截）';

export const abortError = (): Error => new DOMException('已停止生成', 'AbortError');
export const isAbort = (e: unknown): boolean => e instanceof DOMException && e.name === 'AbortError';

export const fetchTransport: ChatTransport = {
  async send(url, body, key, signal, onText) {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (key) headers.Authorization = `Bearer ${key}`;
    let response: Response;
    try {
      response = await fetch(url, { method: 'POST', headers, body, signal, redirect: 'error' });
    } catch (e) {
      if (signal.aborted) throw abortError();
      throw new Error(NETWORK_FAILED);
    }
    const head = { status: response.status, contentType: response.headers.get('content-type') ?? '' };
    if (!response.body) return head;
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let total = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        total += value.length;
        if (total > MAX_RESPONSE_CHARS) {
          void reader.cancel();
          throw new Error(TOO_LARGE);
        }
        onText(value);
      }
    } catch (e) {
      if (signal.aborted) throw abortError();
      if (e instanceof Error && e.message === TOO_LARGE) throw e;
      throw new Error(NETWORK_FAILED);
    }
    return head;
  },
};

let nextRequest = 1;

export const bridgeTransport: ChatTransport = {
  send(url, body, _key, signal, onText) {
    const requestId = `chat_${Date.now()}_${nextRequest++}`;
    return new Promise<ChatResponseHead>((resolve, reject) => {
      if (signal.aborted) {
        reject(abortError());
        return;
      }
      const stops: (() => void)[] = [];
      const finish = () => stops.forEach((stop) => stop());
      stops.push(
        onAiStreamChunk((e) => {
          if (e?.requestId === requestId && typeof e.text === 'string') onText(e.text);
        }),
        onAiStreamEnd((e) => {
          if (e?.requestId !== requestId) return;
          finish();
          if (e.error) reject(new Error(e.error));
          else resolve({ status: e.status, contentType: e.contentType ?? '' });
        }),
      );
      const onAbort = () => {
        finish();
        void aiStreamAbort(requestId).catch(() => undefined);
        reject(abortError());
      };
      signal.addEventListener('abort', onAbort, { once: true });
      stops.push(() => signal.removeEventListener('abort', onAbort));
      aiStreamStart(requestId, url, body).catch((message: unknown) => {
        finish();
        reject(new Error(String(message)));
      });
    });
  },
};

/** The transport for this page: through the back end inside the application. */
export const chatTransport = (): ChatTransport => (isInsideApp() ? bridgeTransport : fetchTransport);

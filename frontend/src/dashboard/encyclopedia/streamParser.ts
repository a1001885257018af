/**
 * Reads a chat-completions stream ("data:" lines of JSON) as it arrives. Text
 * comes in pieces cut anywhere; lines are split at LF or CR LF and the
 * unfinished last line waits for the next piece, or for finish().
 */
export interface StreamParser {
  /** The answer's text pieces found in `text`. */
  push(text: string): string[];
  /** The pieces of a last line that had no line break. */
  finish(): string[];
  /** The message of an `error` object the stream carried, if any. */
  readonly error: string | null;
}

/** The text piece of one stream event or JSON reply, or '' when it has none. */
export function contentOf(event: unknown): string {
  const choice = (event as { choices?: unknown[] } | null)?.choices?.[0] as
    | { delta?: { content?: unknown }; message?: { content?: unknown } }
    | undefined;
  const content = choice?.delta?.content ?? choice?.message?.content;
  return typeof content === 'string' ? content : '';
}

/** The service's error message in a parsed body: `error.message`, `error` as text, or `message`. */
export function errorMessageOf(body: unknown): string | null {
  if (typeof body !== 'object' || body === null) return null;
  const b = body as { error?: unknown; message?: unknown };
  if (typeof b.error === 'object' && b.error !== null) {
    const m = (b.error as { message?: unknown }).message;
    if (typeof m === 'string' && m.trim()) return m.trim();
  }
  if (typeof b.error === 'string' && b.error.trim()) return b.error.trim();
  return null;
}

export function createStreamParser(): StreamParser {
  let rest = '';
  let error: string | null = null;

  const line = (raw: string): string | null => {
    const text = raw.trim();
    if (!text || text.startsWith(':') || text === 'data: [DONE]' || text === 'data:[DONE]') return null;
    const payload = text.startsWith('data:') ? text.slice(5).trim() : text;
    let event: unknown;
    try {
      event = JSON.parse(payload);
    } catch {
      return null;
    }
    const failed = errorMessageOf(event);
    if (failed && error === null) error = failed;
    const piece = contentOf(event);
    return piece ? piece : null;
  };

  return {
    push(text: string): string[] {
      rest += text;
      const lines = rest.split('\n');
      rest = lines.pop() ?? '';
      const out: string[] = [];
      for (const l of lines) {
        const piece = line(l.endsWith('\r') ? l.slice(0, -1) : l);
        if (piece) out.push(piece);
      }
      return out;
    },
    finish(): string[] {
      const last = rest;
      rest = '';
      const piece = line(last);
      return piece ? [piece] : [];
    },
    get error() {
      return error;
    },
  };
}

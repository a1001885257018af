/**
 * The desktop messenger: short notes between two paired pets, over an ntfy
 * topic named after the shared pairing code or a private Gitee gist used as a
 * mailbox. Runs in the page and talks to the outside service directly. It
 * keeps no state in memory: everything lives in the local stores and the
 * service.
 *
 * Notes on the public ntfy server can be read by anyone who knows the topic;
 * that is how the partner's copy reads them, so they stay plain text.
 */
import { formatClock } from './clock';
import { messengerEndpoints, ntfyBaseOf } from './endpoints';
import { roomTopic } from './roomTopic';
import { addDismissedId, appendNoteHistory, getClientId, loadDismissedIds, newNoteId } from './stores';
import type { IncomingNote, MailboxNote, MessengerSettings, MessengerTestResult } from './types';

export const MAILBOX_FILE = 'nimbi_notes.json';
const MAILBOX_KEEP = 30;
const MAILBOX_DESCRIPTION = 'Nimbi桌宠 · 专属隔空传纸条私有信箱';
const GITEE_UNREACHABLE = 'Gitee 发送失败：当前网络无法连接 Gitee';
const NTFY_UNREACHABLE = '发送失败，当前网络无法连接暗号直连服务';

function isGitee(settings: MessengerSettings): boolean {
  return settings.messengerProvider === 'gitee';
}

function giteeCredentials(settings: MessengerSettings): { token: string; gistId: string } {
  return { token: settings.messengerGiteeToken.trim(), gistId: settings.messengerGiteeGistId.trim() };
}

export function messengerReady(settings: MessengerSettings): boolean {
  if (!settings.messengerEnabled) return false;
  if (isGitee(settings)) {
    const { token, gistId } = giteeCredentials(settings);
    return token !== '' && gistId !== '';
  }
  return settings.messengerRoomCode.trim() !== '';
}

/** The name this side signs its notes with. */
function senderName(settings: MessengerSettings): string {
  return settings.messengerNickname.trim() || settings.userName.trim() || '好友';
}

/** A note counts as mine when it carries my client id or, when I have a name, my name. */
function isMine(note: Record<string, unknown>, settings: MessengerSettings, clientId: string): boolean {
  if (note.senderClientId === clientId) return true;
  const myName = settings.messengerNickname.trim() || settings.userName.trim();
  return myName !== '' && typeof note.sender === 'string' && note.sender.trim() === myName;
}

/** Every character from U+007F to U+FFFF as a "\u" escape with four lower-case hex digits. */
export function escapeNonAscii(text: string): string {
  return text.replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

// ---- ntfy channel

/** Throws the refusal when the settings name an ntfy server that is not acceptable. */
function topicUrl(settings: MessengerSettings, code: string): string {
  return `${ntfyBaseOf(settings)}/${encodeURIComponent(roomTopic(code))}`;
}

function pollUrl(settings: MessengerSettings, code: string, since: string): string {
  return `${topicUrl(settings, code)}/json?poll=1&since=${since}`;
}

// ---- Gitee mailbox

interface Mailbox {
  /** The answer's status; 0 when the request never got an answer. */
  status: number;
  ok: boolean;
  notes: Record<string, unknown>[];
  updatedAt: string | null;
  /** The answer's text, for failure messages. */
  text: string;
}

function gistUrl(gistId: string): string {
  return `${messengerEndpoints().giteeBase}/api/v5/gists/${encodeURIComponent(gistId)}`;
}

function readMailboxUrl(token: string, gistId: string): string {
  return `${gistUrl(gistId)}?access_token=${encodeURIComponent(token)}&_t=${encodeURIComponent(String(Date.now()))}`;
}

/** Reads the mailbox; never fails: a failed request or an unreadable file gives no notes. */
async function readMailbox(token: string, gistId: string): Promise<Mailbox> {
  let response: Response;
  try {
    response = await fetch(readMailboxUrl(token, gistId), { cache: 'no-store' });
  } catch {
    return { status: 0, ok: false, notes: [], updatedAt: null, text: '' };
  }
  let text = '';
  try {
    text = await response.text();
  } catch {
    /* no body */
  }
  if (!response.ok) return { status: response.status, ok: false, notes: [], updatedAt: null, text };
  let gist: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(text);
    gist = typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : {};
  } catch {
    gist = {};
  }
  const updatedAt = typeof gist.updated_at === 'string' ? gist.updated_at : null;
  const base = { status: response.status, ok: true, updatedAt, text };
  const files = typeof gist.files === 'object' && gist.files !== null ? (gist.files as Record<string, unknown>) : {};
  const file = (files[MAILBOX_FILE] ?? Object.values(files)[0]) as { content?: unknown } | undefined;
  const content = typeof file?.content === 'string' ? file.content : '';
  if (!content) return { ...base, notes: [] };
  try {
    const list: unknown = JSON.parse(content);
    const notes = Array.isArray(list)
      ? list.filter((n): n is Record<string, unknown> => typeof n === 'object' && n !== null && !Array.isArray(n))
      : [];
    return { ...base, notes };
  } catch {
    return { ...base, notes: [] };
  }
}

/** Rewrites the mailbox with its 30 newest notes; returns the server's `updated_at` when readable. */
async function writeMailbox(token: string, gistId: string, notes: Record<string, unknown>[]): Promise<string | null> {
  const content = escapeNonAscii(JSON.stringify(notes.slice(-MAILBOX_KEEP), null, 2));
  let response: Response;
  try {
    response = await fetch(gistUrl(gistId), {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ access_token: token.trim(), files: { [MAILBOX_FILE]: { content } } }),
    });
  } catch {
    throw new Error(GITEE_UNREACHABLE);
  }
  const text = await response.text().catch(() => '');
  if (!response.ok) throw new Error(`Gitee 发送失败 (${response.status}): ${text.slice(0, 80)}`);
  try {
    const answer = JSON.parse(text) as { updated_at?: unknown };
    return typeof answer.updated_at === 'string' ? answer.updated_at : null;
  } catch {
    return null;
  }
}

function clockOf(isoTime: string | null, fallback: string): string {
  if (!isoTime) return fallback;
  return formatClock(Date.parse(isoTime)) || fallback;
}

// ---- Operations

/** Sends a note to the partner; `replyTo` is the id of the note being answered. Throws the error text to show. */
export async function sendNote(settings: MessengerSettings, text: string, replyTo?: string | null): Promise<void> {
  const content = text.trim();
  if (!content) throw new Error('消息不能为空');
  const sender = senderName(settings);
  const senderClientId = getClientId();
  const id = newNoteId();
  const createdAt = formatClock(Date.now());
  let historyTime = createdAt;

  if (isGitee(settings)) {
    const { token, gistId } = giteeCredentials(settings);
    if (!token || !gistId) throw new Error('请先在设置里填写 Gitee 私人令牌与信箱 ID');
    const mailbox = await readMailbox(token, gistId);
    // Writing after a failed read would replace every note in the mailbox with this one.
    if (!mailbox.ok) {
      if (mailbox.status === 0) throw new Error(GITEE_UNREACHABLE);
      throw new Error(`Gitee 发送失败 (${mailbox.status}): ${mailbox.text.slice(0, 80)}`);
    }
    const notes = mailbox.notes.map((note) => (replyTo && note.id === replyTo ? { ...note, replied: true } : note));
    const note: MailboxNote = {
      id,
      room: settings.messengerRoomCode.trim() || 'default',
      sender,
      senderClientId,
      content,
      replied: false,
      createdAt,
    };
    notes.push(note as unknown as Record<string, unknown>);
    const updatedAt = await writeMailbox(token, gistId, notes);
    historyTime = clockOf(updatedAt, createdAt);
  } else {
    const code = settings.messengerRoomCode.trim();
    if (!code) throw new Error('请先在设置中填写配对暗号或配置 Gitee 信箱');
    const url = topicUrl(settings, code);
    let response: Response;
    try {
      response = await fetch(url, {
        method: 'POST',
        body: JSON.stringify({ id, sender, senderClientId, content, createdAt }),
      });
    } catch {
      throw new Error(NTFY_UNREACHABLE);
    }
    if (!response.ok) throw new Error(`发送失败 (${response.status})，请检查网络连接`);
    try {
      const event = (await response.json()) as { time?: unknown };
      if (typeof event.time === 'number' && event.time > 0) historyTime = formatClock(event.time * 1000) || createdAt;
    } catch {
      /* an answer without a readable time keeps the send time */
    }
  }

  appendNoteHistory({ id, direction: 'out', sender, content, createdAt: historyTime });
}

/** The newest incoming note not yet seen, or null. Failures reject; the caller retries on its next poll. */
export async function pollIncomingNote(settings: MessengerSettings): Promise<IncomingNote | null> {
  if (!messengerReady(settings)) return null;
  const clientId = getClientId();
  const seen = new Set(loadDismissedIds());
  const unseenFromPartner = (note: Record<string, unknown>): boolean =>
    typeof note.id === 'string' &&
    note.id !== '' &&
    typeof note.content === 'string' &&
    !isMine(note, settings, clientId) &&
    !seen.has(note.id);
  const incoming = (note: Record<string, unknown>, createdAt: string): IncomingNote => ({
    id: note.id as string,
    sender: typeof note.sender === 'string' ? note.sender : '',
    senderClientId: typeof note.senderClientId === 'string' ? note.senderClientId : '',
    content: note.content as string,
    createdAt,
  });

  if (isGitee(settings)) {
    const { token, gistId } = giteeCredentials(settings);
    const mailbox = await readMailbox(token, gistId);
    for (let i = mailbox.notes.length - 1; i >= 0; i--) {
      const note = mailbox.notes[i];
      if (note.replied === true || !unseenFromPartner(note)) continue;
      const isLast = i === mailbox.notes.length - 1;
      const now = formatClock(Date.now());
      return incoming(note, isLast ? clockOf(mailbox.updatedAt, now) : now);
    }
    return null;
  }

  const response = await fetch(pollUrl(settings, settings.messengerRoomCode.trim(), '24h'), { cache: 'no-store' });
  if (!response.ok) return null;
  let found: IncomingNote | null = null;
  for (const line of (await response.text()).split('\n')) {
    if (!line.trim()) continue;
    let event: Record<string, unknown>;
    let note: unknown;
    try {
      event = JSON.parse(line) as Record<string, unknown>;
      if (event?.event !== 'message' || typeof event.message !== 'string') continue;
      note = JSON.parse(event.message);
    } catch {
      continue;
    }
    if (typeof note !== 'object' || note === null) continue;
    const record = note as Record<string, unknown>;
    if (!unseenFromPartner(record)) continue;
    const time = typeof event.time === 'number' && event.time > 0 ? event.time * 1000 : Date.now();
    found = incoming(record, formatClock(time));
  }
  return found;
}

/** Marks a note as dealt with, here and, on the Gitee channel, in the mailbox. Never fails. */
export async function dismissNote(settings: MessengerSettings, noteId: string): Promise<void> {
  addDismissedId(noteId);
  if (!isGitee(settings) || noteId.startsWith('local_')) return;
  const { token, gistId } = giteeCredentials(settings);
  if (!token || !gistId) return;
  try {
    const mailbox = await readMailbox(token, gistId);
    const note = mailbox.notes.find((n) => n.id === noteId);
    if (!note || note.replied === true) return;
    note.replied = true;
    await writeMailbox(token, gistId, mailbox.notes);
  } catch {
    /* the note stays unreplied in the mailbox; it is dismissed here all the same */
  }
}

/** Creates the private mailbox gist and returns its id. Throws the error text to show. */
export async function createGiteeMailbox(token: string): Promise<string> {
  const accessToken = token.trim();
  if (!accessToken) throw new Error('请先填写 Gitee 私人令牌（Token）');
  let response: Response;
  try {
    response = await fetch(`${messengerEndpoints().giteeBase}/api/v5/gists`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        access_token: accessToken,
        description: MAILBOX_DESCRIPTION,
        public: false,
        files: { [MAILBOX_FILE]: { content: '[]' } },
      }),
    });
  } catch {
    throw new Error('创建 Gitee 信箱失败：当前网络无法连接 Gitee');
  }
  const text = await response.text().catch(() => '');
  if (!response.ok) {
    throw new Error(`创建 Gitee 信箱失败 (${response.status})：请检查令牌是否勾选 gists 权限。${text.slice(0, 60)}`);
  }
  let id: unknown;
  try {
    id = (JSON.parse(text) as { id?: unknown }).id;
  } catch {
    id = undefined;
  }
  if (typeof id === 'number') id = String(id);
  if (typeof id !== 'string' || id === '') throw new Error('未获取到新建的 Gist ID');
  return id;
}

/** Checks the chosen channel after its settings were saved; the message is for a toast. */
export async function testMessenger(settings: MessengerSettings): Promise<MessengerTestResult> {
  if (isGitee(settings)) {
    const { token, gistId } = giteeCredentials(settings);
    if (!token || !gistId) return { ok: false, message: '配置已保存，但请补全 Gitee 令牌与信箱 ID' };
    let status: number;
    try {
      status = (await fetch(readMailboxUrl(token, gistId), { cache: 'no-store' })).status;
    } catch {
      return { ok: false, message: '配置已保存，但当前网络无法连接 Gitee' };
    }
    if (status === 401 || status === 403) return { ok: false, message: '配置已保存，但 Gitee 令牌无效或未勾选 gists 权限' };
    if (status === 404) return { ok: false, message: '配置已保存，但找不到该私有信箱 ID，请核对是否复制完整' };
    if (status >= 200 && status < 300) return { ok: true, message: '已保存，Gitee 通道连通正常 ✓' };
    return { ok: false, message: `配置已保存，Gitee 通道异常 (${status})` };
  }

  const code = settings.messengerRoomCode.trim();
  if (!code) return { ok: false, message: '配置已保存，请填写双人配对暗号' };
  let url: string;
  try {
    url = pollUrl(settings, code, '1m');
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
  let response: Response;
  try {
    response = await fetch(url, { cache: 'no-store' });
  } catch {
    return { ok: false, message: '配置已保存，但当前网络无法连接暗号直连服务' };
  }
  if (response.ok) return { ok: true, message: '已保存，暗号直连通道正常 ✓' };
  return { ok: false, message: `配置已保存，暗号通道连接异常 (${response.status})` };
}

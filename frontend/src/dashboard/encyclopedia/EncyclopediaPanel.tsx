/**
 * "知识百科": chats with a language model, one per role. Answers stream in
 * through the chat transport; roles and chats live in local storage.
 */
import { Bot, Check, Copy, FileDown, FileText, ImagePlus, Paperclip, Pin, Plus, Send, Settings2, Square, Table2, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type MouseEvent } from 'react';
import { readImageDataUrl } from '../../services/imageDataUrl';
import type { AppSettings, DashboardSnapshot } from '../../services/types';
import { avatarOf } from '../appAvatar';
import type { IncomingDraft } from '../Dashboard';
import { hasTable, type FileBlock } from './answerText';
import { AnswerBody } from './AnswerBody';
import { buildChatRequest, isAiReady, runChat } from './chatRequest';
import { ConfigStrip } from './ConfigStrip';
import { DOCUMENT_ACCEPT, extractDocument, isDocumentFile } from './documents';
import { RoleEditor, type RoleDraft } from './RoleEditor';
import { saveAnswerAsWord, saveAnswerTable, saveFileBlock } from './saveDocument';
import { loadChats, loadRoles, saveChats, saveRoles, throttledSaver } from './stores';
import { chatTransport, isAbort } from './transport';
import type { AiConfig, ChatDoc, ChatMessage, ChatStore, Role } from './types';
import './encyclopedia.css';

const MAX_IMAGES = 4;
const MAX_DOCS = 3;
/** Pictures larger than this are not read at all. */
const MAX_IMAGE_BYTES = 30 * 1024 * 1024;
export const STOPPED = '（已停止生成）';

export interface EncyclopediaPanelProps {
  snapshot: DashboardSnapshot;
  settings: AppSettings;
  incomingDraft: IncomingDraft | null;
  onConsumeDraft: () => void;
  onUpdateSettings: (change: Partial<AppSettings>) => void;
  onToast: (text: string) => void;
}

const hhmm = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};
const configOf = (s: AppSettings): AiConfig => ({ aiProvider: s.aiProvider, aiBaseUrl: s.aiBaseUrl, aiApiKey: s.aiApiKey, aiModel: s.aiModel });
const n = (v: number) => Math.round(v).toLocaleString('en-US');

function preview(chat: ChatMessage[] | undefined): string {
  const last = chat?.[chat.length - 1];
  if (!last) return '';
  const text = last.content.replace(/:::file\[[^\]\n]*\]/g, '[文档]').replace(/\s+/g, ' ').trim();
  if (text) return text;
  if (last.images?.length) return '[图片]';
  if (last.docs?.length) return `[文档] ${last.docs[0].name}`;
  return '';
}

interface Running {
  controller: AbortController;
  roleId: string;
  answerId: string;
}

/** Replaces the answer's content in `chats` (untouched when it is gone). */
function patchAnswer(chats: ChatStore, roleId: string, answerId: string, patch: (m: ChatMessage) => ChatMessage): ChatStore {
  const chat = chats[roleId];
  if (!chat?.some((m) => m.id === answerId)) return chats;
  return { ...chats, [roleId]: chat.map((m) => (m.id === answerId ? patch(m) : m)) };
}

const stoppedAnswer = (m: ChatMessage): ChatMessage => (m.content ? m : { ...m, content: STOPPED });

export function EncyclopediaPanel({ snapshot, settings, incomingDraft, onConsumeDraft, onUpdateSettings, onToast }: EncyclopediaPanelProps) {
  const [roles, setRoles] = useState<Role[]>(() => loadRoles());
  const [chats, setChats] = useState<ChatStore>(() => loadChats());
  const [roleId, setRoleId] = useState<string>(() => roles[0]?.id ?? 'encyclopedia');
  const [text, setText] = useState('');
  const [images, setImages] = useState<string[]>([]);
  const [docs, setDocs] = useState<ChatDoc[]>([]);
  const [busy, setBusy] = useState(false);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [viewer, setViewer] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [editing, setEditing] = useState<Role | 'new' | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; role: Role } | null>(null);
  const config = configOf(settings);
  const ready = isAiReady(config);
  const [configOpen, setConfigOpen] = useState(() => !ready);
  const [form, setForm] = useState<AiConfig>(config);

  const running = useRef<Running | null>(null);
  const chatsRef = useRef(chats);
  chatsRef.current = chats;
  const saver = useMemo(() => throttledSaver((c) => saveChats(c)), []);
  const imageInput = useRef<HTMLInputElement>(null);
  const docInput = useRef<HTMLInputElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);

  const role = roles.find((r) => r.id === roleId) ?? roles[0];
  const chat = chats[role?.id ?? ''] ?? [];

  // The four fields follow the settings whenever those change.
  useEffect(() => {
    setForm(configOf(settings));
  }, [settings.aiProvider, settings.aiBaseUrl, settings.aiApiKey, settings.aiModel]); // eslint-disable-line react-hooks/exhaustive-deps

  // Written on change, at most twice a second while an answer streams.
  useEffect(() => {
    saver.save(chats);
  }, [chats, saver]);

  // Leaving the tab stops the answer like the stop button and writes the chats.
  useEffect(
    () => () => {
      const r = running.current;
      running.current = null;
      let final = chatsRef.current;
      if (r) {
        r.controller.abort();
        final = patchAnswer(final, r.roleId, r.answerId, stoppedAnswer);
      }
      saver.save(final);
      saver.flush();
    },
    [saver],
  );

  useEffect(() => {
    endRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' });
  }, [chat, roleId]);

  // Grows with its text up to 112 px.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(112, el.scrollHeight)}px`;
  }, [text]);

  const stop = useCallback(() => {
    const r = running.current;
    if (!r) return;
    running.current = null;
    r.controller.abort();
    setChats((c) => patchAnswer(c, r.roleId, r.answerId, stoppedAnswer));
    setBusy(false);
  }, []);

  const send = useCallback(
    async (raw: string, sendImages: string[], sendDocs: ChatDoc[], fromStarter: boolean) => {
      const t = raw.trim();
      if ((!t && !sendImages.length && !sendDocs.length) || running.current) return;
      if (!isAiReady(config)) {
        setConfigOpen(true);
        onToast('请先在「模型配置」填入 API Key');
        return;
      }
      const target = role;
      const now = Date.now();
      const user: ChatMessage = { id: `u_${now}`, role: 'user', content: t, createdAt: hhmm() };
      if (sendImages.length) user.images = sendImages;
      if (sendDocs.length) user.docs = sendDocs;
      const answer: ChatMessage = { id: `a_${now + 1}`, role: 'assistant', content: '', createdAt: hhmm() };
      const history = [...(chatsRef.current[target.id] ?? []), user];
      setChats((c) => ({ ...c, [target.id]: [...(c[target.id] ?? []), user, answer] }));
      if (!fromStarter) {
        setText('');
        setImages([]);
        setDocs([]);
      }
      const controller = new AbortController();
      const mine: Running = { controller, roleId: target.id, answerId: answer.id };
      running.current = mine;
      setBusy(true);
      const apply = (patch: (m: ChatMessage) => ChatMessage) => setChats((c) => patchAnswer(c, target.id, answer.id, patch));
      try {
        const request = buildChatRequest(config, target.systemPrompt, history);
        const final = await runChat(chatTransport(), request, controller.signal, (so) => {
          if (!controller.signal.aborted) apply((m) => ({ ...m, content: so }));
        });
        if (!controller.signal.aborted) apply((m) => ({ ...m, content: final }));
      } catch (e) {
        if (!isAbort(e) && !controller.signal.aborted) {
          const message = e instanceof Error ? e.message : String(e);
          apply((m) => ({ ...m, content: message, isError: true }));
        }
      } finally {
        if (running.current === mine) {
          running.current = null;
          setBusy(false);
        }
      }
    },
    [config.aiProvider, config.aiBaseUrl, config.aiApiKey, config.aiModel, role, onToast], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // ---- Attachments

  const addFiles = useCallback(
    async (files: File[]) => {
      const pictures = files.filter((f) => f.type.startsWith('image/'));
      const documents = files.filter((f) => !f.type.startsWith('image/') && isDocumentFile(f));
      if (pictures.length) {
        const room = MAX_IMAGES - images.length;
        if (room <= 0) onToast('单条最多上传 4 张图片');
        else {
          for (const file of pictures.slice(0, room)) {
            try {
              if (file.size > MAX_IMAGE_BYTES) throw new Error('too large');
              const url = await readImageDataUrl(file, 1280);
              setImages((list) => (list.length < MAX_IMAGES ? [...list, url] : list));
            } catch {
              onToast('图片读取失败');
            }
          }
          if (pictures.length > room) onToast('单条最多上传 4 张图片');
        }
      }
      if (documents.length) {
        const room = MAX_DOCS - docs.length;
        if (room <= 0) onToast('单条最多附带 3 个文档');
        else {
          for (const file of documents.slice(0, room)) {
            try {
              const doc = await extractDocument(file);
              setDocs((list) => (list.length < MAX_DOCS ? [...list, doc] : list));
            } catch (e) {
              onToast(e instanceof Error && e.message ? e.message : `无法解析 ${file.name}`);
            }
          }
          if (documents.length > room) onToast('单条最多附带 3 个文档');
        }
      }
    },
    [images.length, docs.length, onToast],
  );

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...e.clipboardData.items].filter((i) => i.kind === 'file').map((i) => i.getAsFile()).filter((f): f is File => !!f);
    if (!files.length) return;
    e.preventDefault();
    void addFiles(files);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    const files = [...e.dataTransfer.files];
    if (files.length) void addFiles(files);
  };

  // ---- The clipboard panel's hand-over
  useEffect(() => {
    if (!incomingDraft) return;
    const draftText = typeof incomingDraft.text === 'string' ? incomingDraft.text : '';
    const draftImage = typeof incomingDraft.image === 'string' ? incomingDraft.image : '';
    if (draftText) setText(draftText);
    if (draftImage) setImages((list) => (list.includes(draftImage) ? list : [...list.slice(0, MAX_IMAGES - 1), draftImage]));
    onConsumeDraft();
  }, [incomingDraft?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- Roles

  const writeRoles = (next: Role[]) => {
    setRoles(next);
    saveRoles(next);
  };
  const select = (id: string) => {
    if (id === roleId) return;
    stop();
    saver.flush();
    setRoleId(id);
  };
  const stopIfCurrent = (id: string) => {
    if (running.current?.roleId === id) stop();
  };
  const clearChat = (target: Role) => {
    stopIfCurrent(target.id);
    setChats((c) => {
      const { [target.id]: _gone, ...rest } = c;
      return rest;
    });
    onToast('已清空该角色对话 ✨');
  };
  const deleteRole = (target: Role) => {
    if (roles.length <= 1) {
      onToast('至少保留 1 个角色哦');
      return;
    }
    stopIfCurrent(target.id);
    const next = roles.filter((r) => r.id !== target.id);
    writeRoles(next);
    setChats((c) => {
      const { [target.id]: _gone, ...rest } = c;
      return rest;
    });
    if (target.id === roleId) setRoleId(next[0].id);
    onToast(`已删除「${target.name}」`);
  };
  const togglePin = (target: Role) => {
    writeRoles(roles.map((r) => (r.id === target.id ? { ...r, pinned: !r.pinned } : r)));
    onToast(target.pinned ? '已取消置顶' : `已置顶「${target.name}」📌`);
  };
  const saveRole = (draft: RoleDraft) => {
    const name = draft.name.trim();
    const prompt = draft.systemPrompt.trim();
    if (!name || !prompt) {
      onToast('请填写角色名称和提示词');
      return;
    }
    const emoji = draft.emoji.trim() || '✨';
    if (editing && editing !== 'new') {
      writeRoles(roles.map((r) => (r.id === editing.id ? { ...r, name, emoji, systemPrompt: prompt } : r)));
      onToast(`已更新「${name}」`);
    } else {
      const created: Role = { id: `role_${Date.now()}`, name, emoji, systemPrompt: prompt };
      writeRoles([...roles, created]);
      select(created.id);
      onToast(`已新建「${name}」`);
    }
    setEditing(null);
  };
  const sortedRoles = useMemo(() => [...roles.filter((r) => r.pinned), ...roles.filter((r) => !r.pinned)], [roles]);

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Escape') return;
      if (e instanceof globalThis.MouseEvent && (e.target as Element | null)?.closest?.('.enc-menu')) return;
      setMenu(null);
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
    };
  }, [menu]);
  const openMenu = (e: MouseEvent, target: Role) => {
    e.preventDefault();
    setMenu({
      x: Math.max(12, Math.min(e.clientX, window.innerWidth - 168)),
      y: Math.max(12, Math.min(e.clientY, window.innerHeight - 190)),
      role: target,
    });
  };

  // ---- Saving and copying

  const saveFile = async (file: FileBlock) => {
    try {
      const toast = await saveFileBlock(file);
      if (toast) onToast(toast);
    } catch {
      onToast('保存文档失败');
    }
  };
  const copy = async (m: ChatMessage) => {
    try {
      await navigator.clipboard.writeText(m.content);
      setCopiedId(m.id);
      setTimeout(() => setCopiedId((id) => (id === m.id ? null : id)), 1500);
    } catch {
      onToast('复制失败');
    }
  };
  const exportWord = async (m: ChatMessage) => {
    try {
      if (await saveAnswerAsWord(m.content, role.name)) onToast('已导出为 Word 文档 📄');
    } catch {
      onToast('保存文档失败');
    }
  };
  const exportTable = async (m: ChatMessage) => {
    try {
      if (await saveAnswerTable(m.content)) onToast('已导出为 Excel 表格 📊');
    } catch {
      onToast('保存文档失败');
    }
  };

  const saveConfig = () => {
    onUpdateSettings({
      aiProvider: form.aiProvider,
      aiBaseUrl: form.aiBaseUrl.trim(),
      aiApiKey: form.aiApiKey.trim(),
      aiModel: form.aiModel.trim(),
    });
    setConfigOpen(false);
    onToast('已保存模型配置 ✨');
  };

  const today = snapshot.today;
  const starters = [
    { title: '帮我生成一份 Word 合同 / 方案', run: () => send('帮我写一份简洁规范的项目合作协议草稿，请给我生成 Word 文件。', [], [], true) },
    {
      title: '点评我今天的工位数据',
      run: () =>
        send(
          `我今天敲了 ${n(today.keyCount)} 次键盘、点了 ${n(today.leftClicks + today.rightClicks + today.middleClicks)} 次鼠标，最高手速 ${n(today.peakKpm)} KPM，专注了 ${n(today.activeSeconds / 60)} 分钟。请你点评一下我今天的状态并给个放松建议！`,
          [],
          [],
          true,
        ),
    },
    { title: '上传 Word / Excel 文档帮我读', run: () => docInput.current?.click() },
    { title: '上传截图 / 照片让我识别', run: () => imageInput.current?.click() },
  ];
  const canSend = !!(text.trim() || images.length || docs.length);
  const runningAnswerId = busy ? running.current?.answerId : undefined;

  if (!role) return null;
  return (
    <div className="enc" data-testid="encyclopedia">
      <aside className="enc-roles">
        <button type="button" className="enc-new" onClick={() => setEditing('new')}>
          <Plus size={15} /> 新建角色
        </button>
        <div className="enc-roles-head">
          <span className="enc-roles-title">我的助手</span>
          <span className="enc-muted">右键可管理</span>
        </div>
        <div className="enc-role-list">
          {sortedRoles.map((r) => (
            <button
              type="button"
              key={r.id}
              className={`enc-role ${r.id === role.id ? 'on' : ''}`}
              data-testid={`role-${r.id}`}
              onClick={() => select(r.id)}
              onContextMenu={(e) => openMenu(e, r)}
            >
              <span className="enc-role-emoji">{r.emoji}</span>
              <span className="enc-role-text">
                <span className="enc-role-name">
                  {r.name}
                  {r.pinned && <Pin size={11} className="enc-pin" />}
                </span>
                <span className="enc-role-preview">{preview(chats[r.id])}</span>
              </span>
            </button>
          ))}
        </div>
        <button type="button" className="enc-status" onClick={() => setConfigOpen(true)} data-testid="ai-status">
          <span className={`enc-status-dot ${ready ? 'ready' : 'waiting'}`} />
          <span className="enc-status-text">
            <span>{ready ? '大模型已就绪' : '待配置 API Key'}</span>
            <span className="enc-muted">{settings.aiModel.trim() || 'glm-4v-flash'}</span>
          </span>
        </button>
      </aside>

      <section
        className={`enc-chat card-surface ${dragging ? 'dragging' : ''}`}
        onDragOver={(e) => {
          if (e.dataTransfer.types.includes('Files')) {
            e.preventDefault();
            setDragging(true);
          }
        }}
        onDragLeave={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
        }}
        onDrop={onDrop}
      >
        <header className="enc-chat-head">
          <span className="enc-head-emoji">{role.emoji}</span>
          <span className="enc-head-name">{role.name}</span>
          <span className="dchip enc-model-chip">{settings.aiModel.trim() || 'glm-4v-flash'}</span>
          <span className="enc-head-spacer" />
          <button type="button" className={`enc-config-btn ${configOpen || !ready ? 'on' : ''}`} onClick={() => setConfigOpen((o) => !o)}>
            <Settings2 size={14} /> 模型配置
          </button>
          {chat.length > 0 && (
            <button type="button" className="icon-btn" title="清空当前角色对话" aria-label="清空当前角色对话" onClick={() => clearChat(role)}>
              <Trash2 size={15} />
            </button>
          )}
        </header>
        {configOpen && <ConfigStrip value={form} onChange={setForm} onSave={saveConfig} />}

        <div className="enc-messages" data-testid="messages">
          {chat.length === 0 ? (
            <div className="enc-empty">
              <div className="enc-empty-emoji">{role.emoji}</div>
              <div className="enc-empty-name">{role.name}</div>
              <div className="enc-starters">
                {starters.map((s) => (
                  <button type="button" key={s.title} className="enc-starter card-soft" onClick={s.run}>
                    {s.title}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <div className="enc-thread">
              {chat.map((m) => {
                const mine = m.role === 'user';
                const waiting = !mine && !m.content && m.id === runningAnswerId;
                const finished = !mine && m.id !== runningAnswerId;
                return (
                  <div key={m.id} className={`enc-msg ${mine ? 'user' : 'bot'} ${m.isError ? 'error' : ''}`} data-testid={mine ? 'user-message' : 'answer'}>
                    {mine ? <img className="enc-avatar" src={avatarOf(settings.userAvatar)} alt="" /> : <span className="enc-bot"><Bot size={16} /></span>}
                    <div className="enc-msg-col">
                      {(m.content || m.docs?.length || !m.images?.length || !mine) && (
                        <div className="enc-bubble">
                          {m.docs?.map((d) => (
                            <span key={d.name} className="enc-doc-chip">
                              <FileText size={12} /> {d.name}（{d.charCount.toLocaleString('en-US')} 字）
                            </span>
                          ))}
                          {waiting ? (
                            <span className="enc-thinking">
                              <span className="enc-bounce" />
                              <span className="enc-bounce" />
                              <span className="enc-bounce" />
                              思考中...
                            </span>
                          ) : mine || m.isError ? (
                            m.content && <div className="enc-plain selectable">{m.content}</div>
                          ) : (
                            <AnswerBody text={m.content} onSaveFile={saveFile} />
                          )}
                        </div>
                      )}
                      {m.images?.length ? (
                        <div className="enc-thumbs">
                          {m.images.map((src, i) => (
                            <img key={i} src={src} alt="" className="enc-thumb" onClick={() => setViewer(src)} />
                          ))}
                        </div>
                      ) : null}
                      <div className="enc-msg-foot">
                        <span>{m.createdAt}</span>
                        {finished && m.content && !m.isError && (
                          <span className="enc-actions">
                            <button type="button" onClick={() => void copy(m)}>
                              {copiedId === m.id ? <Check size={12} /> : <Copy size={12} />} {copiedId === m.id ? '已复制' : '复制'}
                            </button>
                            <button type="button" onClick={() => void exportWord(m)}>
                              <FileDown size={12} /> 存为 Word
                            </button>
                            {hasTable(m.content) && (
                              <button type="button" onClick={() => void exportTable(m)}>
                                <Table2 size={12} /> 存为表格
                              </button>
                            )}
                          </span>
                        )}
                      </div>
                    </div>
                  </div>
                );
              })}
              <div ref={endRef} />
            </div>
          )}
          {dragging && <div className="enc-drop">松开上传图片或文档</div>}
        </div>

        <div className="enc-composer">
          {(docs.length > 0 || images.length > 0) && (
            <div className="enc-pending">
              {docs.map((d, i) => (
                <span key={`${d.name}-${i}`} className="enc-doc-chip pending" data-testid="pending-doc">
                  <FileText size={12} />
                  <span className="enc-doc-name">{d.name}</span>
                  <span className="enc-muted">{d.charCount}字</span>
                  <button type="button" aria-label="移除" onClick={() => setDocs((l) => l.filter((_, j) => j !== i))}>
                    <X size={11} />
                  </button>
                </span>
              ))}
              {images.map((src, i) => (
                <span key={i} className="enc-pending-img" data-testid="pending-image">
                  <img src={src} alt="" />
                  <button type="button" aria-label="移除" onClick={() => setImages((l) => l.filter((_, j) => j !== i))}>
                    <X size={11} />
                  </button>
                </span>
              ))}
            </div>
          )}
          <div className="enc-input-row">
            <button type="button" className="icon-btn" title="上传图片" aria-label="上传图片" onClick={() => imageInput.current?.click()}>
              <ImagePlus size={17} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="上传文档（Word .docx / Excel .xlsx / CSV / TXT / 代码）"
              aria-label="上传文档"
              onClick={() => docInput.current?.click()}
            >
              <Paperclip size={17} />
            </button>
            <textarea
              ref={box}
              className="enc-box"
              rows={1}
              value={text}
              placeholder="发消息，或粘贴/拖入图片与文档..."
              onChange={(e) => setText(e.target.value)}
              onPaste={onPaste}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  void send(text, images, docs, false);
                }
              }}
            />
            {busy ? (
              <button type="button" className="enc-send stop" title="停止生成" aria-label="停止生成" onClick={stop}>
                <Square size={14} fill="currentColor" />
              </button>
            ) : (
              <button
                type="button"
                className="enc-send"
                title="发送"
                aria-label="发送"
                disabled={!canSend}
                onClick={() => void send(text, images, docs, false)}
              >
                <Send size={15} />
              </button>
            )}
          </div>
          <input
            ref={imageInput}
            type="file"
            accept="image/*"
            multiple
            hidden
            data-testid="image-input"
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = '';
              void addFiles(files);
            }}
          />
          <input
            ref={docInput}
            type="file"
            accept={DOCUMENT_ACCEPT}
            multiple
            hidden
            data-testid="doc-input"
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = '';
              void addFiles(files);
            }}
          />
        </div>
      </section>

      {menu && (
        <div className="enc-menu card-surface" style={{ left: menu.x, top: menu.y }} role="menu">
          <button type="button" onClick={() => (setEditing(menu.role), setMenu(null))}>
            编辑角色
          </button>
          <button type="button" onClick={() => (togglePin(menu.role), setMenu(null))}>
            {menu.role.pinned ? '取消置顶' : '置顶角色'}
          </button>
          <button type="button" onClick={() => (clearChat(menu.role), setMenu(null))}>
            清空对话
          </button>
          <div className="enc-menu-divider" />
          <button type="button" className="danger" onClick={() => (deleteRole(menu.role), setMenu(null))}>
            删除角色
          </button>
        </div>
      )}
      {editing && <RoleEditor role={editing === 'new' ? null : editing} onCancel={() => setEditing(null)} onSave={saveRole} />}
      {viewer && (
        <div className="enc-viewer" onClick={() => setViewer(null)} data-testid="image-viewer">
          <img src={viewer} alt="" />
        </div>
      )}
    </div>
  );
}

/**
 * "知识百科": chats with a language model, one per role. Answers stream in
 * through the chat transport; roles and chats live in local storage. The
 * session (roles, chats, the running request) is useChatSession, the
 * composer's content useComposer; this file lays them out.
 */
import { Settings2, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import type { AppSettings, DashboardSnapshot } from '../../services/types';
import { avatarOf } from '../appAvatar';
import type { IncomingDraft } from '../Dashboard';
import { isAiReady } from './chatRequest';
import { Composer } from './Composer';
import { ConfigStrip } from './ConfigStrip';
import { MessageRow } from './MessageRow';
import { RoleEditor } from './RoleEditor';
import { RoleList } from './RoleList';
import { menuAt, RoleMenu, type RoleMenuState } from './RoleMenu';
import type { AiConfig, Role } from './types';
import { useAnswerActions } from './useAnswerActions';
import { useChatSession } from './useChatSession';
import { useComposer } from './useComposer';
import './encyclopedia.css';

export interface EncyclopediaPanelProps {
  snapshot: DashboardSnapshot;
  settings: AppSettings;
  incomingDraft: IncomingDraft | null;
  onConsumeDraft: () => void;
  /** Resolves false when the back end refused the save (the shell has shown its text). */
  onUpdateSettings: (change: Partial<AppSettings>) => Promise<boolean>;
  onToast: (text: string) => void;
}

const configOf = (s: AppSettings): AiConfig => ({ aiProvider: s.aiProvider, aiBaseUrl: s.aiBaseUrl, aiApiKey: s.aiApiKey, aiModel: s.aiModel });
const n = (v: number) => Math.round(v).toLocaleString('en-US');

export function EncyclopediaPanel({ snapshot, settings, incomingDraft, onConsumeDraft, onUpdateSettings, onToast }: EncyclopediaPanelProps) {
  const config = configOf(settings);
  const ready = isAiReady(config);
  const [configOpen, setConfigOpen] = useState(() => !ready);
  const [form, setForm] = useState<AiConfig>(config);
  const [viewer, setViewer] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [editing, setEditing] = useState<Role | 'new' | null>(null);
  const [menu, setMenu] = useState<RoleMenuState | null>(null);
  const imageInput = useRef<HTMLInputElement>(null);
  const docInput = useRef<HTMLInputElement>(null);
  const endRef = useRef<HTMLDivElement>(null);

  const session = useChatSession({ config, onToast, onNotReady: () => setConfigOpen(true) });
  const { role, chat, busy, runningAnswerId } = session;
  const composer = useComposer({ incomingDraft, onConsumeDraft, onToast });
  const [copiedId, actions] = useAnswerActions(role?.name ?? '', onToast);
  const closeMenu = useCallback(() => setMenu(null), []);
  const model = settings.aiModel.trim() || 'glm-4v-flash';

  // The four fields follow the settings whenever those change.
  useEffect(() => {
    setForm(configOf(settings));
  }, [settings.aiProvider, settings.aiBaseUrl, settings.aiApiKey, settings.aiModel]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    endRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' });
  }, [chat, role?.id]);

  const sendComposer = () => {
    if (session.send(composer.text, composer.images, composer.docs)) composer.clear();
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    const files = [...e.dataTransfer.files];
    if (files.length) void composer.addFiles(files);
  };
  // Success is claimed only once the back end has stored the configuration;
  // a refusal's text is shown by the shell, and the strip opens again on the
  // stored values.
  const saveConfig = async () => {
    const saved = await onUpdateSettings({
      aiProvider: form.aiProvider,
      aiBaseUrl: form.aiBaseUrl.trim(),
      aiApiKey: form.aiApiKey.trim(),
      aiModel: form.aiModel.trim(),
    });
    setConfigOpen(false);
    if (saved) onToast('已保存模型配置 ✨');
  };

  const today = snapshot.today;
  const starters = [
    { title: '帮我生成一份 Word 合同 / 方案', run: () => session.send('帮我写一份简洁规范的项目合作协议草稿，请给我生成 Word 文件。', [], []) },
    {
      title: '点评我今天的工位数据',
      run: () =>
        session.send(
          `我今天敲了 ${n(today.keyCount)} 次键盘、点了 ${n(today.leftClicks + today.rightClicks + today.middleClicks)} 次鼠标，最高手速 ${n(today.peakKpm)} KPM，专注了 ${n(today.activeSeconds / 60)} 分钟。请你点评一下我今天的状态并给个放松建议！`,
          [],
          [],
        ),
    },
    { title: '上传 Word / Excel 文档帮我读', run: () => docInput.current?.click() },
    { title: '上传截图 / 照片让我识别', run: () => imageInput.current?.click() },
  ];

  if (!role) return null;
  const avatar = avatarOf(settings.userAvatar);
  return (
    <div className="enc" data-testid="encyclopedia">
      <RoleList
        roles={session.roles}
        chats={session.chats}
        selectedId={role.id}
        ready={ready}
        model={model}
        onNew={() => setEditing('new')}
        onSelect={session.select}
        onMenu={(e: MouseEvent, r: Role) => {
          e.preventDefault();
          setMenu(menuAt(e, r));
        }}
        onOpenConfig={() => setConfigOpen(true)}
      />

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
          <span className="dchip enc-model-chip">{model}</span>
          <span className="enc-head-spacer" />
          <button type="button" className={`enc-config-btn ${configOpen || !ready ? 'on' : ''}`} onClick={() => setConfigOpen((o) => !o)}>
            <Settings2 size={14} /> 模型配置
          </button>
          {chat.length > 0 && (
            <button type="button" className="icon-btn" title="清空当前角色对话" aria-label="清空当前角色对话" onClick={() => session.clearChat(role)}>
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
              {chat.map((m) => (
                <MessageRow
                  key={m.id}
                  message={m}
                  avatar={avatar}
                  writing={m.id === runningAnswerId}
                  copied={copiedId === m.id}
                  actions={actions}
                  onViewImage={setViewer}
                />
              ))}
              <div ref={endRef} />
            </div>
          )}
          {dragging && <div className="enc-drop">松开上传图片或文档</div>}
        </div>

        <Composer composer={composer} busy={busy} onSend={sendComposer} onStop={session.stop} imageInput={imageInput} docInput={docInput} />
      </section>

      {menu && (
        <RoleMenu
          menu={menu}
          onClose={closeMenu}
          onEdit={setEditing}
          onTogglePin={session.togglePin}
          onClear={session.clearChat}
          onDelete={session.deleteRole}
        />
      )}
      {editing && (
        <RoleEditor
          role={editing === 'new' ? null : editing}
          onCancel={() => setEditing(null)}
          onSave={(draft) => session.saveRole(draft, editing === 'new' ? null : editing) && setEditing(null)}
        />
      )}
      {viewer && (
        <div className="enc-viewer" onClick={() => setViewer(null)} data-testid="image-viewer">
          <img src={viewer} alt="" />
        </div>
      )}
    </div>
  );
}

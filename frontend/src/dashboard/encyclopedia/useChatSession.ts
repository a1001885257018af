/**
 * The chat session: roles, the per-role chats, the selected role and the one
 * running request. Streamed pieces are applied by the answer's id, so a role
 * switch or a cleared chat can never receive them.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { buildChatRequest, isAiReady, runChat } from './chatRequest';
import type { RoleDraft } from './RoleEditor';
import { loadChats, loadRoles, saveChats, saveRoles, throttledSaver } from './stores';
import { chatTransport, isAbort } from './transport';
import type { AiConfig, ChatDoc, ChatMessage, ChatStore, Role } from './types';

export const STOPPED = '（已停止生成）';

const hhmm = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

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

const without = (chats: ChatStore, roleId: string): ChatStore => {
  const { [roleId]: _gone, ...rest } = chats;
  return rest;
};

export interface ChatSessionOptions {
  config: AiConfig;
  onToast: (text: string) => void;
  /** Called instead of sending when the model is not configured. */
  onNotReady: () => void;
}

export function useChatSession({ config, onToast, onNotReady }: ChatSessionOptions) {
  const [roles, setRoles] = useState<Role[]>(() => loadRoles());
  const [chats, setChats] = useState<ChatStore>(() => loadChats());
  const [roleId, setRoleId] = useState<string>(() => roles[0]?.id ?? 'encyclopedia');
  const [busy, setBusy] = useState(false);

  const running = useRef<Running | null>(null);
  const chatsRef = useRef(chats);
  chatsRef.current = chats;
  // Read at send time, so `send` stays the same function while the settings change.
  const latest = useRef({ config, onToast, onNotReady });
  latest.current = { config, onToast, onNotReady };
  const saver = useMemo(() => throttledSaver((c) => saveChats(c)), []);

  const role: Role | undefined = roles.find((r) => r.id === roleId) ?? roles[0];
  const roleRef = useRef(role);
  roleRef.current = role;
  const chat = chats[role?.id ?? ''] ?? [];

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

  const stop = useCallback(() => {
    const r = running.current;
    if (!r) return;
    running.current = null;
    r.controller.abort();
    setChats((c) => patchAnswer(c, r.roleId, r.answerId, stoppedAnswer));
    setBusy(false);
  }, []);

  /**
   * Starts an answer to the text and attachments in the selected role's chat.
   * False when there is nothing to send, a request runs or the model is not
   * configured (then the composer keeps its content).
   */
  const send = useCallback((raw: string, sendImages: string[], sendDocs: ChatDoc[]): boolean => {
    const t = raw.trim();
    const target = roleRef.current;
    if ((!t && !sendImages.length && !sendDocs.length) || running.current || !target) return false;
    const { config: cfg } = latest.current;
    if (!isAiReady(cfg)) {
      latest.current.onNotReady();
      latest.current.onToast('请先在「模型配置」填入 API Key');
      return false;
    }
    const now = Date.now();
    const user: ChatMessage = { id: `u_${now}`, role: 'user', content: t, createdAt: hhmm() };
    if (sendImages.length) user.images = sendImages;
    if (sendDocs.length) user.docs = sendDocs;
    const answer: ChatMessage = { id: `a_${now + 1}`, role: 'assistant', content: '', createdAt: hhmm() };
    const history = [...(chatsRef.current[target.id] ?? []), user];
    setChats((c) => ({ ...c, [target.id]: [...(c[target.id] ?? []), user, answer] }));
    const controller = new AbortController();
    const mine: Running = { controller, roleId: target.id, answerId: answer.id };
    running.current = mine;
    setBusy(true);
    const apply = (patch: (m: ChatMessage) => ChatMessage) => setChats((c) => patchAnswer(c, target.id, answer.id, patch));
    void (async () => {
      try {
        const request = buildChatRequest(cfg, target.systemPrompt, history);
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
    })();
    return true;
  }, []);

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
    setChats((c) => without(c, target.id));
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
    setChats((c) => without(c, target.id));
    if (target.id === roleId) setRoleId(next[0].id);
    onToast(`已删除「${target.name}」`);
  };
  const togglePin = (target: Role) => {
    writeRoles(roles.map((r) => (r.id === target.id ? { ...r, pinned: !r.pinned } : r)));
    onToast(target.pinned ? '已取消置顶' : `已置顶「${target.name}」📌`);
  };
  /** Updates `editing` or adds (and selects) a new role; false when the draft is incomplete. */
  const saveRole = (draft: RoleDraft, editing: Role | null): boolean => {
    const name = draft.name.trim();
    const prompt = draft.systemPrompt.trim();
    if (!name || !prompt) {
      onToast('请填写角色名称和提示词');
      return false;
    }
    const emoji = draft.emoji.trim() || '✨';
    if (editing) {
      writeRoles(roles.map((r) => (r.id === editing.id ? { ...r, name, emoji, systemPrompt: prompt } : r)));
      onToast(`已更新「${name}」`);
    } else {
      const created: Role = { id: `role_${Date.now()}`, name, emoji, systemPrompt: prompt };
      writeRoles([...roles, created]);
      select(created.id);
      onToast(`已新建「${name}」`);
    }
    return true;
  };
  const sortedRoles = useMemo(() => [...roles.filter((r) => r.pinned), ...roles.filter((r) => !r.pinned)], [roles]);

  return {
    roles: sortedRoles,
    chats,
    role,
    chat,
    busy,
    runningAnswerId: busy ? running.current?.answerId : undefined,
    send,
    stop,
    select,
    clearChat,
    deleteRole,
    togglePin,
    saveRole,
  };
}

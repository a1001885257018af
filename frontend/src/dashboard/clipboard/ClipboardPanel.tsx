/**
 * The clipboard keeper: the history the back end records, with figures,
 * filters, search and the actions on each item. The list is only ever what the
 * back end last answered: actions call their commands, and the
 * clipboard-updated event they cause brings the new state.
 */
import { ClipboardCopy } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import * as api from '../../services/api';
import type { ClipboardItem, ClipboardStatePayload } from '../../services/types';
import { ClipboardFilters } from './ClipboardFilters';
import { ClipboardImage, clipboardImageDataUrl, clipboardImageSource } from './ClipboardImage';
import { ClipboardItemCard } from './ClipboardItemCard';
import { ClipboardStats } from './ClipboardStats';
import { copiedToast, EMPTY_STATE, visibleItems, type FilterId } from './clipboardView';
import { errorText } from '../../services/errorText';
import './clipboard.css';

/** What the AI chat receives: the text of an item, or the picture of an image item. */
export type ClipboardDraft = { text: string } | { image: string };

export interface ClipboardPanelProps {
  onAskAi(draft: ClipboardDraft): void;
  onToast(text: string): void;
}

/** How long the copy button confirms a copy. */
export const COPIED_MS = 1400;

/** The back end's state, loaded now and on every clipboard-updated; a failed load keeps the last one. */
function useClipboardState(): ClipboardStatePayload {
  const [state, setState] = useState<ClipboardStatePayload>(EMPTY_STATE);
  useEffect(() => {
    let live = true;
    let asked = 0;
    let shown = 0;
    const load = () => {
      const n = ++asked;
      api.getClipboardState().then(
        (next) => {
          // Answers can overtake each other; an older one never replaces a newer.
          if (!live || n < shown) return;
          shown = n;
          setState(next);
        },
        () => undefined,
      );
    };
    const off = api.onClipboardUpdated(load);
    load();
    return () => {
      live = false;
      off();
    };
  }, []);
  return state;
}

/** The item whose copy button confirms; a later copy's confirmation is never cut short by an earlier timer. */
function useJustCopied(): [number | null, (id: number) => void] {
  const [copied, setCopied] = useState<{ id: number; token: number } | null>(null);
  const nextToken = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);
  const confirm = useCallback((id: number) => {
    const token = nextToken.current++;
    setCopied({ id, token });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied((current) => (current?.token === token ? null : current));
    }, COPIED_MS);
    timers.current.add(timer);
  }, []);
  return [copied?.id ?? null, confirm];
}

/**
 * Ask-AI: text goes over at once; a picture is read first (large ones take a
 * moment), while its card shows it is being prepared. One hand-over at a time:
 * another click on the same card waits for the first, a click on another card
 * replaces it, and closing the panel (leaving the tab) drops it.
 */
function useAskAi(onAskAi: (draft: ClipboardDraft) => void, onToast: (text: string) => void): [number | null, (item: ClipboardItem) => void] {
  const [preparing, setPreparing] = useState<number | null>(null);
  const pending = useRef<{ id: number; controller: AbortController } | null>(null);
  const latest = useRef({ onAskAi, onToast });
  latest.current = { onAskAi, onToast };
  useEffect(
    () => () => {
      pending.current?.controller.abort();
      pending.current = null;
    },
    [],
  );
  const ask = useCallback((item: ClipboardItem) => {
    if (pending.current?.id === item.id) return;
    pending.current?.controller.abort();
    pending.current = null;
    setPreparing(null);
    if (!clipboardImageSource(item)) {
      latest.current.onAskAi({ text: item.content });
      return;
    }
    const mine = { id: item.id, controller: new AbortController() };
    pending.current = mine;
    setPreparing(item.id);
    const { signal } = mine.controller;
    clipboardImageDataUrl(item, signal)
      .then(
        (image) => {
          if (!signal.aborted) latest.current.onAskAi(image ? { image } : { text: item.content });
        },
        (e: unknown) => {
          if (!signal.aborted) latest.current.onToast(errorText(e) || '读取图片失败');
        },
      )
      .finally(() => {
        if (pending.current !== mine) return;
        pending.current = null;
        setPreparing(null);
      });
  }, []);
  return [preparing, ask];
}

export function ClipboardPanel({ onAskAi, onToast }: ClipboardPanelProps) {
  const state = useClipboardState();
  const [filter, setFilter] = useState<FilterId>('all');
  const [search, setSearch] = useState('');
  const [justCopied, confirmCopied] = useJustCopied();
  const [preview, setPreview] = useState<ClipboardItem | null>(null);
  const [preparing, askAi] = useAskAi(onAskAi, onToast);

  useEffect(() => {
    if (!preview) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setPreview(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [preview]);

  const shown = visibleItems(state.items, filter, search);

  const copy = (item: ClipboardItem) => {
    api.copyClipboardItem(item.id).then(
      () => {
        confirmCopied(item.id);
        onToast(copiedToast(item));
      },
      (e: unknown) => onToast(errorText(e) || '复制失败'),
    );
  };
  const togglePin = (item: ClipboardItem) => {
    api.toggleClipboardPin(item.id).then(
      (pinned) => onToast(pinned ? '已置顶收藏（永久保留）📌' : '已取消置顶'),
      () => undefined,
    );
  };
  const remove = (item: ClipboardItem) => {
    api.deleteClipboardItem(item.id).catch(() => undefined);
  };
  const clearUnpinned = () => {
    api.clearClipboardItems(true).then(() => onToast('已清空非置顶记录，置顶收藏已保留 ✨'), () => undefined);
  };
  const togglePause = () => {
    api.setClipboardPaused(!state.paused).then(
      (paused) => onToast(paused ? '已暂停剪贴板监听（隐私保护中）' : '已恢复实时监听剪贴板'),
      () => undefined,
    );
  };

  return (
    <div className="clipboard" data-testid="clipboard">
      <ClipboardStats state={state} onTogglePause={togglePause} />
      <ClipboardFilters
        state={state}
        filter={filter}
        search={search}
        onFilter={setFilter}
        onSearch={setSearch}
        onClearUnpinned={clearUnpinned}
      />
      {shown.length === 0 ? (
        <section className="card-surface cb-empty" data-testid="cb-empty">
          <ClipboardCopy size={30} />
          <p>
            {state.totalCount === 0
              ? '按 Ctrl+C 复制任意文字、链接、代码或截图，这里会立刻自动分类收纳'
              : '当前筛选条件下暂无记录'}
          </p>
        </section>
      ) : (
        <div className="cb-grid" data-testid="cb-grid">
          {shown.map((item) => (
            <ClipboardItemCard
              key={item.id}
              item={item}
              justCopied={justCopied === item.id}
              preparing={preparing === item.id}
              onAskAi={askAi}
              onCopy={copy}
              onTogglePin={togglePin}
              onDelete={remove}
              onPreview={setPreview}
            />
          ))}
        </div>
      )}
      {preview && (
        <div className="cb-preview" data-testid="cb-preview" role="dialog" aria-label="大图预览" onClick={() => setPreview(null)}>
          <ClipboardImage item={preview} alt="大图预览" />
        </div>
      )}
    </div>
  );
}

import { AlignLeft, Check, Code2, Copy, Hash, ImageIcon, Link2, LoaderCircle, Pin, Sparkles, Trash2, type LucideIcon } from 'lucide-react';
import type { CSSProperties } from 'react';
import type { ClipboardItem } from '../../services/types';
import { ClipboardImage, clipboardImageSource } from './ClipboardImage';
import { categoryStyle, itemMeta, shortTime, type CategoryId } from './clipboardView';

const ICONS: Record<CategoryId, LucideIcon> = { link: Link2, code: Code2, number: Hash, text: AlignLeft, image: ImageIcon };

export interface ClipboardItemCardProps {
  item: ClipboardItem;
  justCopied: boolean;
  /** Its picture is being read for the AI chat. */
  preparing: boolean;
  onAskAi(item: ClipboardItem): void;
  onCopy(item: ClipboardItem): void;
  onTogglePin(item: ClipboardItem): void;
  onDelete(item: ClipboardItem): void;
  onPreview(item: ClipboardItem): void;
}

/** One history item. Content, captions and links are shown as text only. */
export function ClipboardItemCard({ item, justCopied, preparing, onAskAi, onCopy, onTogglePin, onDelete, onPreview }: ClipboardItemCardProps) {
  const style = categoryStyle(item.category);
  const Icon = ICONS[style.id];
  const isImage = style.id === 'image';
  const hasPicture = clipboardImageSource(item) !== null;
  return (
    <article
      className={`card-surface cb-item${item.pinned ? ' is-pinned' : ''}`}
      data-testid="cb-item"
      data-id={item.id}
      style={{ '--cat': style.colour } as CSSProperties}
    >
      <header className="cb-item-head">
        <span className="cb-cat-badge">
          <Icon size={13} />
          {style.label}
        </span>
        {item.pinned && <span className="badge badge-accent cb-pinned-badge">置顶</span>}
        {item.truncated && !isImage && <span className="badge badge-amber cb-cut-badge">已截断</span>}
        {item.copyCount > 1 && <span className="cb-copies num">×{item.copyCount}</span>}
        <time className="cb-time num">{shortTime(item.updatedAt)}</time>
      </header>
      <div className="cb-item-body">
        {hasPicture ? (
          <button type="button" className="cb-thumb" title="查看大图" onClick={() => onPreview(item)}>
            <ClipboardImage item={item} alt={item.content} />
          </button>
        ) : style.id === 'code' ? (
          <pre className="cb-code">{item.content}</pre>
        ) : (
          <p className={`cb-text${style.id === 'link' ? ' is-link' : ''}`}>{item.content}</p>
        )}
      </div>
      <footer className="cb-item-foot">
        <span className={`cb-meta num${item.truncated && !isImage ? ' is-cut' : ''}`}>{itemMeta(item)}</span>
        <div className="cb-actions">
          <button
            type="button"
            className={`cb-act cb-ask${preparing ? ' is-busy' : ''}`}
            title="带着这条内容直达知识百科问 AI"
            aria-busy={preparing}
            onClick={() => onAskAi(item)}
          >
            {preparing ? <LoaderCircle size={13} className="cb-spin" /> : <Sparkles size={13} />}
            {preparing ? '准备图片…' : '问 AI'}
          </button>
          <button
            type="button"
            className={`cb-act cb-copy${justCopied ? ' is-done' : ''}`}
            data-testid="cb-copy"
            onClick={() => onCopy(item)}
          >
            {justCopied ? <Check size={13} /> : <Copy size={13} />}
            {justCopied ? '已复制' : '复制'}
          </button>
          <button
            type="button"
            className={`cb-icon-act${item.pinned ? ' is-on' : ''}`}
            title={item.pinned ? '取消置顶' : '置顶收藏'}
            aria-pressed={item.pinned}
            onClick={() => onTogglePin(item)}
          >
            <Pin size={14} />
          </button>
          <button type="button" className="cb-icon-act cb-delete" title="删除" onClick={() => onDelete(item)}>
            <Trash2 size={14} />
          </button>
        </div>
      </footer>
    </article>
  );
}

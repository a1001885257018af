import { Copy, Plus, StickyNote as NoteIcon, Trash2 } from 'lucide-react';
import { useState } from 'react';
import type { StickyNote, ToolBundle } from '../toolBundle';
import { copyText } from './copyText';
import { localClock } from './dates';
import { NOTE_COLOURS, noteColourOf } from './noteColours';

export interface NotesCardProps {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  onToast(text: string): void;
}

export function NotesCard({ tools, onUpdateTools, onToast }: NotesCardProps) {
  const [colour, setColour] = useState('cream');
  const setNotes = (notes: StickyNote[]) => onUpdateTools({ ...tools, notes });
  const add = () => {
    const now = new Date();
    setNotes([{ id: `note_${now.getTime()}`, content: '', color: colour, updatedAt: localClock(now) }, ...tools.notes]);
  };
  return (
    <section className="card-surface tl-card tl-notes" data-testid="tool-notes">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <NoteIcon size={18} /> 随手便利贴
        </h2>
        <div className="note-tools">
          <div className="note-dots" role="group" aria-label="颜色">
            {Object.entries(NOTE_COLOURS).map(([name, dot]) => (
              <button
                type="button"
                key={name}
                className={name === colour ? 'is-on' : ''}
                style={{ background: dot }}
                aria-label={name}
                aria-pressed={name === colour}
                onClick={() => setColour(name)}
              />
            ))}
          </div>
          <button type="button" className="btn-obsidian btn-small" onClick={add}>
            <Plus size={14} /> 新便利贴
          </button>
        </div>
      </div>
      <div className="note-grid">
        {tools.notes.map((n) => {
          const c = noteColourOf(n.color);
          return (
            <div
              key={n.id}
              className="note"
              data-testid="note"
              style={{ background: `var(--note-${c}-bg)`, borderColor: `color-mix(in srgb, ${NOTE_COLOURS[c]} 30%, transparent)` }}
            >
              <textarea
                rows={3}
                value={n.content}
                placeholder="记点什么..."
                aria-label="便利贴内容"
                onChange={(e) =>
                  setNotes(tools.notes.map((x) => (x.id === n.id ? { ...x, content: e.target.value, updatedAt: localClock(new Date()) } : x)))
                }
              />
              <div className="note-foot">
                <i style={{ background: NOTE_COLOURS[c] }} />
                <span className="num">{n.updatedAt}</span>
                <span className="note-actions">
                  <button
                    type="button"
                    className="tl-hover-btn"
                    aria-label="复制"
                    onClick={() => n.content && copyText(n.content, onToast, '已复制便利贴内容')}
                  >
                    <Copy size={13} />
                  </button>
                  <button type="button" className="tl-hover-btn" aria-label="删除" onClick={() => setNotes(tools.notes.filter((x) => x.id !== n.id))}>
                    <Trash2 size={13} />
                  </button>
                </span>
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}

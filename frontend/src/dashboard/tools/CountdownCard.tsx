import { CalendarHeart, Plus, Trash2, X } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { Countdown, ToolBundle } from '../toolBundle';
import { dayCount, daysUntil, localDate } from './dates';
import { useDraft } from '../resume';

export const COUNTDOWN_EMOJI = ['💗', '🎂', '🎉', '✈️', '💍', '🌸', '🎯', '🔥'];

export interface CountdownCardProps {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  onToast(text: string): void;
}

export function CountdownCard({ tools, onUpdateTools, onToast }: CountdownCardProps) {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useDraft('countdown-title');
  const [date, setDate] = useState(() => localDate(new Date()));
  const [kind, setKind] = useState<Countdown['kind']>('anniversary');
  const [emoji, setEmoji] = useState(COUNTDOWN_EMOJI[0]);
  const now = new Date();

  const save = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = title.trim();
    if (!trimmed || !date) return;
    const entry: Countdown = { id: `cd_${Date.now()}`, title: trimmed, date, kind, emoji };
    onUpdateTools({ ...tools, countdowns: [entry, ...tools.countdowns] });
    setOpen(false);
    setTitle('');
    onToast(`已添加「${trimmed}」`);
  };

  return (
    <section className="card-surface tl-card tl-countdown" data-testid="tool-countdowns">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <CalendarHeart size={18} /> 纪念日与倒数日
        </h2>
        <button type="button" className="btn-soft btn-small" onClick={() => setOpen((o) => !o)}>
          {open ? <X size={14} /> : <Plus size={14} />} 添加
        </button>
      </div>
      {open && (
        <form className="cd-form card-soft" onSubmit={save}>
          <div className="cd-form-row">
            <input className="tl-input" value={title} onChange={(e) => setTitle(e.target.value)} placeholder="标题（如：恋爱纪念日 / 生日）" aria-label="标题" />
            <input className="tl-input cd-date" type="date" value={date} onChange={(e) => setDate(e.target.value)} aria-label="日期" />
          </div>
          <div className="cd-form-row">
            <div className="tl-switch" role="group">
              <button type="button" className={kind === 'anniversary' ? 'is-on is-focus' : ''} onClick={() => setKind('anniversary')}>
                纪念日(正数)
              </button>
              <button type="button" className={kind === 'countdown' ? 'is-on is-blue' : ''} onClick={() => setKind('countdown')}>
                倒数日(倒计)
              </button>
            </div>
            <div className="cd-emoji" role="group" aria-label="图标">
              {COUNTDOWN_EMOJI.map((e) => (
                <button type="button" key={e} className={e === emoji ? 'is-on' : ''} onClick={() => setEmoji(e)}>
                  {e}
                </button>
              ))}
            </div>
            <button type="submit" className="btn-obsidian btn-small" disabled={!title.trim() || !date}>
              保存
            </button>
          </div>
        </form>
      )}
      <ul className="cd-list">
        {tools.countdowns.map((c) => {
          const shown = dayCount(c.kind, daysUntil(c.date, now));
          return (
            <li key={c.id} className="cd-row card-soft" data-testid="countdown-row">
              <span className="cd-emoji-big">{c.emoji}</span>
              <span className="cd-text">
                <b>{c.title}</b>
                <small className="num">{c.date}</small>
              </span>
              <span className={`cd-count ${c.kind === 'countdown' ? 'is-countdown' : 'is-anniversary'}`}>
                <small>{shown.caption}</small>
                <b className="num">
                  {shown.number}
                  {shown.unit && <i>{shown.unit}</i>}
                </b>
              </span>
              <button
                type="button"
                className="tl-hover-btn"
                aria-label="删除"
                onClick={() => onUpdateTools({ ...tools, countdowns: tools.countdowns.filter((x) => x.id !== c.id) })}
              >
                <Trash2 size={14} />
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

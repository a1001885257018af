import { Bell, Check, Plus, Trash2 } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { TodoItem, ToolBundle } from '../toolBundle';
import { localClock } from './dates';
import { useDraft } from '../resume';

export interface TodoCardProps {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  onToast(text: string): void;
}

export function TodoCard({ tools, onUpdateTools, onToast }: TodoCardProps) {
  const [text, setText] = useDraft('todo-text');
  const [time, setTime] = useDraft('todo-time');
  const todos = tools.todos;
  const done = todos.filter((t) => t.done).length;
  const setTodos = (next: TodoItem[]) => onUpdateTools({ ...tools, todos: next });

  const add = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = text.trim();
    if (!trimmed) return;
    const now = new Date();
    const todo: TodoItem = { id: `todo_${now.getTime()}`, text: trimmed, done: false, createdAt: localClock(now) };
    if (time) todo.remindTime = time;
    setTodos([todo, ...todos]);
    setText('');
    setTime('');
    if (time) onToast(`已添加待办，将在 ${time} 通过桌宠提醒 ⏰`);
  };

  return (
    <section className="card-surface tl-card tl-todo" data-testid="tool-todos">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <Bell size={18} /> 今日待办
        </h2>
        <span className="badge badge-soft num" data-testid="todo-count">
          {done}/{todos.length}
        </span>
      </div>
      <form className="todo-form" onSubmit={add}>
        <input className="tl-input" value={text} onChange={(e) => setText(e.target.value)} placeholder="添加待办事项..." aria-label="待办内容" />
        <input
          className="tl-input todo-time"
          type="time"
          value={time}
          onChange={(e) => setTime(e.target.value)}
          title="可选：设置定时提醒（到点桌宠头顶弹窗）"
          aria-label="提醒时间"
        />
        <button type="submit" className="round-btn is-accent" disabled={!text.trim()} aria-label="添加待办">
          <Plus size={16} />
        </button>
      </form>
      <ul className="todo-list">
        {todos.length === 0 && <li className="tl-empty">今天还没有待办，轻松一下~</li>}
        {todos.map((t) => (
          <li key={t.id} className={`todo-row${t.done ? ' is-done' : ''}`}>
            <button
              type="button"
              className="todo-check"
              aria-label={t.done ? '标记未完成' : '标记完成'}
              onClick={() => setTodos(todos.map((x) => (x.id === t.id ? { ...x, done: !x.done } : x)))}
            >
              {t.done && <Check size={12} strokeWidth={3} />}
            </button>
            <span className="todo-text" title={t.text}>
              {t.text}
            </span>
            {t.remindTime && (
              <span className="todo-bell num">
                <Bell size={11} /> {t.remindTime}
              </span>
            )}
            <button type="button" className="tl-hover-btn" aria-label="删除" onClick={() => setTodos(todos.filter((x) => x.id !== t.id))}>
              <Trash2 size={14} />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

import { Copy, Landmark, Type } from 'lucide-react';
import { useState } from 'react';
import { INVALID_AMOUNT, amountInCapitals, countText } from './capitals';
import { copyText } from './copyText';
import { useDraft } from '../resume';

export function CapitalsCard({ onToast }: { onToast(text: string): void }) {
  const [mode, setMode] = useState<'capitals' | 'count'>('capitals');
  const [input, setInput] = useDraft('capitals-input');
  const switchTo = (m: typeof mode) => {
    setMode(m);
    setInput('');
  };
  const result = amountInCapitals(input);
  const counts = countText(input);
  return (
    <section className="card-surface tl-card tl-capitals" data-testid="tool-capitals">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          {mode === 'capitals' ? <Landmark size={18} /> : <Type size={18} />} {mode === 'capitals' ? '金额转大写' : '字数统计'}
        </h2>
        <div className="tl-switch" role="group">
          <button type="button" className={mode === 'capitals' ? 'is-on is-focus' : ''} onClick={() => switchTo('capitals')}>
            大写
          </button>
          <button type="button" className={mode === 'count' ? 'is-on is-focus' : ''} onClick={() => switchTo('count')}>
            字数
          </button>
        </div>
      </div>
      {mode === 'capitals' ? (
        <>
          <input className="tl-input" value={input} onChange={(e) => setInput(e.target.value)} placeholder="输入金额，如 12800.50..." aria-label="金额" />
          <div className={`cap-result card-soft selectable${result === INVALID_AMOUNT ? ' is-error' : ''}${result ? '' : ' is-example'}`} data-testid="capitals-result">
            {result || '例：壹万贰仟捌佰元整'}
          </div>
          <div className="pw-actions">
            <button
              type="button"
              className="btn-obsidian btn-small"
              disabled={!result || result === INVALID_AMOUNT}
              onClick={() => copyText(result, onToast, '已复制大写金额 📋')}
            >
              <Copy size={14} /> 复制
            </button>
          </div>
        </>
      ) : (
        <>
          <textarea className="tl-input cnt-text" rows={3} value={input} onChange={(e) => setInput(e.target.value)} placeholder="粘贴或输入文本立刻统计字数..." aria-label="文本" />
          <div className="cnt-row num" data-testid="counts">
            <span className="card-soft">总字符 {counts.total}</span>
            <span className="card-soft">中文 {counts.chinese}</span>
            <span className="card-soft">非空 {counts.nonBlank}</span>
          </div>
        </>
      )}
    </section>
  );
}

import { Calculator, Copy } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { CALC_KEYS, CALC_START, keyForKeyboard, pressKey, type CalcKey } from './calculator';
import { copyText } from './copyText';

const KEY_CLASS: Partial<Record<CalcKey, string>> = {
  C: 'is-fn',
  DEL: 'is-fn',
  '%': 'is-fn',
  '÷': 'is-op',
  '×': 'is-op',
  '-': 'is-op',
  '+': 'is-op',
  '=': 'is-eq',
  '0': 'is-wide',
};

export function CalculatorCard({ onToast }: { onToast(text: string): void }) {
  const [state, setState] = useState(CALC_START);
  const press = (key: CalcKey) => setState((s) => pressKey(s, key));
  const copy = () => copyText(state.display, onToast, `已复制结果：${state.display}`);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const key = keyForKeyboard(e.key);
    if (!key) return;
    e.preventDefault();
    e.stopPropagation();
    press(key);
  };
  return (
    <section className="card-surface tl-card tl-calc" tabIndex={0} onKeyDown={onKeyDown} data-testid="tool-calculator">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <Calculator size={18} /> 计算器
        </h2>
        <button type="button" className="tl-icon" title="复制结果（支持键盘直接输入数字与回车）" onClick={copy}>
          <Copy size={15} />
        </button>
      </div>
      <button type="button" className="calc-display num" title="点击复制结果 · 选中卡片可直接敲键盘计算" onClick={copy} data-testid="calc-display">
        {state.display}
      </button>
      <div className="calc-keys">
        {CALC_KEYS.map((k) => (
          <button type="button" key={k} className={`calc-key ${KEY_CLASS[k] ?? ''}`} onClick={() => press(k)} tabIndex={-1}>
            {k}
          </button>
        ))}
      </div>
    </section>
  );
}

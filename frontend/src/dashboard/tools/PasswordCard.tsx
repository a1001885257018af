import { Copy, KeyRound, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { copyText } from './copyText';
import { PASSWORD_LENGTHS, generatePassword } from './password';

export function PasswordCard({ onToast }: { onToast(text: string): void }) {
  const [length, setLength] = useState<number>(12);
  const [password, setPassword] = useState(() => generatePassword(12));
  const choose = (n: number) => {
    setLength(n);
    setPassword(generatePassword(n));
  };
  return (
    <section className="card-surface tl-card tl-password" data-testid="tool-password">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <KeyRound size={18} /> 密码 / 暗号生成
        </h2>
      </div>
      <div className="pw-lengths">
        {PASSWORD_LENGTHS.map((n) => (
          <button type="button" key={n} className={`dchip${n === length ? ' is-active' : ''}`} onClick={() => choose(n)}>
            {n}位
          </button>
        ))}
      </div>
      <div className="pw-value card-soft selectable num" data-testid="password">
        {password}
      </div>
      <div className="pw-actions">
        <button type="button" className="btn-soft btn-small" onClick={() => setPassword(generatePassword(length))}>
          <RefreshCw size={14} /> 重新生成
        </button>
        <button type="button" className="btn-obsidian btn-small" onClick={() => copyText(password, onToast, '已复制生成的随机密码 📋')}>
          <Copy size={14} /> 复制
        </button>
      </div>
    </section>
  );
}

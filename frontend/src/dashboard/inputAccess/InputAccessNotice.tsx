import { useCallback, useEffect, useState } from 'react';
import { getInputAccess, setInputAccess, setKeyboardLayout } from '../../services/api';
import type { InputAccessStatus } from '../../services/types';
import {
  ACCESS_EXPLAINED,
  accessAction,
  actionLabel,
  failureText,
  layoutOutcomeText,
  outcomeText,
  showsNotice,
} from './inputAccess';
import './inputAccess.css';

export interface InputAccessNoticeProps {
  onToast(text: string): void;
  /** The status to start from (tests); otherwise read from the back end. */
  initialStatus?: InputAccessStatus | null;
}

/**
 * On a Wayland session: says which input is counted and offers the user's
 * consent to reading the input devices (or taking it back), and the keyboard
 * layout keys are counted with. Nothing on X11.
 */
export function InputAccessNotice({ onToast, initialStatus = null }: InputAccessNoticeProps) {
  const [status, setStatus] = useState<InputAccessStatus | null>(initialStatus);
  const [busy, setBusy] = useState(false);
  const [layout, setLayout] = useState(initialStatus?.keyboardLayoutOverride ?? '');
  const [open, setOpen] = useState(true);

  useEffect(() => {
    if (initialStatus) return;
    let live = true;
    getInputAccess()
      .then((s) => {
        if (!live || !s) return;
        setStatus(s);
        setLayout(s.keyboardLayoutOverride);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [initialStatus]);

  const action = status ? accessAction(status) : 'grant';
  const onAccess = useCallback(() => {
    if (busy) return;
    setBusy(true);
    setInputAccess(action === 'grant')
      .then((s) => {
        setStatus(s);
        onToast(outcomeText(action, s));
      })
      .catch((e: unknown) => onToast(failureText(e, '授权请求失败，请稍后重试')))
      .finally(() => setBusy(false));
  }, [action, busy, onToast]);

  const onLayout = useCallback(() => {
    setKeyboardLayout(layout.trim())
      .then((s) => {
        setStatus(s);
        setLayout(s.keyboardLayoutOverride);
        onToast(layoutOutcomeText(s));
      })
      .catch((e: unknown) => onToast(failureText(e, '键盘布局保存失败')));
  }, [layout, onToast]);

  if (!showsNotice(status)) return null;
  return (
    <section className="card-surface ia-notice" data-testid="input-access" data-source={status.source}>
      <div className="ia-head">
        <div>
          <div className="eyebrow">Wayland</div>
          <h2 className="ia-title">{status.source === 'evdev' ? '正在统计所有程序中的输入' : '只统计了部分输入'}</h2>
        </div>
        <button type="button" className="ia-fold" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? '收起' : '展开'}
        </button>
      </div>
      {open && (
        <>
          <p className="ia-text" data-testid="input-access-notice">
            {status.notice}
          </p>
          {action === 'grant' && <p className="ia-text ia-warn">{ACCESS_EXPLAINED}</p>}
          <div className="ia-actions">
            <button
              type="button"
              className={`ia-button${action === 'grant' ? ' is-primary' : ''}`}
              data-testid="input-access-action"
              data-action={action}
              disabled={busy}
              onClick={onAccess}
            >
              {actionLabel(action, busy)}
            </button>
          </div>
          <div className="ia-layout">
            <label htmlFor="ia-layout-input">键盘布局</label>
            <input
              id="ia-layout-input"
              data-testid="input-access-layout"
              value={layout}
              placeholder={`跟随系统（${status.keyboardLayout || 'us'}）`}
              onChange={(e) => setLayout(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') onLayout();
              }}
            />
            <button type="button" className="ia-button" onClick={onLayout}>
              应用
            </button>
          </div>
        </>
      )}
    </section>
  );
}

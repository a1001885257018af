import { useEffect, useState } from 'react';
import { onStatsTick } from '../../services/api';
import { SAVE_NOTICE_TEXT, SAVE_NOTICE_TITLE, nextSaveFailure } from './saveNotice';
import './saveNotice.css';

export interface SaveNoticeProps {
  /** The reason to start from (tests); otherwise learnt from the statistics ticks. */
  initialFailure?: string | null;
}

/** One lasting notice while counts cannot be written; nothing while they can. */
export function SaveNotice({ initialFailure = null }: SaveNoticeProps) {
  const [failure, setFailure] = useState<string | null>(initialFailure);
  useEffect(() => onStatsTick((tick) => setFailure((current) => nextSaveFailure(current, tick))), []);
  if (!failure) return null;
  return (
    <section className="card-surface save-notice" role="status" data-testid="save-notice">
      <h2 className="save-notice-title">{SAVE_NOTICE_TITLE}</h2>
      <p className="save-notice-text">{SAVE_NOTICE_TEXT}</p>
      <p className="save-notice-reason">原因：{failure}</p>
    </section>
  );
}

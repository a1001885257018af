import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { StatsTickPayload } from '../../services/types';
import { SaveNotice } from './SaveNotice';
import { SAVE_NOTICE_TEXT, SAVE_NOTICE_TITLE, nextSaveFailure } from './saveNotice';

const tick = (writeError?: string | null): StatsTickPayload => ({
  kpm: 0,
  todayKeys: 12,
  todayClicks: 0,
  todayScrolls: 0,
  todayDistanceM: 0,
  activeSeconds: 3,
  peakKpm: 0,
  mood: 'happy',
  ...(writeError === undefined ? {} : { writeError }),
});

const LOCKED = '数据库正被其他程序占用：database is locked';
const FULL = '磁盘空间不足：database or disk is full';

describe('save notice', () => {
  it.each([
    ['writes fail: it appears', null, tick(LOCKED), LOCKED],
    ['they still fail: it stays', LOCKED, tick(LOCKED), LOCKED],
    ['the reason changes: it says the new one', LOCKED, tick(FULL), FULL],
    ['a write succeeds: it goes', FULL, tick(null), null],
    ['writes succeed: nothing', null, tick(null), null],
    ['an empty reason counts as none', LOCKED, tick(''), null],
    ['a tick that does not say keeps it', LOCKED, tick(undefined), LOCKED],
  ] as const)('%s', (_name, current, next, shown) => {
    expect(nextSaveFailure(current, next)).toBe(shown);
  });

  it('says what failed and that the counts will be saved', () => {
    const html = renderToStaticMarkup(<SaveNotice initialFailure={FULL} />);
    expect(html).toContain(SAVE_NOTICE_TITLE);
    expect(html).toContain(SAVE_NOTICE_TEXT);
    expect(html).toContain(`原因：${FULL}`);
    expect(SAVE_NOTICE_TEXT).toContain('自动保存');
  });

  it('shows nothing while writes succeed', () => {
    expect(renderToStaticMarkup(<SaveNotice />)).toBe('');
  });
});

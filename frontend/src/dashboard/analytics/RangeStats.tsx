import { useEffect, useState } from 'react';
import { getStatsRange } from '../../services/api';
import { isInsideApp, saveFileDialog, writeTextFile } from '../../services/bridge';
import type { AppSettings, StatsRange } from '../../services/types';
import { errorText } from '../../services/errorText';
import { duration, rankBarWidth, withSeparators } from '../stats';
import { csvFileName, statsCsv } from './statsCsv';
import { RANGE_PRESETS, dayText, rangeFor, type RangePreset } from './statsRange';
import { KeysClicksBars } from './TrendCard';

export interface RangeStatsProps {
  settings: AppSettings;
  onUpdateSettings: (change: Partial<AppSettings>) => Promise<boolean>;
  onToast: (text: string) => void;
}

/** Totals, chart and both rankings for a chosen span, with its CSV export. */
export function RangeStats({ settings, onUpdateSettings, onToast }: RangeStatsProps) {
  const [preset, setPreset] = useState<RangePreset>('week');
  const today = dayText(new Date());
  const [custom, setCustom] = useState({ from: today, to: today });
  const [range, setRange] = useState<StatsRange | null>(null);
  const choice = rangeFor(preset, new Date(), custom);

  useEffect(() => {
    let live = true;
    getStatsRange(choice.from, choice.to, choice.bucket).then(
      (r) => live && setRange(r),
      (e: unknown) => live && onToast(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [choice.from, choice.to, choice.bucket, settings.appStatsEnabled, onToast]);

  const exportCsv = async () => {
    if (!range || !isInsideApp()) return;
    try {
      const path = await saveFileDialog({ title: '导出统计', defaultName: csvFileName(range), filterName: 'CSV 表格', filterExtension: 'csv' });
      if (!path) return;
      await writeTextFile(path, statsCsv(range));
      onToast('统计已导出为 CSV');
    } catch (e) {
      onToast(errorText(e));
    }
  };

  const data = (range?.points ?? []).map((p) => ({ day: p.start.slice(5), keys: p.keys, clicks: p.clicks }));
  const programs = range?.programs.slice(0, 10) ?? [];
  const programMax = programs.reduce((m, p) => Math.max(m, p.keys + p.clicks), 0);
  const keys = range?.keys.slice(0, 10) ?? [];
  const keyMax = keys.reduce((m, k) => Math.max(m, k.count), 0);

  return (
    <section className="card-surface an-card" data-testid="range-stats">
      <div className="card-head">
        <h2 className="bento-title">时间段统计</h2>
        <div className="range-picker" role="group" aria-label="时间段">
          {RANGE_PRESETS.map((p) => (
            <button key={p.id} type="button" className={p.id === preset ? 'btn-soft active' : 'btn-soft'} aria-pressed={p.id === preset} onClick={() => setPreset(p.id)}>
              {p.label}
            </button>
          ))}
          <button type="button" className="btn-soft" onClick={exportCsv} disabled={!range || !isInsideApp()} data-testid="range-export">
            导出 CSV
          </button>
        </div>
      </div>
      {preset === 'custom' && (
        <div className="range-custom">
          <input type="date" aria-label="开始日期" value={custom.from} max={today} onChange={(e) => setCustom({ ...custom, from: e.target.value })} />
          <span>至</span>
          <input type="date" aria-label="结束日期" value={custom.to} max={today} onChange={(e) => setCustom({ ...custom, to: e.target.value })} />
        </div>
      )}
      {range && (
        <>
          <div className="trend-tiles" data-testid="range-totals">
            {[
              ['按键', withSeparators(range.totals.keys)],
              ['点击', withSeparators(range.totals.clicks)],
              ['滚轮', withSeparators(range.totals.scrolls)],
              ['活跃时长', duration(range.totals.activeSeconds)],
            ].map(([label, value]) => (
              <div key={label} className="tile card-soft">
                <div className="eyebrow">{label}</div>
                <div className="tile-value num">{value}</div>
              </div>
            ))}
          </div>
          <div className="trend-chart">
            <KeysClicksBars data={data} />
          </div>
          <div className="an-pair">
            <div>
              <h3 className="eyebrow">常用键位</h3>
              <ol className="top-keys" data-testid="range-keys">
                {keys.map((k, i) => (
                  <li key={k.keyCode}>
                    <span className="rank num">{i + 1}</span>
                    <span className="key-cap">{k.keyLabel}</span>
                    <div className="bar">
                      <i style={{ width: `${rankBarWidth(k.count, keyMax)}%` }} />
                    </div>
                    <span className="num count">{withSeparators(k.count)}</span>
                  </li>
                ))}
              </ol>
            </div>
            <div data-testid="range-programs">
              <h3 className="eyebrow">程序排行（按键 + 点击）</h3>
              {!range.programsAvailable ? (
                <p className="empty-text" data-testid="programs-unavailable">
                  当前桌面（如 Wayland 会话）不告诉其他程序哪个窗口在前台，因此无法按程序统计。
                </p>
              ) : !settings.appStatsEnabled ? (
                <div className="empty-text">
                  <p>按程序统计默认关闭。开启后只记录每个程序每天的按键和点击次数，不记录按了哪些键，也不记录窗口标题；密码管理器等程序始终不记录。</p>
                  <button type="button" className="btn-soft" onClick={() => void onUpdateSettings({ appStatsEnabled: true })}>
                    开启按程序统计
                  </button>
                </div>
              ) : (
                <>
                  {programs.length === 0 ? (
                    <p className="empty-text">这段时间还没有按程序记录的次数。</p>
                  ) : (
                    <ol className="top-keys">
                      {programs.map((p, i) => (
                        <li key={p.program}>
                          <span className="rank num">{i + 1}</span>
                          <span className="program-name" title={p.program}>
                            {p.program}
                          </span>
                          <div className="bar">
                            <i style={{ width: `${rankBarWidth(p.keys + p.clicks, programMax)}%` }} />
                          </div>
                          <span className="num count">{withSeparators(p.keys + p.clicks)}</span>
                        </li>
                      ))}
                    </ol>
                  )}
                  <button type="button" className="btn-soft" onClick={() => void onUpdateSettings({ appStatsEnabled: false })}>
                    关闭按程序统计
                  </button>
                </>
              )}
            </div>
          </div>
        </>
      )}
    </section>
  );
}

import { Loader2, RefreshCw, Rocket } from 'lucide-react';
import { useState } from 'react';
import type { AppSettings } from '../../services/types';
import { APP_VERSION, DEFAULT_UPDATE_FEED, NO_RELEASE_YET, UpdateProgressBar, useUpdater, type UpdateOffer } from '../update';
import { checkToast, checkToken, feedAddress, resultLine } from './settingsRules';
import { errorText } from '../../services/errorText';

export interface UpdateStripProps {
  settings: AppSettings;
  /** The messenger card's token input is not shared; the stored token is the fallback. */
  tokenText?: string;
  onUpdateSettings(change: Partial<AppSettings>): void;
  onToast(text: string): void;
}

/**
 * Version, update address and the manual check. The upgrade uses the page's
 * one update state, the same the update dialog shows, so only one update can
 * ever be started.
 */
export function UpdateStrip({ settings, tokenText = '', onUpdateSettings, onToast }: UpdateStripProps) {
  const { check, startUpdate, progress, upgrading } = useUpdater();
  const [address, setAddress] = useState(() => settings.updateFeedUrl.trim() || DEFAULT_UPDATE_FEED);
  const [result, setResult] = useState<UpdateOffer | null>(null);
  const [checking, setChecking] = useState(false);

  const runCheck = async () => {
    const feed = feedAddress(address, settings.updateFeedUrl, DEFAULT_UPDATE_FEED);
    if (feed.fill) setAddress(feed.address);
    if (feed.save) onUpdateSettings({ updateFeedUrl: feed.address });
    setChecking(true);
    try {
      const found = await check(feed.address, checkToken(tokenText, settings.messengerGiteeToken));
      if (!found) return;
      setResult(found);
      onToast(checkToast(found, APP_VERSION, NO_RELEASE_YET));
    } catch (error) {
      onToast(errorText(error));
    } finally {
      setChecking(false);
    }
  };

  const upgrade = async () => {
    if (!result?.hasUpdate || !result.downloadUrl || upgrading) return;
    onToast('正在下载新版程序并自动重启...');
    try {
      await startUpdate(result);
    } catch (error) {
      onToast(errorText(error));
    }
  };

  return (
    <section className="card-surface set-strip" data-testid="set-update">
      <div className="set-strip-row">
        <span className="badge badge-soft set-version" data-testid="set-version">
          v{APP_VERSION} · tessel MIT
        </span>
        <span className="set-credit">3D 猫猫由 tessel 渲染器绘制（MIT 许可），基于 three.js r128</span>
      </div>
      <div className="set-strip-row">
        <input
          className="set-input"
          aria-label="更新地址"
          placeholder="https://gitee.com/用户名/仓库名 或 https://…/manifest.json"
          value={address}
          onChange={(e) => setAddress(e.target.value)}
        />
        <button type="button" className="btn-soft set-check" disabled={checking} onClick={() => void runCheck()}>
          {checking ? <Loader2 size={15} className="spin" /> : <RefreshCw size={15} />}
          {checking ? '检测中...' : '检查更新'}
        </button>
        {result?.hasUpdate && (
          <button type="button" className="btn-obsidian set-upgrade" disabled={upgrading} onClick={() => void upgrade()}>
            <Rocket size={15} />
            {upgrading ? '更新中...' : `立即升级 v${result.latestVersion}`}
          </button>
        )}
      </div>
      {upgrading && progress ? (
        <UpdateProgressBar progress={progress} />
      ) : (
        result && (
          <p className={`set-result${result.hasUpdate ? ' has-update' : ''}`} data-testid="set-update-result">
            {resultLine(result)}
          </p>
        )
      )}
    </section>
  );
}

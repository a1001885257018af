import { X } from 'lucide-react';
import { UpdateProgressBar } from './UpdateProgressBar';
import type { UpdateOffer } from './updateCheck';
import { useUpdater } from './updater';
import './update.css';

interface Props {
  offer: UpdateOffer;
  onClose(): void;
  onToast(text: string): void;
}

/** The modal offering a found release; while the update runs it shows its progress. */
export function UpdateDialog({ offer, onClose, onToast }: Props) {
  const { progress, upgrading, startUpdate } = useUpdater();
  const busy = upgrading || progress !== null;
  const upgrade = () => {
    startUpdate(offer).catch((error: Error) => onToast(error.message));
  };
  return (
    <div className="update-backdrop" data-testid="update-dialog">
      <div className="update-dialog" role="dialog" aria-modal="true" aria-labelledby="update-dialog-title">
        {!busy && (
          <button type="button" className="update-close" aria-label="关闭" onClick={onClose}>
            <X size={16} />
          </button>
        )}
        <h2 id="update-dialog-title" className="update-title">
          发现新版本 v{offer.latestVersion}
        </h2>
        <div className="update-current">当前版本 v{offer.currentVersion}</div>
        <div className="update-notes" data-testid="update-notes">
          {offer.releaseNotes}
        </div>
        {busy && progress ? (
          <UpdateProgressBar progress={progress} />
        ) : (
          <div className="update-actions">
            <button type="button" className="update-later" onClick={onClose}>
              稍后再说
            </button>
            <button type="button" className="update-now" onClick={upgrade}>
              立即更新并重启
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

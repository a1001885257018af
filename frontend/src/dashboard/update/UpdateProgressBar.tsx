import type { UpdateProgress } from '../../services/types';

/** Bar width in per cent: the progress percent held to 4–100, or 35 without a number. */
export function progressBarPercent(progress: UpdateProgress): number {
  const p = progress.percent;
  if (typeof p !== 'number' || !Number.isFinite(p)) return 35;
  return Math.min(100, Math.max(4, p));
}

/** The latest progress message above a bar. */
export function UpdateProgressBar({ progress }: { progress: UpdateProgress }) {
  return (
    <div className="update-progress" data-testid="update-progress" data-stage={progress.stage}>
      <div className="update-progress-message">{progress.message}</div>
      <div className="update-progress-track">
        <div className="update-progress-fill" style={{ width: `${progressBarPercent(progress)}%` }} />
      </div>
    </div>
  );
}

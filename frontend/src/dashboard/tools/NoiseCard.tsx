import { Headphones, Volume2 } from 'lucide-react';
import { useCallback, useSyncExternalStore, type CSSProperties } from 'react';
import { NO_SOUND_OUTPUT, NOISE_KINDS, type NoisePlayer } from './noise';

export function NoiseCard({ noise }: { noise: NoisePlayer }) {
  const subscribe = useCallback((l: () => void) => noise.subscribe(l), [noise]);
  const kind = useSyncExternalStore(subscribe, () => noise.kind);
  const volume = useSyncExternalStore(subscribe, () => noise.volume);
  const unheard = useSyncExternalStore(subscribe, () => noise.unheard);
  return (
    <section className="card-surface tl-card tl-noise" data-testid="tool-noise">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <Headphones size={18} /> 专注白噪音
        </h2>
        {unheard ? (
          <span className="badge badge-amber">听不到声音</span>
        ) : (
          kind && <span className="badge badge-mint">播放中</span>
        )}
      </div>
      <div className="noise-kinds">
        {NOISE_KINDS.map((k) => (
          <button
            type="button"
            key={k.kind}
            className={`noise-kind card-soft${kind === k.kind ? ' is-on' : ''}`}
            aria-pressed={kind === k.kind}
            onClick={() => noise.toggle(k.kind)}
          >
            <span className="noise-emoji">{k.emoji}</span>
            {k.label}
          </button>
        ))}
      </div>
      {unheard && (
        <p className="noise-unheard" role="status">
          {NO_SOUND_OUTPUT}
        </p>
      )}
      <label className="noise-volume">
        <Volume2 size={15} />
        <input
          type="range"
          min={0.05}
          max={1}
          step={0.05}
          value={volume}
          style={{ '--fill': `${((volume - 0.05) / 0.95) * 100}%` } as CSSProperties}
          onChange={(e) => noise.setVolume(Number(e.target.value))}
          aria-label="音量"
        />
        <span className="num">{Math.round(volume * 100)}%</span>
      </label>
    </section>
  );
}

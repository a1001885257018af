import type { FloatKind } from './petLayout';

export interface FloatLabel {
  id: number;
  text: string;
  /** Percent of the view's width. */
  x: number;
  /** Px above the view's bottom. */
  bottom: number;
  kind: FloatKind;
}

export interface FloatLabelsProps {
  labels: readonly FloatLabel[];
}

export function FloatLabels({ labels }: FloatLabelsProps) {
  return (
    <>
      {labels.map((label) => (
        <span
          key={label.id}
          className={`pet-float pet-float-${label.kind}`}
          style={{ left: `${label.x}%`, bottom: label.bottom }}
        >
          {label.text}
        </span>
      ))}
    </>
  );
}

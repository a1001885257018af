import type { ReactNode } from 'react';

export interface SettingsCardProps {
  eyebrow: string;
  title: string;
  testId: string;
  className?: string;
  aside?: ReactNode;
  children: ReactNode;
}

/** One card of the settings tab: an eyebrow, a title and its content. */
export function SettingsCard({ eyebrow, title, testId, className, aside, children }: SettingsCardProps) {
  return (
    <section className={`card-surface set-card${className ? ` ${className}` : ''}`} data-testid={testId}>
      <div className="card-head">
        <div>
          <div className="eyebrow">{eyebrow}</div>
          <h2 className="bento-title set-title">{title}</h2>
        </div>
        {aside}
      </div>
      {children}
    </section>
  );
}

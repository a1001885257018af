export interface ComingSoonProps {
  label: string;
}

/** Stand-in for a panel that has not been built yet. */
export function ComingSoon({ label }: ComingSoonProps) {
  return (
    <section className="card-surface coming" data-testid="coming">
      <div className="coming-emoji">🐾</div>
      <div className="bento-title">{label}</div>
      <p className="eyebrow">即将上线，敬请期待</p>
    </section>
  );
}

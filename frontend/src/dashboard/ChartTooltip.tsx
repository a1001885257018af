/** The charts' tooltip: a small card in the page's palette. */
export interface ChartTooltipProps {
  active?: boolean;
  label?: string | number;
  payload?: readonly { name?: string | number; value?: unknown; color?: string }[];
}

export function ChartTooltip({ active, label, payload }: ChartTooltipProps) {
  if (!active || !payload?.length) return null;
  return (
    <div className="chart-tip">
      <div className="chart-tip-label">{label}</div>
      {payload.map((p) => (
        <div key={String(p.name)} className="chart-tip-row num">
          <i style={{ background: p.color }} />
          {p.name}: {String(p.value)}
        </div>
      ))}
    </div>
  );
}

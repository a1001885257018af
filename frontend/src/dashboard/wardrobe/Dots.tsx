/** An item's colours as a row of dots on its tile. */
export function Dots({ colours }: { colours: string[] }) {
  return (
    <span className="wr-dots" aria-hidden>
      {colours.map((c, i) => (
        <i key={i} style={{ background: c }} />
      ))}
    </span>
  );
}

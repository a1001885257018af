/**
 * Paints the HTML overlays (sleep marker spans and key labels) into a 2D
 * canvas that already holds the WebGL frame, so a capture shows what the
 * user sees.
 */

function opacityOf(el: Element): number {
  let o = 1;
  for (let e: Element | null = el; e; e = e.parentElement) {
    const v = parseFloat(getComputedStyle(e).opacity);
    if (Number.isFinite(v)) o *= v;
    if (e === document.body) break;
  }
  return o;
}

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  r = Math.max(0, Math.min(r, h / 2, w / 2));
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

function drawText(ctx: CanvasRenderingContext2D, el: HTMLElement, box: DOMRect, origin: DOMRect, scale: number): void {
  const cs = getComputedStyle(el);
  ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${parseFloat(cs.fontSize) * scale}px ${cs.fontFamily}`;
  ctx.fillStyle = cs.color;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const cx = (box.left - origin.left + box.width / 2) * scale;
  const cy = (box.top - origin.top + box.height / 2) * scale;
  ctx.fillText(el.textContent ?? '', cx, cy, 0.95 * box.width * scale);
}

export function paintOverlays(
  ctx: CanvasRenderingContext2D,
  host: HTMLElement,
  sleepMarker: HTMLElement,
  labels: HTMLElement[],
  scale: number,
): void {
  const origin = host.getBoundingClientRect();
  const base = ctx.globalAlpha;
  if (sleepMarker.isConnected && getComputedStyle(sleepMarker).display !== 'none') {
    for (const span of Array.from(sleepMarker.children) as HTMLElement[]) {
      ctx.save();
      ctx.globalAlpha = base * opacityOf(span);
      ctx.shadowColor = 'rgba(30,24,10,0.22)';
      ctx.shadowBlur = 2 * scale;
      ctx.shadowOffsetY = 2 * scale;
      drawText(ctx, span, span.getBoundingClientRect(), origin, scale);
      ctx.restore();
    }
  }
  for (const el of labels) {
    if (!el.isConnected) continue;
    const box = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    ctx.save();
    ctx.globalAlpha = base * opacityOf(el);
    const x = (box.left - origin.left) * scale;
    const y = (box.top - origin.top) * scale;
    const radius = (parseFloat(cs.borderTopLeftRadius) || 7) * scale;
    roundedRect(ctx, x, y, box.width * scale, box.height * scale, Math.min(radius, (box.height * scale) / 2));
    ctx.shadowColor = 'rgba(0,0,0,0.14)';
    ctx.shadowBlur = 8 * scale;
    ctx.shadowOffsetY = 3 * scale;
    ctx.fillStyle = cs.backgroundColor;
    ctx.fill();
    ctx.shadowColor = 'transparent';
    ctx.strokeStyle = cs.borderTopColor;
    ctx.lineWidth = (parseFloat(cs.borderTopWidth) || 1) * scale;
    ctx.stroke();
    drawText(ctx, el, box, origin, scale);
    ctx.restore();
  }
}

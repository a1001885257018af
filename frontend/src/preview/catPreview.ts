/**
 * Preview page for the cat renderer: one cat in a pet-sized host. The query
 * carries the renderer's own preview switches (eyes, coat, wall, sleep, pose,
 * left, hover, a) plus the page's: w and h (host size in px), layout,
 * leftMouse, labels (show key labels), idle=0 (no idle actions).
 */
import '../pet/catOverlay.css';

const q = new URLSearchParams(window.location.search);
const host = document.getElementById('host') as HTMLDivElement;
const w = Number(q.get('w'));
const h = Number(q.get('h'));
if (w > 0) host.style.width = `${w}px`;
if (h > 0) host.style.height = `${h}px`;

const errors: string[] = [];
const cat = window.createCat?.(host, {
  coat: q.get('coatId') ?? undefined,
  idleActions: q.get('idle') !== '0',
  onError: (m) => errors.push(m),
});
if (cat) {
  cat.setOptions({
    showKeyboard: true,
    showMouse: true,
    followKeys: true,
    leftMouse: q.get('leftMouse') === '1',
    showKeyLabels: q.get('labels') !== '0',
  });
  cat.setLayout(q.get('layout') ?? '65');
}

Object.assign(window, { cat: cat ?? null, catErrors: errors, catHost: host });

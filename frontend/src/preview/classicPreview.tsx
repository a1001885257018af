/**
 * Preview page for the classic figure: renders the variants handed to
 * `window.renderClassic` (or one variant from the query: outfit, accessory,
 * keyboard, prop, theme, mood, left, right, mouse, size), each in a cell
 * named by `data-name`.
 */
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { ClassicPet, type ClassicPetProps } from '../pet/classic/ClassicPet';

export interface Variant extends ClassicPetProps {
  name: string;
}

const root = createRoot(document.getElementById('root')!);

function render(variants: Variant[]): void {
  flushSync(() => {
    root.render(
      <>
        {variants.map(({ name, ...props }) => (
          <div className="cell" data-name={name} key={name}>
            <ClassicPet {...props} />
          </div>
        ))}
      </>,
    );
  });
}

const q = new URLSearchParams(window.location.search);
render([
  {
    name: 'query',
    outfitId: q.get('outfit') ?? undefined,
    accessoryId: q.get('accessory') ?? undefined,
    keyboardSkinId: q.get('keyboard') ?? undefined,
    deskPropId: q.get('prop') ?? undefined,
    theme: q.get('theme') ?? 'sunny',
    mood: q.get('mood') ?? 'happy',
    leftTap: q.get('left') === '1',
    rightTap: q.get('right') === '1',
    mouseTap: q.get('mouse') === '1',
    size: Number(q.get('size')) || 240,
  },
]);

Object.assign(window, { renderClassic: render });

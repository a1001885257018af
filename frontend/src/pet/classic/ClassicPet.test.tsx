import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { ClassicPet, type ClassicPetProps } from './ClassicPet';
import { litKeys } from './catalogue';

function render(props: ClassicPetProps = {}): string {
  return renderToStaticMarkup(<ClassicPet {...props} />);
}

describe('ClassicPet', () => {
  it('sizes the 260 × 240 drawing to size × 0.92·size', () => {
    const m = render({ size: 178 });
    expect(m).toContain('viewBox="0 0 260 240"');
    expect(m).toContain('width="178"');
    expect(m).toContain(`height="${0.92 * 178}"`);
    expect(render()).toContain('width="240"');
  });

  it.each([
    ['blueberry_drop', '#9ED8FF'],
    ['starry_wizard', '#B79CFF'],
    ['no_such_hoodie', '#FFB5C5'],
    [undefined, '#FFB5C5'],
  ])('outfit %s is drawn in %s', (outfitId, primary) => {
    expect(render({ outfitId })).toContain(`fill="${primary}"`);
  });

  it.each([
    // A pack's colours win over the id, and its hair colour paints the hair and fringe.
    [{ outfitId: 'pack:p:fox', outfitColours: { primary: '#12AB34', secondary: '#FF85A2', accent: '#FFF2F6', hair: '#5A2D82' } }, ['#12AB34', '#5A2D82'], ['#FFB5C5', '#B37E6B']],
    [{ outfitId: 'blueberry_drop', outfitColours: { primary: '#12AB34', secondary: '#FF85A2', accent: '#FFF2F6' } }, ['#12AB34', '#B37E6B', '#9E6E5E'], ['#9ED8FF']],
    [{ keyboardSkinId: 'pack:p:keys', keyboardColours: { primary: '#FFE000', secondary: '#F6C445', accent: '#FF8FA8' } }, ['#FFE000'], ['#FFAAC0']],
  ])('%#: wears pack colours', (props, present, absent) => {
    const m = render(props);
    for (const colour of present) expect(m).toContain(`fill="${colour}"`);
    for (const colour of absent) expect(m).not.toContain(`fill="${colour}"`);
  });

  it('an unknown keyboard skin takes the first skin', () => {
    expect(render({ keyboardSkinId: 'nope' })).toContain('fill="#FFAAC0"');
    expect(render({ keyboardSkinId: 'mint_ice' })).toContain('fill="#7AD7C1"');
  });

  it.each([
    ['waterdrop_clip', 'translate(150 64) rotate(16)'],
    ['sakura_bow', 'translate(148 66) rotate(12)'],
    ['lightning_clip', 'translate(152 62) rotate(12)'],
    ['halo_star', 'translate(114 16)'],
  ])('draws accessory %s in its place', (accessoryId, transform) => {
    expect(render({ accessoryId })).toContain(`transform="${transform}"`);
  });

  it('draws no accessory and no prop for unknown ids', () => {
    const m = render({ accessoryId: 'crown_of_nothing', deskPropId: 'cactus' });
    expect(m).not.toContain('classic-accessory');
    expect(m).not.toContain('classic-prop');
  });

  it.each(['latte_succulent', 'strawberry_cake', 'lucky_piggy'])('draws desk prop %s', (deskPropId) => {
    expect(render({ deskPropId })).toContain(`data-prop="${deskPropId}"`);
  });

  it.each([
    ['sleepy', 'closed', true],
    ['petted', 'happy', false],
    ['hyper', 'open', false],
    ['focused', 'open', false],
    ['grumpy', 'open', false],
  ])('mood %s shows %s eyes (Zs: %s)', (mood, eyes, zzz) => {
    const m = render({ mood });
    expect(m).toContain(`data-eyes="${eyes}"`);
    expect(m.includes('classic-zzz')).toBe(zzz);
  });

  it('shows sparkles when hyper, petted or starry, never for an unknown mood in sunny', () => {
    expect(render({ mood: 'hyper' })).toContain('classic-sparkles');
    expect(render({ mood: 'petted' })).toContain('fill="#FF7A9C"');
    expect(render({ mood: 'happy', theme: 'starry' })).toContain('classic-sparkles');
    expect(render({ mood: 'grumpy' })).not.toContain('classic-sparkles');
  });

  it('uses the theme colours for ink and desk', () => {
    const starry = render({ theme: 'starry' });
    expect(starry).toContain('fill="#2E274A"');
    expect(starry).toContain('stroke="#3A2838"');
    expect(render()).toContain('fill="#E9C39B"');
  });
});

describe('litKeys', () => {
  it.each([
    [false, false, [], [], false],
    [true, false, [0, 1, 2, 3], [2], true],
    [false, true, [4, 5, 6, 7], [5], true],
    [true, true, [0, 1, 2, 3, 4, 5, 6, 7], [2, 5], true],
  ])('left %s right %s', (l, r, row1, row2, space) => {
    const k = litKeys(l, r);
    expect([...k.row1].sort()).toEqual(row1);
    expect([...k.row2].sort()).toEqual(row2);
    expect(k.space).toBe(space);
  });
});

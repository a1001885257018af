import { describe, expect, it } from 'vitest';
import { COATS, COAT_IDS, type Coat, coatById, coatColours, haloFor, luminance, showsStripes } from './coats';

describe('coat table', () => {
  it('every listed coat is found by its own id, and no two share one', () => {
    expect(new Set(COAT_IDS).size).toBe(COAT_IDS.length);
    for (const id of COAT_IDS) expect(coatById(id).id).toBe(id);
    expect(COAT_IDS[0]).toBe('tuxedo'); // the fallback comes first in the wardrobe
  });

  it('an unknown id gives the tuxedo coat', () => {
    expect(coatById('zebra').id).toBe('tuxedo');
    expect(coatById(undefined).id).toBe('tuxedo');
    expect(coatById('siamese').name).toBe('暹罗猫');
  });
});

describe('fur luminance and the canvas halo', () => {
  it.each([
    ['#ffffff', 1],
    ['#000000', 0],
    ['#e9973f', (0.2126 * 233 + 0.7152 * 151 + 0.0722 * 63) / 255],
  ])('luminance of %s is %f', (hex, l) => {
    expect(luminance(hex)).toBeCloseTo(l, 9);
  });

  it.each(COATS.map((c) => [c.id, c] as const))('%s gets the halo for its fur', (id, coat) => {
    const pale = ['white', 'calico', 'siamese', 'cream', 'silver'].includes(id);
    expect(haloFor(coat)).toEqual(pale ? { width: 0.7, colour: '#b5b1a2' } : { width: 1, colour: '#f1eee2' });
  });
});

describe('coat colours', () => {
  it.each(['tuxedo', 'black', 'tortie'])('dark coat %s without `shut` closes its eyes in the eye colour', (id) => {
    const c = coatById(id);
    expect(coatColours(c).shut).toBe(c.eye);
  });

  it('uses `shut` when given, else the line colour for a light coat', () => {
    expect(coatColours(coatById('siamese')).shut).toBe('#16110f');
    expect(coatColours(coatById('orange')).shut).toBe('#7a4312');
  });

  it('a custom coat lacking optional fields takes the fallbacks', () => {
    const custom: Coat = {
      id: 'photo', name: '我的猫', fur: '#8a6a4a', patch: '#eeeeee', line: '#222222', eye: '#33aa55',
      whisker: '#ffffff', stripe: '#553311', inner: '#cc8888',
    };
    expect(coatColours(custom)).toMatchObject({
      eye2: '#33aa55', ear: '#8a6a4a', legBase: '#8a6a4a', legTip: '#8a6a4a', legFade: [0.38, 0.62],
      lid: '#8a6a4a', shut: '#222222', whiskerOut: '#222222', tail: '#8a6a4a', highlight: '#33aa55',
    });
  });

  it('a pointed coat darkens its legs toward the tip and keeps its own ears and lids', () => {
    expect(coatColours(coatById('siamese'))).toMatchObject({ legBase: '#e2d6c0', legTip: '#2e2521', ear: '#2e2521', lid: '#2e2521' });
  });

  it('forehead marks show only where the stripe colour differs from the fur', () => {
    expect(COATS.filter(showsStripes).map((c) => c.id)).toEqual(['orange', 'tabby', 'blue', 'cream']);
  });
});

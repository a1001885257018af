/** Colours of the classic figure's wardrobe items, by catalogue. */

export interface ItemColours {
  primary: string;
  secondary: string;
  accent: string;
}

type Catalogue = readonly (ItemColours & { id: string })[];

export const OUTFITS: Catalogue = [
  { id: 'piggy_pink', primary: '#FFB5C5', secondary: '#FF8FA8', accent: '#FFE6EC' },
  { id: 'blueberry_drop', primary: '#9ED8FF', secondary: '#5EB4F5', accent: '#E6F5FF' },
  { id: 'matcha_cream', primary: '#A8DFB8', secondary: '#6CC48A', accent: '#ECF9F0' },
  { id: 'starry_wizard', primary: '#B79CFF', secondary: '#7F63D8', accent: '#F0E9FF' },
];

export const ACCESSORIES: Catalogue = [
  { id: 'waterdrop_clip', primary: '#70C8FF', secondary: '#3D9CEB', accent: '#E8F7FF' },
  { id: 'sakura_bow', primary: '#FF9BB3', secondary: '#FF6B8E', accent: '#FFF0F4' },
  { id: 'lightning_clip', primary: '#FFD15C', secondary: '#FF9F1C', accent: '#FFF9E5' },
  { id: 'halo_star', primary: '#FFE07D', secondary: '#F5A623', accent: '#FFFDF0' },
];

export const KEYBOARD_SKINS: Catalogue = [
  { id: 'sakura_cream', primary: '#FFAAC0', secondary: '#FFF6EE', accent: '#FFD97D' },
  { id: 'starry_rgb', primary: '#3B3363', secondary: '#6EC8FF', accent: '#FF84AD' },
  { id: 'milk_coffee', primary: '#D5A783', secondary: '#FFF8F0', accent: '#8E5E43' },
  { id: 'mint_ice', primary: '#7AD7C1', secondary: '#F2FFFC', accent: '#52B2FF' },
];

export const DESK_PROPS: Catalogue = [
  { id: 'latte_succulent', primary: '#D49B6A', secondary: '#7DC685', accent: '#FFF5EB' },
  { id: 'strawberry_cake', primary: '#FF8DA1', secondary: '#FFF7EE', accent: '#FF4D6D' },
  { id: 'lucky_piggy', primary: '#FFB2C6', secondary: '#FFD166', accent: '#FFF0F4' },
];

/** An unknown id takes the catalogue's first item's colours. */
export function colours(catalogue: Catalogue, id: string | undefined): ItemColours {
  const item = catalogue.find((i) => i.id === id) ?? catalogue[0];
  return { primary: item.primary, secondary: item.secondary, accent: item.accent };
}

export type Theme = 'sunny' | 'starry';

export interface ThemeColours {
  ink: string;
  deskTop: string;
  deskEdge: string;
}

export function themeColours(theme: string | undefined): ThemeColours {
  return theme === 'starry'
    ? { ink: '#3A2838', deskTop: '#2E274A', deskEdge: '#201A36' }
    : { ink: '#563830', deskTop: '#E9C39B', deskEdge: '#D2A376' };
}

/** Which keys light up for the taps: first-row indices, second-row indices, space bar. */
export function litKeys(leftTap: boolean, rightTap: boolean): { row1: Set<number>; row2: Set<number>; space: boolean } {
  const row1 = new Set<number>();
  const row2 = new Set<number>();
  if (leftTap) {
    [0, 1, 2, 3].forEach((i) => row1.add(i));
    row2.add(2);
  }
  if (rightTap) {
    [4, 5, 6, 7].forEach((i) => row1.add(i));
    row2.add(5);
  }
  return { row1, row2, space: leftTap || rightTap };
}

/**
 * The classic figure's wardrobe: outfits, hair accessories, keyboard skins and
 * desk props, in display order. Some items are locked until an achievement is
 * unlocked; `badge` names the unlocking condition on a locked card.
 */

export interface ItemColours {
  primary: string;
  secondary: string;
  accent: string;
}

export type CatalogueCategory = 'outfit' | 'accessory' | 'keyboard' | 'prop';

export interface CatalogueItem extends ItemColours {
  id: string;
  name: string;
  desc: string;
  category: CatalogueCategory;
  /** Absent: always available. */
  unlockAchievementId?: string;
  badge: string;
}

type Catalogue = readonly CatalogueItem[];

const item = (
  category: CatalogueCategory,
  id: string,
  name: string,
  desc: string,
  [primary, secondary, accent]: [string, string, string],
  unlockAchievementId: string | undefined,
  badge: string,
): CatalogueItem => ({ id, name, desc, category, primary, secondary, accent, badge, ...(unlockAchievementId ? { unlockAchievementId } : {}) });

export const OUTFITS: Catalogue = [
  item('outfit', 'piggy_pink', '樱粉小猪卫衣', 'Nimbi的经典招牌造型，软糯猪耳兜帽', ['#FFB5C5', '#FF8FA8', '#FFE6EC'], undefined, '默认'),
  item('outfit', 'blueberry_drop', '蓝莓水滴卫衣', '清透海盐蓝兜帽，灵感来自「Nimbi」字三水', ['#9ED8FF', '#5EB4F5', '#E6F5FF'], 'keys_500', '500键解锁'),
  item('outfit', 'matcha_cream', '抹茶奶盖卫衣', '治愈系春日抹茶绿，护眼清新工位搭子', ['#A8DFB8', '#6CC48A', '#ECF9F0'], 'streak_7', '7日陪伴'),
  item('outfit', 'starry_wizard', '星夜紫芋卫衣', '深空星光配色，深夜写代码的灵魂拍档', ['#B79CFF', '#7F63D8', '#F0E9FF'], 'keys_50000', '5万键解锁'),
];

export const ACCESSORIES: Catalogue = [
  item('accessory', 'waterdrop_clip', '小水滴发卡', '亮晶晶的蓝色小水滴，Nimbi专属标志', ['#70C8FF', '#3D9CEB', '#E8F7FF'], undefined, '默认'),
  item('accessory', 'sakura_bow', '樱花蝴蝶结', '飘落花瓣点缀的元气发饰', ['#FF9BB3', '#FF6B8E', '#FFF0F4'], undefined, '免费'),
  item('accessory', 'lightning_clip', '疾风闪电发卡', '手速突破 100 KPM 的荣耀徽章', ['#FFD15C', '#FF9F1C', '#FFF9E5'], 'speed_100', '100 KPM'),
  item('accessory', 'halo_star', '星光小皇冠', '闪耀金色星冠，桌搭绝对主角', ['#FFE07D', '#F5A623', '#FFFDF0'], 'scroll_1000', '1000滚轮'),
];

export const KEYBOARD_SKINS: Catalogue = [
  item('keyboard', 'sakura_cream', '樱花奶油轴', '粉白奶酪撞色键帽，敲击如棉花糖般清脆', ['#FFAAC0', '#FFF6EE', '#FFD97D'], undefined, '默认'),
  item('keyboard', 'starry_rgb', '星夜透光轴', '深空紫底壳搭配冰蓝流光键帽', ['#3B3363', '#6EC8FF', '#FF84AD'], 'keys_3000', '3千键解锁'),
  item('keyboard', 'milk_coffee', '焦糖拿铁轴', '复古奶茶棕与奶白复古字根', ['#D5A783', '#FFF8F0', '#8E5E43'], undefined, '免费'),
  item('keyboard', 'mint_ice', '薄荷冰汽水轴', '清爽薄荷绿底壳配冰白透亮键帽', ['#7AD7C1', '#F2FFFC', '#52B2FF'], undefined, '免费'),
];

export const DESK_PROPS: Catalogue = [
  item('prop', 'latte_succulent', '拉花拿铁 + 多肉', '经典温暖桌面组合，提神又护眼', ['#D49B6A', '#7DC685', '#FFF5EB'], undefined, '默认'),
  item('prop', 'strawberry_cake', '草莓奶油蛋糕', '敲累了就来一口甜甜的下午茶', ['#FF8DA1', '#FFF7EE', '#FF4D6D'], 'clicks_1000', '千次点击'),
  item('prop', 'lucky_piggy', '招财小猪存钱罐', '每一击都在为梦想存下金币', ['#FFB2C6', '#FFD166', '#FFF0F4'], 'distance_200m', '鼠标200m'),
];

export const CATALOGUES: Readonly<Record<CatalogueCategory, Catalogue>> = {
  outfit: OUTFITS,
  accessory: ACCESSORIES,
  keyboard: KEYBOARD_SKINS,
  prop: DESK_PROPS,
};

/** An id that is not in the catalogue yields its first item. */
export function itemById(catalogue: Catalogue, id: string | undefined): CatalogueItem {
  return catalogue.find((i) => i.id === id) ?? catalogue[0];
}

/** An unknown id takes the catalogue's first item's colours. */
export function colours(catalogue: Catalogue, id: string | undefined): ItemColours {
  const found = itemById(catalogue, id);
  return { primary: found.primary, secondary: found.secondary, accent: found.accent };
}

/** Unlocked when the item needs no achievement or the achievement is unlocked. */
export function isUnlocked(entry: CatalogueItem, achievements: readonly { id: string; unlocked: boolean }[]): boolean {
  return !entry.unlockAchievementId || achievements.some((a) => a.id === entry.unlockAchievementId && a.unlocked);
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

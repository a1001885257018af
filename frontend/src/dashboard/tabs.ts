export type TabId = 'overview' | 'analytics' | 'wardrobe' | 'tools' | 'clipboard' | 'encyclopedia' | 'settings';

/** The tab bar, in order; the settings panel opens from the avatar button instead. */
export const TABS: readonly { id: Exclude<TabId, 'settings'>; label: string }[] = [
  { id: 'overview', label: '今日总览' },
  { id: 'analytics', label: '键鼠热力' },
  { id: 'wardrobe', label: 'Nimbi衣橱' },
  { id: 'tools', label: '实用工具' },
  { id: 'clipboard', label: '剪贴管家' },
  { id: 'encyclopedia', label: '知识百科' },
];

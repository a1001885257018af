import { Cake, Eye, EyeOff, Hand, Sparkles } from 'lucide-react';
import * as api from '../services/api';
import type { AppSettings, DashboardSnapshot } from '../services/types';

export interface OverviewHeadingProps {
  snapshot: DashboardSnapshot;
  onToast(text: string): void;
  onPetVisible(visible: boolean): void;
}

export function OverviewHeading({ snapshot, onToast, onPetVisible }: OverviewHeadingProps) {
  const interact = (action: string, toast: string) => {
    api.triggerPetInteract(action).then(() => onToast(toast), (e: unknown) => onToast(String(e)));
  };
  const settings: AppSettings = snapshot.settings;
  const togglePet = () => {
    api.togglePetWindow().then(
      (visible) => {
        onPetVisible(visible);
        onToast(visible ? '桌面桌宠已召唤 ✨' : '桌面桌宠已隐藏 💤');
      },
      (e: unknown) => onToast(String(e)),
    );
  };
  return (
    <div className="overview-heading">
      <div>
        <h1 className="overview-title">今日工位总览</h1>
        <p className="overview-sub num" data-testid="overview-sub">
          {snapshot.today.date} · 连续 {snapshot.streakDays} 天 · Lv.{snapshot.level}
        </p>
      </div>
      <div className="overview-actions">
        <button type="button" className="round-btn" title="摸摸" onClick={() => interact('pet', '摸摸头 ♥')}>
          <Hand size={17} />
        </button>
        <button type="button" className="round-btn" title="投喂" onClick={() => interact('feed', '投喂小蛋糕 🍰')}>
          <Cake size={17} />
        </button>
        <button type="button" className="round-btn" title="打气" onClick={() => interact('cheer', '元气打气 ✨')}>
          <Sparkles size={17} />
        </button>
        <button type="button" className="round-btn" title={settings.petVisible ? '隐藏桌宠' : '召唤桌宠'} onClick={togglePet}>
          {settings.petVisible ? <EyeOff size={17} /> : <Eye size={17} />}
        </button>
      </div>
    </div>
  );
}

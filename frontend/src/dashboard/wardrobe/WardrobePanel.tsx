/**
 * The wardrobe tab: the pet's mode, the 3D cat's coat and behaviour, and the
 * classic figure's outfits, accessories, keyboard skins and desk props. Every
 * choice is saved at once through the shell's merging settings update.
 */
import { Check, Lock } from 'lucide-react';
import { useEffect, useState } from 'react';
import { CatView } from '../../pet/CatView';
import { ClassicPet } from '../../pet/classic/ClassicPet';
import { CATALOGUES, type CatalogueCategory, isUnlocked } from '../../pet/classic/catalogue';
import { SHELF_COATS, shelfCoat } from '../../renderer/coats';
import type { AppSettings, DashboardSnapshot } from '../../services/types';
import { FittingCueTimers, INITIAL_CUES } from './fittingCues';
import { CATEGORY_FIELD, type WardrobeAction, chooseCoat, chooseItem, choosePetMode } from './wardrobeActions';
import './wardrobe.css';
import { catLooks, classicLooks } from '../../pet/looks';
import { useWardrobeExtras } from '../../pet/useWardrobeExtras';
import { addPicture, appExtrasHost, choosePicture, importPack, removePack, removePicture, saveTemplate } from './extrasActions';
import { Dots } from './Dots';
import { PackShelf } from './PackShelf';
import { PictureShelf } from './PictureShelf';

export interface WardrobePanelProps {
  snapshot: DashboardSnapshot;
  dashboardVisible: boolean;
  /** Merges the change into the whole settings record and saves it. */
  onUpdateSettings(change: Partial<AppSettings>): void;
  onToast(text: string): void;
}

const PILLS: readonly { category: CatalogueCategory; label: string }[] = [
  { category: 'outfit', label: '🐷 卫衣' },
  { category: 'accessory', label: '💧 发卡' },
  { category: 'keyboard', label: '⌨ 键盘' },
  { category: 'prop', label: '☕ 摆件' },
];

const LAYOUTS = ['65', '98', '104'] as const;

function Switch({ label, on, onChange }: { label: string; on: boolean; onChange(on: boolean): void }) {
  return (
    <label className="wr-switch-row">
      <span>{label}</span>
      <button type="button" role="switch" aria-checked={on} aria-label={label} className={`wr-switch${on ? ' is-on' : ''}`} onClick={() => onChange(!on)}>
        <i />
      </button>
    </label>
  );
}

export function WardrobePanel({ snapshot, dashboardVisible, onUpdateSettings, onToast }: WardrobePanelProps) {
  const settings = snapshot.settings;
  const [category, setCategory] = useState<CatalogueCategory>('outfit');
  const [{ leftTap, rightTap, mood }, setCues] = useState(INITIAL_CUES);
  const [cues] = useState(() => new FittingCueTimers((change) => setCues((now) => ({ ...now, ...change }))));
  useEffect(() => () => cues.dispose(), [cues]);

  const extras = useWardrobeExtras();
  const [host] = useState(appExtrasHost);
  // The picture view is open while a picture is worn, or after its button until another look is chosen.
  const [pictureView, setPictureView] = useState(false);

  const apply = ({ change, toast }: WardrobeAction) => {
    if (change) onUpdateSettings(change);
    if (toast) onToast(toast);
  };
  const applyLater = (action: Promise<WardrobeAction>) => {
    void action.then((done) => {
      apply(done);
      extras.reload();
    });
  };
  const chooseMode = (mode: 'cat3d' | 'classic') => {
    setPictureView(false);
    const action = choosePetMode(mode);
    apply(settings.petPicture ? { ...action, change: { ...action.change, petPicture: '' } } : action);
  };

  const worn = extras.pictures?.find((p) => p.id === settings.petPicture) ?? null;
  const view = settings.petPicture || pictureView ? 'picture' : settings.petMode === 'cat3d' ? 'cat3d' : 'classic';
  const cat3d = view === 'cat3d';
  const coat = shelfCoat(settings.catCoat);
  // What the pet wears, whichever view is open.
  const current = worn ? `图片「${worn.name}」` : settings.petMode === 'cat3d' ? coat.name : '经典Nimbi';

  return (
    <div className="wardrobe" data-testid="wardrobe" data-mode={view}>
      <div className="wr-modebar card-surface">
        <div className="wr-modes">
          <button type="button" className={`wr-mode${view === 'cat3d' ? ' is-active' : ''}`} onClick={() => chooseMode('cat3d')}>
            3D 键鼠小猫
          </button>
          <button type="button" className={`wr-mode${view === 'classic' ? ' is-active' : ''}`} onClick={() => chooseMode('classic')}>
            经典Nimbi
          </button>
          <button type="button" className={`wr-mode${view === 'picture' ? ' is-active' : ''}`} onClick={() => setPictureView(true)}>
            我的图片
          </button>
        </div>
        <div className="wr-current" data-testid="wardrobe-current">
          当前：{current}
        </div>
      </div>

      {view === 'picture' ? (
        <PictureShelf
          pictures={extras.pictures}
          worn={settings.petPicture}
          onAdd={() => applyLater(addPicture(host))}
          onChoose={(picture) => apply(choosePicture(picture))}
          onRemove={(picture) => applyLater(removePicture(host, picture, settings))}
        />
      ) : cat3d ? (
        <div className="wr-cols wr-cols-3d">
          <div className="wr-col">
            <section className="card-surface wr-card">
              <div className="card-head">
                <h3 className="bento-title">{coat.name}</h3>
                <span className="badge badge-accent">可摸猫头</span>
              </div>
              <div className="wr-cat-stage" data-testid={dashboardVisible ? 'wardrobe-cat' : undefined}>
                {dashboardVisible && (
                  <CatView
                    {...catLooks(settings)}
                    purrEnabled={false}
                    listenGlobalInput={false}
                    enableWindowDrag={false}
                    preview
                  />
                )}
              </div>
              <div className="wr-option-row">
                <span className="eyebrow">键盘配列</span>
                <div className="wr-segment">
                  {LAYOUTS.map((layout) => (
                    <button
                      type="button"
                      key={layout}
                      className={`dchip${settings.catKeyboardLayout === layout ? ' is-active' : ''}`}
                      onClick={() => onUpdateSettings({ catKeyboardLayout: layout })}
                    >
                      {layout}%
                    </button>
                  ))}
                </div>
              </div>
              <div className="wr-option-row">
                <span className="eyebrow">鼠标方向</span>
                <div className="wr-segment">
                  <button type="button" className={`dchip${settings.catLeftMouse ? '' : ' is-active'}`} onClick={() => onUpdateSettings({ catLeftMouse: false })}>
                    右手
                  </button>
                  <button type="button" className={`dchip${settings.catLeftMouse ? ' is-active' : ''}`} onClick={() => onUpdateSettings({ catLeftMouse: true })}>
                    左手
                  </button>
                </div>
              </div>
            </section>
            <section className="card-surface wr-card">
              <div className="card-head">
                <h3 className="bento-title">手感与互动微调</h3>
              </div>
              <Switch label="摸头 & 睡眠呼噜声" on={settings.catPurrEnabled} onChange={(on) => onUpdateSettings({ catPurrEnabled: on })} />
              <Switch label="闲置舔爪 / 睡觉动作" on={settings.catIdleActions} onChange={(on) => onUpdateSettings({ catIdleActions: on })} />
              <Switch label="键盘悬浮按键字母" on={settings.catShowKeyLabels} onChange={(on) => onUpdateSettings({ catShowKeyLabels: on })} />
              <label className="wr-slider">
                <span>桌面大小</span>
                <input
                  type="range"
                  min={0.75}
                  max={1.25}
                  step={0.05}
                  value={settings.petScale}
                  aria-label="桌面大小"
                  onChange={(e) => onUpdateSettings({ petScale: Number.parseFloat(e.target.value) })}
                />
                <b className="num">{Math.round(settings.petScale * 100)}%</b>
              </label>
              <label className="wr-slider">
                <span>自动入睡</span>
                <input
                  type="range"
                  min={1}
                  max={15}
                  step={1}
                  value={settings.catSleepMinutes}
                  aria-label="自动入睡"
                  onChange={(e) => onUpdateSettings({ catSleepMinutes: Number.parseInt(e.target.value, 10) })}
                />
                <b className="num">{settings.catSleepMinutes} 分钟</b>
              </label>
            </section>
          </div>
          <section className="card-surface wr-card wr-shelf">
            <div className="card-head">
              <h3 className="bento-title">13 套 3D 猫咪毛色</h3>
              <span className="eyebrow">点击即换</span>
            </div>
            <div className="wr-grid wr-coat-grid">
              {SHELF_COATS.map((c) => {
                const selected = c.id === settings.catCoat;
                return (
                  <button
                    type="button"
                    key={c.id}
                    data-coat={c.id}
                    aria-pressed={selected}
                    className={`wr-tile${selected ? ' is-selected' : ''}`}
                    title={c.desc}
                    onClick={() => apply(chooseCoat(c))}
                  >
                    <span className="wr-tile-top">
                      <Dots colours={[c.fur, c.paw, c.eye]} />
                      {selected ? <Check className="wr-check" size={15} strokeWidth={2.6} /> : <span className="wr-tag">{c.tag}</span>}
                    </span>
                    <span className="wr-tile-name">{c.name}</span>
                  </button>
                );
              })}
            </div>
          </section>
        </div>
      ) : (
        <div className="wr-cols wr-cols-classic">
          <section className="card-surface wr-card wr-fitting">
            <h3 className="bento-title">经典Nimbi试衣间</h3>
            <div className="wr-classic-stage">
              <ClassicPet
                {...classicLooks(settings, extras.packs ?? [])}
                mood={mood}
                leftTap={leftTap}
                rightTap={rightTap}
                mouseTap={false}
                size={232}
              />
            </div>
            <button type="button" className="btn-obsidian" onClick={() => cues.tryKeyboard()}>
              试敲一下键盘 ⌨
            </button>
          </section>
          <section className="card-surface wr-card wr-shelf">
            <div className="wr-pills" role="tablist">
              {PILLS.map((p) => (
                <button
                  type="button"
                  role="tab"
                  aria-selected={category === p.category}
                  key={p.category}
                  className={`dchip${category === p.category ? ' is-active' : ''}`}
                  onClick={() => setCategory(p.category)}
                >
                  {p.label}
                </button>
              ))}
            </div>
            <div className="wr-grid wr-item-grid">
              {CATALOGUES[category].map((item) => {
                const unlocked = isUnlocked(item, snapshot.achievements);
                const current = settings[CATEGORY_FIELD[item.category]] === item.id;
                return (
                  <button
                    type="button"
                    key={item.id}
                    data-item={item.id}
                    data-locked={unlocked ? undefined : 'true'}
                    aria-pressed={current}
                    className={`wr-tile wr-item${current ? ' is-selected' : ''}${unlocked ? '' : ' is-locked'}`}
                    title={item.desc}
                    onClick={() => {
                      const action = chooseItem(item, snapshot.achievements);
                      apply(action);
                      if (action.change) cues.petted();
                    }}
                  >
                    <Dots colours={[item.primary, item.secondary, item.accent]} />
                    <span className="wr-item-text">
                      <span className="wr-tile-name">{item.name}</span>
                      <span className="wr-item-desc">{item.desc}</span>
                    </span>
                    <span className="wr-item-state">
                      {current ? (
                        <span className="wr-wearing">
                          穿戴中 <Check size={14} strokeWidth={2.6} />
                        </span>
                      ) : unlocked ? (
                        <span className="badge badge-soft">{item.badge}</span>
                      ) : (
                        <span className="badge badge-amber">
                          <Lock size={11} strokeWidth={2.4} /> {item.badge}
                        </span>
                      )}
                    </span>
                  </button>
                );
              })}
            </div>
            <PackShelf
              packs={extras.packs}
              settings={settings}
              onAction={(action) => {
                apply(action);
                cues.petted();
              }}
              onImport={() => applyLater(importPack(host))}
              onTemplate={() => applyLater(saveTemplate(host))}
              onRemove={(pack) => applyLater(removePack(host, pack, settings))}
            />
          </section>
        </div>
      )}
    </div>
  );
}

/** The imported packs under the classic figure's built-in items: each with its name and author, its items and a remove button. */
import { Check, Download, Package, Trash2, Upload } from 'lucide-react';
import type { AppSettings, WardrobePack } from '../../services/types';
import { packItemKey, packSlot } from '../../pet/wardrobeExtras';
import { Dots } from './Dots';
import { choosePackItem } from './extrasActions';
import type { WardrobeAction } from './wardrobeActions';

export interface PackShelfProps {
  packs: WardrobePack[] | null;
  settings: AppSettings;
  onAction(action: WardrobeAction): void;
  onImport(): void;
  onTemplate(): void;
  onRemove(pack: WardrobePack): void;
}

export function PackShelf({ packs, settings, onAction, onImport, onTemplate, onRemove }: PackShelfProps) {
  return (
    <div className="wr-packs" data-testid="wardrobe-packs">
      <div className="wr-packs-head">
        <span className="eyebrow">
          <Package size={13} /> 衣橱扩展包
        </span>
        <span className="wr-packs-actions">
          <button type="button" className="btn-soft wr-small-btn" onClick={onImport}>
            <Upload size={13} /> 导入扩展包
          </button>
          <button type="button" className="btn-soft wr-small-btn" onClick={onTemplate}>
            <Download size={13} /> 下载模板
          </button>
        </span>
      </div>
      {packs && packs.length === 0 && <p className="wr-packs-empty">还没有扩展包：下载模板改好配色后导入，就能给经典Nimbi换上自己的衣服。</p>}
      {packs?.map((pack) => (
        <section className="wr-pack" key={pack.packId} data-pack={pack.packId}>
          <div className="wr-pack-title">
            <span>
              <b>{pack.packName || pack.packId}</b>
              {pack.author && <span className="wr-pack-author"> · 作者 {pack.author}</span>}
              {pack.version && <span className="wr-pack-author"> · v{pack.version}</span>}
            </span>
            <button type="button" className="wr-icon-btn" title="删除扩展包" aria-label={`删除扩展包 ${pack.packName || pack.packId}`} onClick={() => onRemove(pack)}>
              <Trash2 size={14} />
            </button>
          </div>
          {pack.skipped ? (
            <p className="wr-packs-empty">{pack.skipped}</p>
          ) : (
            <div className="wr-grid wr-item-grid">
              {pack.items.map((item) => {
                const field = packSlot(item) === 'keyboard' ? 'keyboardSkinId' : 'outfitId';
                const current = settings[field] === packItemKey(pack.packId, item.id);
                return (
                  <button
                    type="button"
                    key={item.id}
                    data-pack-item={item.id}
                    aria-pressed={current}
                    className={`wr-tile wr-item${current ? ' is-selected' : ''}`}
                    title={item.desc}
                    onClick={() => onAction(choosePackItem(pack, item))}
                  >
                    <Dots colours={[item.primaryColor, item.secondaryColor, item.accentColor]} />
                    <span className="wr-item-text">
                      <span className="wr-tile-name">{item.name}</span>
                      <span className="wr-item-desc">{item.desc}</span>
                    </span>
                    <span className="wr-item-state">
                      {current ? (
                        <span className="wr-wearing">
                          穿戴中 <Check size={14} strokeWidth={2.6} />
                        </span>
                      ) : (
                        <span className="badge badge-soft">{typeof item.badge === 'string' && item.badge ? item.badge : packSlot(item) === 'keyboard' ? '键盘' : '卫衣'}</span>
                      )}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </section>
      ))}
    </div>
  );
}

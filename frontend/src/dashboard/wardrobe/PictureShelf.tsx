/** The own pictures: add one, wear one as the pet, remove one. */
import { Check, ImagePlus, Trash2 } from 'lucide-react';
import type { CustomAvatarImage } from '../../services/types';

export interface PictureShelfProps {
  pictures: CustomAvatarImage[] | null;
  worn: string;
  onAdd(): void;
  onChoose(picture: CustomAvatarImage): void;
  onRemove(picture: CustomAvatarImage): void;
}

export function PictureShelf({ pictures, worn, onAdd, onChoose, onRemove }: PictureShelfProps) {
  return (
    <section className="card-surface wr-card wr-pictures" data-testid="wardrobe-pictures">
      <div className="card-head">
        <h3 className="bento-title">我的图片形象</h3>
        <button type="button" className="btn-obsidian wr-small-btn" onClick={onAdd}>
          <ImagePlus size={14} /> 添加图片
        </button>
      </div>
      <p className="wr-packs-empty">把自己的图片放到桌面上当桌宠：PNG / WebP / GIF 的透明背景会保留，JPG 也可以，单张最大 8MB。</p>
      {pictures && pictures.length === 0 && <p className="wr-packs-empty">还没有图片，点「添加图片」选一张吧。</p>}
      <div className="wr-grid wr-picture-grid">
        {pictures?.map((picture, index) => {
          const current = picture.id === worn;
          return (
            <div key={`${index}:${picture.id}`} className={`wr-tile wr-picture${current ? ' is-selected' : ''}`} data-picture={picture.id}>
              <button type="button" className="wr-picture-pick" aria-pressed={current} title={picture.skipped ?? picture.name} disabled={!picture.dataUrl} onClick={() => onChoose(picture)}>
                <span className="wr-picture-thumb">{picture.dataUrl ? <img src={picture.dataUrl} alt="" /> : <span>{picture.skipped}</span>}</span>
                <span className="wr-tile-name">
                  {picture.name}
                  {current && (
                    <span className="wr-wearing">
                      {' '}
                      使用中 <Check size={13} strokeWidth={2.6} />
                    </span>
                  )}
                </span>
              </button>
              <button type="button" className="wr-icon-btn wr-picture-remove" title="删除图片" aria-label={`删除图片 ${picture.name}`} onClick={() => onRemove(picture)}>
                <Trash2 size={14} />
              </button>
            </div>
          );
        })}
      </div>
    </section>
  );
}

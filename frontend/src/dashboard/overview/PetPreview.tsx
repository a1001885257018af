/**
 * The pet on the overview: in 3D mode the cat (purring off, global input on,
 * no window dragging), mounted only while the dashboard is visible; otherwise
 * the classic figure.
 */
import type { AppSettings } from '../../services/types';
import { CatView } from '../../pet/CatView';
import { ClassicPet } from '../../pet/classic/ClassicPet';
import { catLooks, classicLooks } from '../../pet/looks';

export interface PetPreviewProps {
  settings: AppSettings;
  liveKpm: number;
  dashboardVisible: boolean;
}

export function PetPreview({ settings, liveKpm, dashboardVisible }: PetPreviewProps) {
  if (settings.petMode === 'cat3d') {
    return (
      <div className="pet-preview-cat" data-testid={dashboardVisible ? 'cat-preview' : undefined}>
        {dashboardVisible && (
          <CatView
            {...catLooks(settings)}
            purrEnabled={false}
            listenGlobalInput
            enableWindowDrag={false}
            preview
          />
        )}
      </div>
    );
  }
  return (
    <div className="pet-preview-classic">
      <ClassicPet
        {...classicLooks(settings)}
        mood={liveKpm > 80 ? 'hyper' : 'happy'}
        leftTap={false}
        rightTap={false}
        size={178}
      />
    </div>
  );
}

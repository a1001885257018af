import { Camera, ImageUp, RotateCcw } from 'lucide-react';
import { useRef, type ChangeEvent } from 'react';
import { errorText } from '../../services/errorText';
import type { AppSettings } from '../../services/types';
import { avatarOf } from '../appAvatar';
import { readAvatar } from './avatar';
import { SettingsCard } from './SettingsCard';
import { nameToSave } from './settingsRules';

export interface ProfileCardProps {
  settings: AppSettings;
  nameText: string;
  onNameText(text: string): void;
  onUpdateSettings(change: Partial<AppSettings>): Promise<boolean>;
  onToast(text: string): void;
}

/** Avatar and name. */
export function ProfileCard({ settings, nameText, onNameText, onUpdateSettings, onToast }: ProfileCardProps) {
  const picker = useRef<HTMLInputElement>(null);
  const pick = () => picker.current?.click();

  const onPicked = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Cleared at once, so choosing the same file again fires a change.
    input.value = '';
    if (!file) return;
    let userAvatar: string;
    try {
      userAvatar = await readAvatar(file);
    } catch (error) {
      onToast(errorText(error));
      return;
    }
    if (await onUpdateSettings({ userAvatar })) onToast('头像已更新，全软件同步生效 ✨');
  };

  const saveName = async () => {
    const name = nameToSave(nameText);
    if (await onUpdateSettings({ userName: name })) onToast(`名称已更新为「${name}」✨`);
  };

  return (
    <SettingsCard eyebrow="Profile" title="个人头像与名称" testId="set-profile">
      <div className="set-profile">
        <div className="set-avatar">
          <img src={avatarOf(settings.userAvatar)} alt="头像" data-testid="set-avatar-img" />
          <button type="button" className="set-avatar-btn" title="更换头像" aria-label="更换头像" onClick={pick}>
            <Camera size={14} />
          </button>
        </div>
        <div className="set-profile-side">
          <div className="set-name">{settings.userName.trim() || 'Nimbi'}</div>
          <div className="set-btn-row">
            <button type="button" className="btn-soft btn-small" onClick={pick}>
              <ImageUp size={14} /> 上传图片头像
            </button>
            {settings.userAvatar !== '' && (
              <button
                type="button"
                className="btn-soft btn-small"
                onClick={async () => {
                  if (await onUpdateSettings({ userAvatar: '' })) onToast('已恢复默认头像');
                }}
              >
                <RotateCcw size={14} /> 恢复默认
              </button>
            )}
          </div>
        </div>
      </div>
      <div className="set-input-row">
        <input
          className="set-input"
          aria-label="名称"
          placeholder="输入你的名称..."
          value={nameText}
          onChange={(e) => onNameText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) void saveName();
          }}
        />
        <button type="button" className="btn-obsidian btn-small" onClick={() => void saveName()}>
          保存
        </button>
      </div>
      <input ref={picker} type="file" accept="image/*" hidden data-testid="set-avatar-file" onChange={(e) => void onPicked(e)} />
    </SettingsCard>
  );
}

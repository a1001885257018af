/**
 * The settings tab: six cards over the settings record, then the version
 * and update strip. Every change goes through the shell's onUpdateSettings,
 * which sends the whole merged record. The text inputs start from the
 * settings when the tab opens and are not overwritten by later broadcasts;
 * switches, sliders, theme and avatar always show the shell's copy.
 */
import { useState } from 'react';
import type { AppSettings } from '../../services/types';
import { ClipboardPrivacyCard } from './ClipboardPrivacyCard';
import { MessengerCard } from './MessengerCard';
import { PetWindowCard } from './PetWindowCard';
import { ProfileCard } from './ProfileCard';
import { ScaleBackupCard } from './ScaleBackupCard';
import { ThemeCard } from './ThemeCard';
import { UpdateStrip } from './UpdateStrip';
import { useDraft } from '../resume';
import { initialMessengerInputs, initialNameText } from './settingsRules';
import './settings.css';

export interface SettingsPanelProps {
  settings: AppSettings;
  /** Resolves false when the back end refused the change (the shell has shown why). */
  onUpdateSettings(change: Partial<AppSettings>): Promise<boolean>;
  onRefresh(): Promise<void>;
  onToast(text: string): void;
}

export function SettingsPanel({ settings, onUpdateSettings, onRefresh, onToast }: SettingsPanelProps) {
  const [nameText, setNameText] = useDraft('settings-name', initialNameText(settings));
  const [messenger, setMessenger] = useState(() => initialMessengerInputs(settings));
  return (
    <div className="settings" data-testid="settings">
      <div className="set-grid">
        <ProfileCard settings={settings} nameText={nameText} onNameText={setNameText} onUpdateSettings={onUpdateSettings} onToast={onToast} />
        <ThemeCard theme={settings.theme} onUpdateSettings={onUpdateSettings} />
        <MessengerCard
          settings={settings}
          nameText={nameText}
          inputs={messenger}
          onInputs={setMessenger}
          onUpdateSettings={onUpdateSettings}
          onToast={onToast}
        />
        <PetWindowCard settings={settings} onUpdateSettings={onUpdateSettings} />
        <ScaleBackupCard settings={settings} onUpdateSettings={onUpdateSettings} onRefresh={onRefresh} onToast={onToast} />
        <ClipboardPrivacyCard settings={settings} onUpdateSettings={onUpdateSettings} />
      </div>
      <UpdateStrip settings={settings} tokenText={messenger.giteeToken} onUpdateSettings={onUpdateSettings} onToast={onToast} />
    </div>
  );
}

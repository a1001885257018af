/**
 * The control centre: header with tabs, the current panel, toasts. Owns the
 * snapshot (through useDashboardData), the tab, the tool bundle and the draft
 * handed from the clipboard panel to the AI chat, so they outlive tab switches.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../services/errorText';
import type { AppSettings } from '../services/types';
import { AnalyticsPanel } from './analytics/AnalyticsPanel';
import { ClipboardPanel } from './clipboard/ClipboardPanel';
import { ComingSoon } from './ComingSoon';
import { EncyclopediaPanel } from './encyclopedia/EncyclopediaPanel';
import { Header } from './Header';
import { InputAccessNotice } from './inputAccess/InputAccessNotice';
import { OverviewHeading } from './OverviewHeading';
import { OverviewPanel } from './overview/OverviewPanel';
import { SettingsPanel } from './settings/SettingsPanel';
import { TabBoundary } from './TabBoundary';
import { resumed, useReleaseAnswer, useResumeValue } from './resume';
import { SaveNotice } from './saveNotice/SaveNotice';
import { TABS, type TabId } from './tabs';
import { ToolsPanel } from './tools/ToolsPanel';
import { useToolShell } from './tools/useToolShell';
import { UpdateDialog, useSilentUpdateCheck, useUpdater, type UpdateOffer } from './update';
import { useDashboardData } from './useDashboardData';
import { usePlatformNotice } from './usePlatformNotice';
import { takeCarriedToast, useToast } from './useToast';
import { useFocusBodyWhenShown, useScrollTopOnTab } from './windowFocus';
import { WardrobePanel } from './wardrobe/WardrobePanel';
import './dashboard.css';

/** A draft the clipboard panel hands to the AI chat; `id` is its hand-over time in ms. */
export interface IncomingDraft {
  id: number;
  [field: string]: unknown;
}

export function Dashboard() {
  const [toast, showToast] = useToast();
  const data = useDashboardData();
  const { snapshot, liveKpm, visible, refresh, updateSettings, patchSettings } = data;
  const [tab, setTab] = useState<TabId>(() => {
    const earlier = resumed<string>('tab');
    return TABS.some((t) => t.id === earlier) ? (earlier as TabId) : 'overview';
  });
  const toolShell = useToolShell(data);
  usePlatformNotice(showToast, visible);
  const [incomingDraft, setIncomingDraft] = useState<IncomingDraft | null>(null);
  // The silent update check runs once per run of the page (a page loaded again keeps its offer).
  const [earlierUpdate] = useState(() =>
    resumed('updateChecked') === true ? { checked: true, offer: resumed<UpdateOffer>('updateOffer') ?? null } : undefined,
  );
  const [updateOffer, dismissUpdate] = useSilentUpdateCheck(snapshot?.settings ?? null, useUpdater().check, earlierUpdate);
  // What the page keeps while it is unloaded (see resume.ts).
  useReleaseAnswer();
  useResumeValue('tab', tab);
  useResumeValue('updateChecked', snapshot !== null || earlierUpdate?.checked === true);
  useResumeValue('updateOffer', updateOffer);
  useResumeValue('toast', toast?.text ?? null);

  const onAskAi = useCallback(
    (draft: Record<string, unknown>) => {
      setIncomingDraft({ ...draft, id: Date.now() });
      setTab('encyclopedia');
      showToast('已带入知识百科，直接发送即可 ✨');
    },
    [showToast],
  );
  const onConsumeDraft = useCallback(() => setIncomingDraft(null), []);
  // Every panel's settings change: a refused save shows the back end's text, and
  // the panel learns whether it was stored (false) before it claims success.
  const saveSettings = useCallback(
    (change: Partial<AppSettings>): Promise<boolean> =>
      updateSettings(change).then(
        () => true,
        (error: unknown) => {
          showToast(errorText(error));
          return false;
        },
      ),
    [updateSettings, showToast],
  );
  const mainRef = useScrollTopOnTab<HTMLElement>(tab);
  useFocusBodyWhenShown(visible);
  const scrollTop = useRef(0);
  useResumeValue('scrollTop', scrollTop);
  const loaded = snapshot !== null;
  useEffect(() => {
    if (!loaded) return;
    // Once the panel is there: the scroll and the toast of the page's previous load.
    const top = resumed<{ current: number }>('scrollTop')?.current ?? 0;
    const frame = requestAnimationFrame(() => mainRef.current?.scrollTo({ top, left: 0 }));
    const text = resumed<string | null>('toast') ?? takeCarriedToast();
    if (text) showToast(text);
    return () => cancelAnimationFrame(frame);
  }, [loaded, mainRef, showToast]);
  // tools/onUpdateTools (tools panel), onAskAi (clipboard panel) and incomingDraft/onConsumeDraft
  // (AI chat) are held here so they outlive tab switches; those panels plug into the switch below.

  if (!snapshot) {
    return (
      <div className="dash-waking" data-testid="waking">
        正在唤醒...
      </div>
    );
  }

  const settings: AppSettings = snapshot.settings;
  const panel = (() => {
    switch (tab) {
      case 'overview':
        return (
          <OverviewPanel snapshot={snapshot} liveKpm={liveKpm} dashboardVisible={visible} onToast={showToast} onNavigate={setTab} />
        );
      case 'analytics':
        return <AnalyticsPanel snapshot={snapshot} onUpdateSettings={saveSettings} onToast={showToast} />;
      case 'clipboard':
        return <ClipboardPanel onAskAi={onAskAi} onToast={showToast} />;
      case 'tools':
        return <ToolsPanel {...toolShell} onToast={showToast} />;
      case 'wardrobe':
        return <WardrobePanel snapshot={snapshot} dashboardVisible={visible} onUpdateSettings={saveSettings} onToast={showToast} />;
      case 'encyclopedia':
        return (
          <EncyclopediaPanel
            snapshot={snapshot}
            settings={settings}
            incomingDraft={incomingDraft}
            onConsumeDraft={onConsumeDraft}
            onUpdateSettings={saveSettings}
            onToast={showToast}
          />
        );
      case 'settings':
        return <SettingsPanel settings={settings} onUpdateSettings={saveSettings} onRefresh={refresh} onToast={showToast} />;
      default:
        return <ComingSoon key={tab} label={TABS.find((t) => t.id === tab)?.label ?? ''} />;
    }
  })();

  return (
    <div className="dash" data-tab={tab}>
      <Header
        tab={tab}
        settings={settings}
        liveKpm={liveKpm}
        onTab={setTab}
        onTheme={(theme) => void saveSettings({ theme })}
      />
      <main className="dash-main" ref={mainRef} onScroll={(e) => (scrollTop.current = e.currentTarget.scrollTop)}>
        <div className="dash-content">
          <SaveNotice />
          <InputAccessNotice onToast={showToast} />
          {tab === 'overview' && (
            <OverviewHeading snapshot={snapshot} onToast={showToast} onPetVisible={(petVisible) => patchSettings({ petVisible })} />
          )}
          <TabBoundary key={tab} label={tab === 'settings' ? '设置' : (TABS.find((t) => t.id === tab)?.label ?? '')}>
            {panel}
          </TabBoundary>
        </div>
      </main>
      {toast && (
        <div className="dash-toast" role="status" key={toast.id} data-testid="toast">
          {toast.text}
        </div>
      )}
      {updateOffer && <UpdateDialog offer={updateOffer} onClose={dismissUpdate} onToast={showToast} />}
    </div>
  );
}

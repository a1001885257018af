import { Copy, Loader2, MessageCircleHeart, Save, Wand2 } from 'lucide-react';
import { useState } from 'react';
import { createGiteeMailbox, messengerEndpoints, testMessenger } from '../../companion/messenger';
import * as api from '../../services/api';
import type { AppSettings } from '../../services/types';
import { SettingsCard } from './SettingsCard';
import { messengerChange, shownChannel, type MessengerInputs } from './settingsRules';
import { errorText } from '../../services/errorText';

export interface MessengerCardProps {
  settings: AppSettings;
  /** The profile card's name input: the nickname's fallback. */
  nameText: string;
  /** The card's inputs, held by the panel (the update check reads the token). */
  inputs: MessengerInputs;
  onInputs(change: (now: MessengerInputs) => MessengerInputs): void;
  /** Resolves false when the back end refused the change (the shell has shown why). */
  onUpdateSettings(change: Partial<AppSettings>): Promise<boolean>;
  onToast(text: string): void;
}

/** The desktop messenger's channel: inputs are edited locally and saved by "保存配置". */
export function MessengerCard({ settings, nameText, inputs, onInputs: setInputs, onUpdateSettings, onToast }: MessengerCardProps) {
  const [creating, setCreating] = useState(false);
  const [saving, setSaving] = useState(false);
  const channel = shownChannel(settings.messengerProvider);
  const edit = (field: keyof MessengerInputs) => (e: { target: { value: string } }) =>
    setInputs((now) => ({ ...now, [field]: e.target.value }));

  const testBubble = async () => {
    try {
      await api.broadcastPetNote('测试好友', '嗨！记得喝口水休息一下哦~');
      onToast('已发送测试气泡 ✨');
    } catch (error) {
      onToast(errorText(error));
    }
  };

  const copyGistId = async () => {
    try {
      await navigator.clipboard.writeText(inputs.gistId);
      onToast('已复制信箱 ID');
    } catch {
      onToast('复制失败，请手动选中信箱 ID 复制');
    }
  };

  const createMailbox = async () => {
    const token = inputs.giteeToken.trim();
    if (!token) {
      onToast('请先粘贴 Gitee 私人令牌');
      return;
    }
    setCreating(true);
    try {
      const id = await createGiteeMailbox(token);
      // The new id stays in its input, so a refused save can be retried with "保存配置".
      setInputs((now) => ({ ...now, gistId: id }));
      if (await onUpdateSettings({ messengerProvider: 'gitee', messengerGiteeToken: token, messengerGiteeGistId: id })) {
        onToast('已自动创建 Gitee 私有信箱并保存！把令牌和信箱 ID 发给对象即可 💌');
      }
    } catch (error) {
      onToast(errorText(error));
    } finally {
      setCreating(false);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const change = messengerChange(inputs, nameText);
      // A refused save is not tested: the test's texts all say the settings were saved.
      if (!(await onUpdateSettings(change))) return;
      const result = await testMessenger({ ...settings, ...change });
      onToast(result.message);
    } catch (error) {
      onToast(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  const nicknameField = (
    <label className="set-field">
      <span>我的昵称</span>
      <input className="set-input" placeholder="显示在对方猫猫头顶" value={inputs.nickname} onChange={edit('nickname')} />
    </label>
  );

  return (
    <SettingsCard
      eyebrow="Messenger"
      title="隔空传纸条"
      testId="set-messenger"
      aside={
        <button type="button" className="btn-soft btn-small" onClick={() => void testBubble()}>
          <MessageCircleHeart size={14} /> 测试气泡
        </button>
      }
    >
      <div className="set-segment" role="group" aria-label="传纸条通道">
        <button
          type="button"
          className={channel === 'gitee' ? 'is-active' : ''}
          aria-pressed={channel === 'gitee'}
          onClick={() => onUpdateSettings({ messengerProvider: 'gitee' })}
        >
          Gitee
        </button>
        <button
          type="button"
          className={channel === 'ntfy' ? 'is-active' : ''}
          aria-pressed={channel === 'ntfy'}
          onClick={() => onUpdateSettings({ messengerProvider: 'ntfy' })}
        >
          暗号直连
        </button>
      </div>

      {channel === 'gitee' ? (
        <div className="set-fields">
          {nicknameField}
          <label className="set-field">
            <span>Gitee 私人令牌（勾选 gists 权限）</span>
            <input
              className="set-input"
              type="password"
              autoComplete="off"
              placeholder="在 gitee.com 设置 → 私人令牌 中生成"
              value={inputs.giteeToken}
              onChange={edit('giteeToken')}
            />
          </label>
          <label className="set-field">
            <span>私有信箱 ID（双方填同一个）</span>
            <span className="set-input-row">
              <input className="set-input" placeholder="点右侧自动创建或粘贴 ID" value={inputs.gistId} onChange={edit('gistId')} />
              {inputs.gistId !== '' && (
                <button type="button" className="icon-btn" title="复制信箱 ID" aria-label="复制信箱 ID" onClick={() => void copyGistId()}>
                  <Copy size={15} />
                </button>
              )}
            </span>
          </label>
          <p className="set-hint">首次使用填完令牌后点「自动创建信箱」，把同一个令牌和信箱 ID 发给另一半填上即可永久免费互发。</p>
          <button type="button" className="btn-soft btn-small set-wide" disabled={creating} onClick={() => void createMailbox()}>
            {creating ? <Loader2 size={14} className="spin" /> : <Wand2 size={14} />}
            {creating ? '创建中...' : '一键自动创建私有信箱'}
          </button>
        </div>
      ) : (
        <div className="set-fields">
          {nicknameField}
          <label className="set-field">
            <span>双人配对暗号</span>
            <input className="set-input" placeholder="双方填一样的复杂英文数字" value={inputs.roomCode} onChange={edit('roomCode')} />
          </label>
          <label className="set-field">
            <span>ntfy 服务器（可选）</span>
            <input
              className="set-input"
              inputMode="url"
              autoComplete="off"
              spellCheck={false}
              placeholder={`${messengerEndpoints().ntfyBase}（公共服务器）`}
              value={inputs.ntfyServer}
              onChange={edit('ntfyServer')}
            />
          </label>
          <p className="set-hint">自建 ntfy 服务器时填它的地址（https://；仅本机的服务器可用 http://127.0.0.1）。双方必须填同一个服务器，否则收不到对方的纸条；留空使用公共服务器。</p>
        </div>
      )}

      <button type="button" className="btn-obsidian set-wide" disabled={saving} onClick={() => void save()}>
        {saving ? <Loader2 size={15} className="spin" /> : <Save size={15} />}
        {saving ? '保存并检测中...' : '保存配置'}
      </button>
    </SettingsCard>
  );
}

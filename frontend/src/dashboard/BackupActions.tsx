import { Download, Upload } from 'lucide-react';
import { StatsRestoreError, exportFullBackup, importFullBackup, restoreReport } from './backup';
import { carryToast } from './useToast';

export interface BackupActionsProps {
  onRefresh(): Promise<void>;
  onToast(text: string): void;
}

/** Export and restore of the full backup, as the settings panel offers them. */
export function BackupActions({ onRefresh, onToast }: BackupActionsProps) {
  const doExport = async () => {
    try {
      if (await exportFullBackup()) onToast('全量配置与数据已导出备份 💾');
    } catch {
      onToast('导出失败');
    }
  };
  const doImport = async () => {
    try {
      const restored = await importFullBackup();
      if (!restored) return;
      await onRefresh();
      const report = restoreReport(restored.stats);
      onToast(report);
      // The reload reads the restored stores; the report is shown again after it.
      carryToast(report);
      setTimeout(() => window.location.reload(), 600);
    } catch (error) {
      onToast(error instanceof StatsRestoreError ? error.message : '导入失败，请确认选择的是有效备份 JSON 文件');
    }
  };
  return (
    <div className="backup-actions">
      <button type="button" className="btn-obsidian" onClick={() => void doExport()}>
        <Download size={15} /> 导出全量备份
      </button>
      <button type="button" className="btn-soft" onClick={() => void doImport()}>
        <Upload size={15} /> 导入恢复
      </button>
    </div>
  );
}

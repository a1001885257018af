/**
 * The update check: reads the latest release from a Gitee repository (REST
 * v5) or a JSON version manifest and says whether it is newer than ours.
 */
import { messengerEndpoints } from '../../companion/messenger/endpoints';
import { defaultSettings } from '../../services/defaults';
import type { Platform } from '../../services/api';
import type { UpdateCheckResult } from '../../services/types';
import { APP_VERSION, compareVersions, stripV } from './version';
import { errorText } from '../../services/errorText';

/** The result of one check. */
export interface UpdateOffer {
  currentVersion: string;
  /** The newest version found, without a leading "v". */
  latestVersion: string;
  /** True when latestVersion is newer and there is something to download. */
  hasUpdate: boolean;
  /** Plain text for display (never markup). */
  releaseNotes: string;
  /** Address of the new executable; may be empty. */
  downloadUrl: string;
  /** Second address, only for Gitee attachments read with a token. */
  fallbackUrl?: string;
  /** Expected size in bytes, when the source states it as a whole number. */
  fileSize?: number;
}

/** The publisher's repository, used when no update source is set. */
export const DEFAULT_UPDATE_FEED: string = defaultSettings().updateFeedUrl;

export const NO_RELEASE_YET = '仓库暂未发布新版本';
export const UNREACHABLE = '无法连接更新源，请检查网络连接与更新源地址';
export const TIMED_OUT = '连接更新源超时，请稍后重试';
export const MANIFEST_NOT_FOUND = '更新源地址上没有找到版本清单，请检查更新源地址';
export const NOT_A_MANIFEST = '更新源返回的内容不是有效的版本信息，请检查更新源地址';
/** A check that has not finished by then is given up (the page's fetch has no deadline of its own). */
export const CHECK_TIMEOUT_MS = 20_000;
const NOT_FOUND_NO_TOKEN = '未读取到发行版（若是私有仓库，请先在上方填写 Gitee 私人令牌）';
const TOKEN_REFUSED = 'Gitee 私人令牌无效或缺少 projects 权限，无法访问私有更新仓库';

/**
 * How each platform's release file is named: kittora-<version>-linux-x86_64,
 * kittora-<version>-windows-x86_64.exe.
 */
const RELEASE_SUFFIX: Record<Platform, string> = {
  linux: '-linux-x86_64',
  windows: '-windows-x86_64.exe',
};

export function isReleaseAsset(name: unknown, platform: Platform = 'linux'): boolean {
  if (typeof name !== 'string') return false;
  const lower = name.toLowerCase();
  return lower.startsWith('kittora-') && lower.endsWith(RELEASE_SUFFIX[platform]);
}

export interface CheckOptions {
  /** Base address of the Gitee service (default: the messenger's configured one). */
  giteeBase?: string;
  /** The clock for the manifest's cache-buster (ms since 1970). */
  now?: () => number;
  fetch?: typeof fetch;
  /** Whose release file to pick (default: Linux's). */
  platform?: Platform;
  /** How long the whole check may take (default CHECK_TIMEOUT_MS). */
  timeoutMs?: number;
}

/** One GET of the check, and the reading of a JSON body, each failing with a sentence to show. */
interface Source {
  get(url: string): Promise<Response>;
  json(response: Response): Promise<unknown>;
}

/**
 * The engine's own fetch failures ("Load failed", "Failed to fetch") say
 * nothing a user can act on: they become our sentences, the engine's text
 * kept after them.
 */
function sourceOf(fetchFn: typeof fetch, signal: AbortSignal): Source {
  const failure = (error: unknown, otherwise: string) =>
    new Error(signal.aborted ? TIMED_OUT : `${otherwise}（${errorText(error)}）`);
  return {
    async get(url) {
      try {
        return await fetchFn(url, { cache: 'no-store', signal });
      } catch (error) {
        throw failure(error, UNREACHABLE);
      }
    },
    async json(response) {
      try {
        return await response.json();
      } catch (error) {
        throw failure(error, error instanceof SyntaxError ? NOT_A_MANIFEST : UNREACHABLE);
      }
    },
  };
}

interface GiteeRepo {
  owner: string;
  repo: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Owner and repository when `address` names a repository on the Gitee host, else null. */
export function parseGiteeRepo(address: string, giteeBase: string): GiteeRepo | null {
  if (/\.json$/i.test(address)) return null;
  const host = giteeBase.replace(/^https?:\/\//i, '').replace(/\/+$/, '');
  const pattern = new RegExp(`^https?://${escapeRegExp(host)}/([^/\\s]+)/([^/\\s#?]+)(?:/.*)?$`, 'is');
  const m = pattern.exec(address);
  if (!m) return null;
  return { owner: m[1], repo: m[2].replace(/\.git$/i, '') };
}

/**
 * A token travels only to the configured Gitee service over https (or to a
 * loopback test server), and only in the query string Gitee reads it from.
 */
function tokenMayGoTo(giteeBase: string): boolean {
  return /^https:\/\//i.test(giteeBase) || /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?(\/|$)/i.test(giteeBase);
}

function wholeSize(value: unknown, allowZero: boolean): number | undefined {
  if (typeof value !== 'number' || !Number.isSafeInteger(value)) return undefined;
  return value > 0 || (allowZero && value === 0) ? value : undefined;
}

function asText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function finish(offer: Omit<UpdateOffer, 'hasUpdate' | 'currentVersion'>, currentVersion: string): UpdateOffer {
  return {
    currentVersion,
    ...offer,
    hasUpdate: compareVersions(offer.latestVersion, currentVersion) > 0 && offer.downloadUrl !== '',
  };
}

async function checkGitee(
  { owner, repo }: GiteeRepo,
  currentVersion: string,
  token: string,
  giteeBase: string,
  source: Source,
  platform: Platform,
): Promise<UpdateOffer> {
  const base = giteeBase.replace(/\/+$/, '');
  const tokenPart = token && tokenMayGoTo(base) ? `access_token=${encodeURIComponent(token)}` : '';
  const withToken = (path: string) => (tokenPart ? `${path}?${tokenPart}` : path);
  const api = `${base}/api/v5/repos/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}/releases`;

  const response = await source.get(withToken(`${api}/latest`));
  if (response.status === 404) {
    if (!tokenPart) throw new Error(NOT_FOUND_NO_TOKEN);
    return finish({ latestVersion: currentVersion, releaseNotes: NO_RELEASE_YET, downloadUrl: '' }, currentVersion);
  }
  if (response.status === 401 || response.status === 403) throw new Error(TOKEN_REFUSED);
  if (!response.ok) throw new Error(`读取 Gitee 发布版本失败 (${response.status})`);
  const release = (await source.json(response)) as Record<string, unknown> | null;
  const rel = release && typeof release === 'object' ? release : {};

  const latestVersion = stripV(asText(rel.tag_name) || asText(rel.name) || currentVersion);
  let downloadUrl = '';
  let fallbackUrl: string | undefined;
  let fileSize: number | undefined;

  const id = rel.id;
  if (typeof id === 'number' || (typeof id === 'string' && id !== '')) {
    try {
      const files = await source.get(withToken(`${api}/${encodeURIComponent(String(id))}/attach_files`));
      if (files.ok) {
        const list = await source.json(files);
        const found = Array.isArray(list)
          ? (list.find((f) => f && typeof f === 'object' && isReleaseAsset((f as Record<string, unknown>).name, platform)) as
              | Record<string, unknown>
              | undefined)
          : undefined;
        if (found) {
          fileSize = wholeSize(found.size, false);
          const fileId = found.id;
          if ((typeof fileId === 'number' || typeof fileId === 'string') && tokenPart) {
            downloadUrl = `${api}/${encodeURIComponent(String(id))}/attach_files/${encodeURIComponent(String(fileId))}/download?${tokenPart}`;
            fallbackUrl = asText(found.browser_download_url) || undefined;
          } else {
            downloadUrl = asText(found.browser_download_url);
          }
        }
      }
    } catch {
      // The attachment list is optional: the release's assets are tried next.
    }
  }

  if (!downloadUrl && Array.isArray(rel.assets)) {
    const asset = rel.assets.find(
      (a) => a && typeof a === 'object' && isReleaseAsset(a.name, platform) && asText(a.browser_download_url) !== '',
    ) as Record<string, unknown> | undefined;
    if (asset) downloadUrl = asText(asset.browser_download_url);
  }

  const notes = asText(rel.body).trim();
  const offer: Omit<UpdateOffer, 'hasUpdate' | 'currentVersion'> = {
    latestVersion,
    releaseNotes: notes || `发现新版本 v${latestVersion}`,
    downloadUrl,
  };
  if (fallbackUrl !== undefined) offer.fallbackUrl = fallbackUrl;
  if (fileSize !== undefined) offer.fileSize = fileSize;
  return finish(offer, currentVersion);
}

async function checkManifest(address: string, currentVersion: string, now: number, source: Source): Promise<UpdateOffer> {
  const url = `${address}${address.includes('?') ? '&' : '?'}_t=${now}`;
  const response = await source.get(url);
  if (response.status === 404) throw new Error(`${MANIFEST_NOT_FOUND} (404)`);
  if (!response.ok) throw new Error(`读取更新清单失败 (${response.status})`);
  const manifest = (await source.json(response)) as Record<string, unknown> | null;
  const m = manifest && typeof manifest === 'object' ? manifest : {};
  const latestVersion = stripV(asText(m.version) || currentVersion);
  const offer: Omit<UpdateOffer, 'hasUpdate' | 'currentVersion'> = {
    latestVersion,
    downloadUrl: asText(m.url) || asText(m.downloadUrl),
    releaseNotes: asText(m.notes) || asText(m.releaseNotes) || `发现新版本 v${latestVersion}`,
  };
  const size = wholeSize(m.size, true);
  if (size !== undefined) offer.fileSize = size;
  return finish(offer, currentVersion);
}

/**
 * Checks `address` (a Gitee repository address or a manifest address) for a
 * release newer than `currentVersion`. Resolves to null for a blank address;
 * rejects with an Error whose message is the text to show.
 */
export async function checkForUpdate(
  address: string,
  currentVersion: string = APP_VERSION,
  token = '',
  options: CheckOptions = {},
): Promise<UpdateOffer | null> {
  const trimmed = address.trim();
  if (!trimmed) return null;
  const get = options.fetch ?? ((input, init) => fetch(input, init));
  const giteeBase = options.giteeBase ?? messengerEndpoints().giteeBase;
  const deadline = new AbortController();
  const timer = setTimeout(() => deadline.abort(), options.timeoutMs ?? CHECK_TIMEOUT_MS);
  const source = sourceOf(get, deadline.signal);
  try {
    const repo = parseGiteeRepo(trimmed, giteeBase);
    if (repo) return await checkGitee(repo, currentVersion, token.trim(), giteeBase, source, options.platform ?? 'linux');
    return await checkManifest(trimmed, currentVersion, (options.now ?? Date.now)(), source);
  } catch (error) {
    throw error instanceof Error ? error : new Error(errorText(error));
  } finally {
    clearTimeout(timer);
  }
}

/** The back end's check_for_updates status for a program the system's package manager installed. */
export const PACKAGE_MANAGED = 'package_managed';

/**
 * Runs `check` unless the back end says the system's package manager installed
 * this program: then rejects with the back end's text ("此版本由系统软件包管理，
 * 请通过系统更新升级") and nothing is offered. A back end that cannot answer
 * (a page outside the application) does not stop the check.
 */
export async function unlessPackageManaged<T>(
  askBackEnd: () => Promise<UpdateCheckResult>,
  check: () => Promise<T>,
): Promise<T> {
  const answer = await askBackEnd().catch(() => null);
  if (answer?.status === PACKAGE_MANAGED) throw new Error(answer.releaseNotes);
  return check();
}

// The update check against a loopback Gitee and manifest server over real HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startMessengerServer, type MessengerServer } from '../../companion/messenger/testing/loopbackServer.mjs';
import { progressBarPercent } from './UpdateProgressBar';
import {
  checkForUpdate, isReleaseAsset, MANIFEST_NOT_FOUND, NO_RELEASE_YET, NOT_A_MANIFEST, parseGiteeRepo, TIMED_OUT, UNREACHABLE,
  unlessPackageManaged,
} from './updateCheck';
import { APP_VERSION, compareVersions } from './version';

const ASSET = 'kittora-3.3.0-linux-x86_64';

describe('compareVersions', () => {
  it.each([
    ['v3.2.10', '3.2.8', 1],
    ['3.2.8.1', '3.2.8', 0],
    ['v3.10', '3.9.9', 1],
    ['3.2.8', 'V3.2.8', 0],
    ['3.2', '3.2.0', 0],
    ['3.2.7', '3.2.8', -1],
    ['beta', '0.0.0', 0],
    ['3.x.1', '3.0.1', 0],
    ['4.0.0-rc1', '4.0.0', 0],
  ])('%s against %s', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe('isReleaseAsset', () => {
  it.each([
    ['kittora-3.3.0-linux-x86_64', 'linux', true],
    ['kittora-3.3.0-linux-x86_64', 'windows', false],
    ['kittora-3.3.0-windows-x86_64.exe', 'windows', true],
    ['KITTORA-3.3.0-WINDOWS-X86_64.EXE', 'windows', true],
    ['kittora-3.3.0-windows-x86_64.exe', 'linux', false],
    ['kittora-3.3.0-windows-x86_64-setup.exe', 'windows', false],
    ['kittora-3.3.0.exe', 'windows', false],
    [42, 'windows', false],
  ] as const)('%s on %s: %s', (name, platform, expected) => {
    expect(isReleaseAsset(name, platform)).toBe(expected);
  });
});

describe('unlessPackageManaged', () => {
  const MANAGED = '此版本由系统软件包管理，请通过系统更新升级';
  const answer = (status: string, releaseNotes = '') => () =>
    Promise.resolve({ currentVersion: APP_VERSION, apiVersion: 1, status, latestVersion: APP_VERSION, releaseNotes, downloadUrl: null, endpointUrl: '' });
  it.each([
    ['a packaged program', answer('package_managed', MANAGED), MANAGED],
    ['a program of its own', answer('ready_for_remote', '升级源地址已保存'), null],
    ['no source set', answer('unconfigured'), null],
    ['a page outside the application', () => Promise.reject('仅在应用内可用'), null],
  ])('%s', async (_name, askBackEnd, refusal) => {
    let checked = 0;
    const run = unlessPackageManaged(askBackEnd, async () => {
      checked += 1;
      return 'offer';
    });
    if (refusal) {
      await expect(run).rejects.toThrow(refusal);
      expect(checked).toBe(0);
    } else {
      await expect(run).resolves.toBe('offer');
      expect(checked).toBe(1);
    }
  });
});

describe('progressBarPercent', () => {
  it.each([
    [null, 35],
    [0, 4],
    [2, 4],
    [57, 57],
    [100, 100],
    [140, 100],
  ])('percent %s draws %s', (percent, width) => {
    expect(progressBarPercent({ stage: 'downloading', message: '', percent })).toBe(width);
  });
});

describe('parseGiteeRepo', () => {
  const base = 'https://gitee.com';
  it.each([
    ['https://gitee.com/kittora/kittora', { owner: 'kittora', repo: 'kittora' }],
    ['HTTP://GITEE.com/Kit/Cat.GIT', { owner: 'Kit', repo: 'Cat' }],
    ['https://gitee.com/kit/cat/releases/tag/v1', { owner: 'kit', repo: 'cat' }],
    ['https://gitee.com/kit/cat/raw/master/manifest.json', null],
    ['https://gitee.com/kit', null],
    ['https://gitee.com/kit/ca t', null],
    ['https://gitee.com/kit/cat?x=1', null],
    ['https://gitee.company.example/kit/cat', null],
    ['https://example.org/kit/cat', null],
  ])('%s', (address, expected) => {
    expect(parseGiteeRepo(address, base)).toEqual(expected);
  });
});

describe('checkForUpdate', () => {
  let server: MessengerServer;
  let giteeBase: string;
  const check = (address: string, token = '', now = 1700000000000) =>
    checkForUpdate(address, '3.2.8', token, { giteeBase, now: () => now });

  beforeAll(async () => {
    server = await startMessengerServer();
    giteeBase = server.giteeBase;
  });
  afterAll(() => server.close());
  beforeEach(() => server.reset());

  it('is nothing for a blank address and uses the program version by default', async () => {
    expect(await checkForUpdate('   ')).toBeNull();
    server.manifests.set('m.json', { body: { version: APP_VERSION, url: 'https://x/k' } });
    const offer = await checkForUpdate(`${server.origin}/manifest/m.json`);
    expect(offer).toMatchObject({ currentVersion: APP_VERSION, hasUpdate: false });
  });

  describe('Gitee', () => {
    const repoUrl = () => `${giteeBase}/kit/cat.git`;

    it('explains a missing release with and without a token', async () => {
      await expect(check(repoUrl())).rejects.toThrow('未读取到发行版（若是私有仓库，请先在上方填写 Gitee 私人令牌）');
      server.gitee.seedRelease('kit', 'cat', { release: null, token: 'tok' });
      const offer = await check(repoUrl(), ' tok ');
      expect(offer).toEqual({
        currentVersion: '3.2.8',
        latestVersion: '3.2.8',
        hasUpdate: false,
        releaseNotes: NO_RELEASE_YET,
        downloadUrl: '',
      });
    });

    it.each([
      ['a wrong token', 'other', null, 'Gitee 私人令牌无效或缺少 projects 权限，无法访问私有更新仓库'],
      ['a token without the projects permission', 'tok', 403, 'Gitee 私人令牌无效或缺少 projects 权限，无法访问私有更新仓库'],
      ['a server error', 'tok', 502, '读取 Gitee 发布版本失败 (502)'],
    ])('fails on %s', async (_name, token, forced, message) => {
      server.gitee.seedRelease('kit', 'cat', { release: { id: 1, tag_name: 'v3.3.0' }, token: 'tok' });
      if (forced) server.gitee.fail = { status: forced };
      await expect(check(repoUrl(), token)).rejects.toThrow(message);
    });

    it('offers a private attachment through the API address, with its browser address as fallback', async () => {
      server.gitee.seedRelease('kit', 'cat', {
        token: 'to&ken',
        release: { id: 77, tag_name: 'v3.3.0', body: '  修复了若干问题\n<b>加粗</b>  ', assets: [] },
        attachFiles: [
          { id: 5, name: 'kittora-3.3.0-setup.exe', size: 99, browser_download_url: 'https://gitee.com/x.exe' },
          { id: 9, name: ASSET.toUpperCase(), size: 12582912, browser_download_url: 'https://gitee.com/kit/cat/att/9' },
        ],
      });
      const offer = await check(repoUrl(), 'to&ken');
      expect(offer).toEqual({
        currentVersion: '3.2.8',
        latestVersion: '3.3.0',
        hasUpdate: true,
        releaseNotes: '修复了若干问题\n<b>加粗</b>',
        downloadUrl: `${giteeBase}/api/v5/repos/kit/cat/releases/77/attach_files/9/download?access_token=to%26ken`,
        fallbackUrl: 'https://gitee.com/kit/cat/att/9',
        fileSize: 12582912,
      });
      const paths = server.requests.map((r) => `${r.path}?${new URLSearchParams(r.query).toString()}`);
      expect(paths).toEqual([
        '/gitee/api/v5/repos/kit/cat/releases/latest?access_token=to%26ken',
        '/gitee/api/v5/repos/kit/cat/releases/77/attach_files?access_token=to%26ken',
      ]);
    });

    it('takes a public asset when the attachments have none, and sends no token it was not given', async () => {
      server.gitee.seedRelease('kit', 'cat', {
        release: {
          id: 3,
          name: 'V3.3.0',
          body: '',
          assets: [
            { name: ASSET, browser_download_url: '' },
            { name: ASSET, browser_download_url: 'https://gitee.com/kit/cat/releases/download/v3.3.0/k' },
          ],
        },
        attachFiles: null,
      });
      const offer = await check(repoUrl());
      expect(offer).toEqual({
        currentVersion: '3.2.8',
        latestVersion: '3.3.0',
        hasUpdate: true,
        releaseNotes: '发现新版本 v3.3.0',
        downloadUrl: 'https://gitee.com/kit/cat/releases/download/v3.3.0/k',
      });
      expect(server.requests.every((r) => !('access_token' in r.query))).toBe(true);
    });

    it('has no update when no file of this platform is attached', async () => {
      server.gitee.seedRelease('kit', 'cat', {
        release: { id: 4, tag_name: 'v9.0.0', assets: [{ name: 'kittora-9.0.0.exe', browser_download_url: 'https://x/a.exe' }] },
        attachFiles: [{ id: 1, name: 'kittora-9.0.0-linux-aarch64', size: 5, browser_download_url: 'https://x/b' }],
      });
      const offer = await check(repoUrl());
      expect(offer).toMatchObject({ latestVersion: '9.0.0', hasUpdate: false, downloadUrl: '' });
    });

    it.each([
      ['linux', 'https://x/linux'],
      ['windows', 'https://x/windows.exe'],
    ] as const)('picks the release file of its own platform (%s)', async (platform, url) => {
      server.gitee.seedRelease('kit', 'cat', {
        release: { id: 4, tag_name: 'v9.0.0' },
        attachFiles: [
          { id: 1, name: 'kittora-9.0.0-windows-x86_64-setup.exe', size: 5, browser_download_url: 'https://x/setup.exe' },
          { id: 2, name: 'kittora-9.0.0-linux-x86_64', size: 5, browser_download_url: 'https://x/linux' },
          { id: 3, name: 'Kittora-9.0.0-Windows-x86_64.EXE', size: 5, browser_download_url: 'https://x/windows.exe' },
        ],
      });
      const offer = await checkForUpdate(repoUrl(), '3.2.8', '', { giteeBase, platform });
      expect(offer).toMatchObject({ hasUpdate: true, downloadUrl: url });
    });

    it('keeps the token to https or loopback Gitee services', async () => {
      const seen: string[] = [];
      const fake: typeof fetch = async (input) => {
        seen.push(String(input));
        return new Response(JSON.stringify({ id: 1, tag_name: '3.3.0' }), { status: 200 });
      };
      await checkForUpdate('http://gitee.example/kit/cat', '3.2.8', 'secret', { giteeBase: 'http://gitee.example', fetch: fake });
      expect(seen.length).toBeGreaterThan(0);
      expect(seen.some((u) => u.includes('secret'))).toBe(false);
    });
  });

  describe('manifest', () => {
    it.each([
      ['m.json', '?'],
      ['m.json?channel=stable', '&'],
    ])('adds a cache-buster to %s', async (name, joiner) => {
      server.manifests.set('m.json', { body: { version: '3.2.8' } });
      await check(`${server.origin}/manifest/${name}`, '', 1234);
      expect(server.requests[0].query._t).toBe('1234');
      expect(`${server.requests[0].path}`).toBe('/manifest/m.json');
      expect(joiner === '&' ? server.requests[0].query.channel : undefined).toBe(joiner === '&' ? 'stable' : undefined);
    });

    it.each([
      [{ version: 'v3.2.10', url: 'https://x/k', notes: '说明', size: 3000000 }, { latestVersion: '3.2.10', hasUpdate: true, releaseNotes: '说明', downloadUrl: 'https://x/k', fileSize: 3000000 }],
      [{ version: '3.2.8', url: 'https://x/k', size: 0 }, { latestVersion: '3.2.8', hasUpdate: false, releaseNotes: '发现新版本 v3.2.8', fileSize: 0 }],
      [{ version: '3.3', url: '', downloadUrl: 'https://x/d', releaseNotes: 'r', size: 1.5 }, { hasUpdate: true, downloadUrl: 'https://x/d', releaseNotes: 'r' }],
      [{ version: '3.3', size: -4 }, { hasUpdate: false, downloadUrl: '' }],
      [{ version: '3.3', url: 'https://x/k', size: '100' }, { hasUpdate: true }],
      [{ url: 'https://x/k' }, { latestVersion: '3.2.8', hasUpdate: false }],
    ])('reads %j', async (manifest, expected) => {
      server.manifests.set('m.json', { body: manifest });
      const offer = await check(`${server.origin}/manifest/m.json`);
      expect(offer).toMatchObject(expected);
      // A size that is not a whole number of 0 or more is left out (sent as null).
      if (!('fileSize' in expected)) expect(offer).not.toHaveProperty('fileSize');
    });

    it.each([
      ['a missing manifest', () => `${server.origin}/manifest/none.json`, `${MANIFEST_NOT_FOUND} (404)`],
      ['a server error', () => (server.manifests.set('m.json', { status: 500, body: {} }), `${server.origin}/manifest/m.json`), '读取更新清单失败 (500)'],
      ['a body that is not JSON', () => (server.manifests.set('bad.json', { body: '{ not json' }), `${server.origin}/manifest/bad.json`), NOT_A_MANIFEST],
      ['a source nothing listens on', () => 'http://127.0.0.1:1/manifest.json', UNREACHABLE],
    ])('fails on %s with a sentence to show', async (_name, address, message) => {
      const failure = await check(address()).catch((e: Error) => e);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message.startsWith(message)).toBe(true);
    });
  });

  describe('network failures', () => {
    /** A fetch that fails the way the page's engine does, or never answers until it is aborted. */
    const failingFetch = (how: 'offline' | 'silent'): typeof fetch => (_input, init) =>
      new Promise<Response>((_resolve, reject) => {
        if (how === 'offline') reject(new TypeError('Load failed'));
        init?.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
      });

    it.each([
      ['manifest', 'offline', `${UNREACHABLE}（Load failed）`],
      ['manifest', 'silent', TIMED_OUT],
      ['Gitee', 'offline', `${UNREACHABLE}（Load failed）`],
      ['Gitee', 'silent', TIMED_OUT],
    ] as const)('a %s source that is %s', async (kind, how, message) => {
      const address = kind === 'Gitee' ? 'https://gitee.com/kit/cat' : 'https://downloads.example/manifest.json';
      const run = checkForUpdate(address, '3.2.8', '', { giteeBase: 'https://gitee.com', fetch: failingFetch(how), timeoutMs: 50 });
      await expect(run).rejects.toThrow(new Error(message));
    });
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { NTFY_SERVER_REFUSED, checkNtfyServer, configureMessengerEndpoints, ntfyBaseOf } from './endpoints';

describe('an ntfy server of ones own', () => {
  it.each([
    // Empty: the default server.
    ['', ''],
    ['   ', ''],
    // https anywhere; the path is kept, a trailing slash and the default port dropped, the host lower-cased.
    ['https://ntfy.example.com', 'https://ntfy.example.com'],
    [' https://Ntfy.Example.com:8443/ ', 'https://ntfy.example.com:8443'],
    ['https://example.com:443/ntfy/', 'https://example.com/ntfy'],
    ['https://203.0.113.9', 'https://203.0.113.9'],
    // http to this computer only.
    ['http://localhost:8080', 'http://localhost:8080'],
    ['http://127.0.0.1:2586', 'http://127.0.0.1:2586'],
    ['http://127.1', 'http://127.0.0.1'],
    ['http://LOCALHOST/ntfy/', 'http://localhost/ntfy'],
  ])('%j is taken as %j', (text, base) => {
    expect(checkNtfyServer(text)).toEqual({ ok: true, base });
  });

  it.each([
    // http elsewhere: a name (it could resolve anywhere), a public address, and
    // also the local network and other loopback forms, which the page may not
    // reach in plain http.
    'http://ntfy.example.com',
    'http://203.0.113.9',
    'http://8.8.8.8',
    'http://192.168.1.20',
    'http://10.0.0.5',
    'http://127.0.0.2',
    'http://[::1]:2586',
    'http://nas.local',
    // Not an address of a server.
    'ntfy.example.com',
    'ftp://ntfy.example.com',
    'ws://127.0.0.1',
    'file:///tmp/ntfy',
    'javascript:alert(1)',
    'https://',
    // Every topic address is built on this one: no credentials, query or fragment.
    'https://user:secret@ntfy.example.com',
    'https://ntfy.example.com/?auth=x',
    'https://ntfy.example.com/#top',
    'https://ntfy.example.com?',
  ])('%j is refused', (text) => {
    expect(checkNtfyServer(text)).toEqual({ ok: false, message: NTFY_SERVER_REFUSED });
  });

  describe('the base the messenger uses', () => {
    let previous: ReturnType<typeof configureMessengerEndpoints> | null = null;
    afterEach(() => {
      if (previous) configureMessengerEndpoints(previous);
      previous = null;
    });

    it.each([
      ['no key (an older record)', {}, 'https://default.test'],
      ['empty', { messengerNtfyServer: '' }, 'https://default.test'],
      ['an own server', { messengerNtfyServer: 'https://ntfy.home.example/ntfy/' }, 'https://ntfy.home.example/ntfy'],
    ])('%s → %s', (_name, settings, base) => {
      previous = configureMessengerEndpoints({ ntfyBase: 'https://default.test/' });
      expect(ntfyBaseOf(settings)).toBe(base);
    });

    it('a stored address that is refused fails instead of going to the default server', () => {
      expect(() => ntfyBaseOf({ messengerNtfyServer: 'http://ntfy.example.com' })).toThrow(NTFY_SERVER_REFUSED);
    });
  });
});

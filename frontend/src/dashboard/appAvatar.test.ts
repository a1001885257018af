import { describe, expect, it } from 'vitest';
import { APP_AVATAR, avatarOf } from './appAvatar';

describe('avatarOf', () => {
  it.each([
    ['an uploaded picture', 'data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['an uploaded picture with spaces around it', '  data:image/jpeg;base64,/9j/  ', 'data:image/jpeg;base64,/9j/'],
    ['no avatar', '', APP_AVATAR],
    ['only spaces', '   ', APP_AVATAR],
    ['a remote address (would be fetched)', 'https://example.com/me.png', APP_AVATAR],
    ['a script address', 'javascript:alert(1)', APP_AVATAR],
    ['a data URL that is no image', 'data:text/html,<script>1</script>', APP_AVATAR],
  ])('%s', (_, stored, shown) => expect(avatarOf(stored)).toBe(shown));

  it('falls back to the application icon shipped with the page', () => {
    expect(APP_AVATAR).toMatch(/128x128.*\.png$/);
  });
});

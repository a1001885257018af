import versionFile from '../../../../version.json';

/** The program's own version; the back end is built from the same file. */
export const APP_VERSION: string = versionFile.version;

/** The text without one leading "v" or "V". */
export function stripV(version: string): string {
  return version.replace(/^[vV]/, '');
}

/**
 * Compares two version texts by their first three dot-separated numbers
 * (missing or non-numeric pieces count as 0): negative, zero or positive.
 * "v3.10" is newer than "3.9.9"; "3.2.8.1" equals "3.2.8".
 */
export function compareVersions(a: string, b: string): number {
  const pieces = (v: string) => {
    const parts = stripV(v).split('.');
    return [0, 1, 2].map((i) => {
      const m = /^\d+/.exec(parts[i] ?? '');
      return m ? Number.parseInt(m[0], 10) : 0;
    });
  };
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i] - pb[i];
  }
  return 0;
}

/**
 * The one human-readable text of a failure: commands reject with the back
 * end's text, page code throws Errors; nothing at all reads as empty.
 */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return error === undefined || error === null ? '' : String(error);
}

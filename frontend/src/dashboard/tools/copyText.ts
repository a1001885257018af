/** Writes text to the system clipboard; the toast shows only when the write succeeded. */
export function copyText(text: string, onToast: (text: string) => void, toast: string): void {
  try {
    navigator.clipboard.writeText(text).then(
      () => onToast(toast),
      () => undefined,
    );
  } catch {
    // No clipboard: no toast.
  }
}

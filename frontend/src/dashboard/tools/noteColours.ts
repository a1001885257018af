/** The sticky notes' colours: name → dot colour; each has a `--note-<name>-bg` background in both themes. */
export const NOTE_COLOURS: Readonly<Record<string, string>> = { cream: '#f5b841', peach: '#ff6b4a', sky: '#4ba8ff', mint: '#2eb872' };

/** A stored colour name as one of ours; anything else ("constructor" too, whatever an object inherits) shows as cream. */
export const noteColourOf = (name: string): string => (Object.hasOwn(NOTE_COLOURS, name) ? name : 'cream');

export interface SpeechLineProps {
  text: string;
}

export function SpeechLine({ text }: SpeechLineProps) {
  return <div className="pet-speech">{text}</div>;
}

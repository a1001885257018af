/** An attached document: its name, the length of its whole text, and the (cut) text sent. */
export interface ChatDoc {
  name: string;
  charCount: number;
  text: string;
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  images?: string[];
  docs?: ChatDoc[];
  /** Local 24-hour HH:MM. */
  createdAt: string;
  isError?: boolean;
}

export interface Role {
  id: string;
  name: string;
  emoji: string;
  systemPrompt: string;
  pinned?: boolean;
}

/** Role id → its messages, oldest first. */
export type ChatStore = Record<string, ChatMessage[]>;

/** The four settings the chat runs on. */
export interface AiConfig {
  aiProvider: string;
  aiBaseUrl: string;
  aiApiKey: string;
  aiModel: string;
}

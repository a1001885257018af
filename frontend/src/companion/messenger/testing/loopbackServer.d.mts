export interface NtfyEvent {
  id: string;
  time: number;
  event: string;
  topic: string;
  message: string;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
}

export interface FakeNtfy {
  failStatus: Map<string, number>;
  events(topic: string): NtfyEvent[];
  publish(topic: string, message: string, ageSeconds?: number): NtfyEvent;
  addRaw(topic: string, line: string): void;
  clear(): void;
}

export interface FakeGist {
  id: string;
  token: string;
  files: Record<string, { content: string }>;
  updated_at: string;
  description?: string;
  public?: boolean;
}

export interface FakeRepo {
  release: Record<string, unknown> | null;
  attachFiles: unknown[] | null;
  token: string | null;
}

export interface FakeGitee {
  tokens: Map<string, boolean>;
  repos: Map<string, FakeRepo>;
  seedRelease(owner: string, repo: string, options?: Partial<FakeRepo>): void;
  fail: { method?: string; status: number; body?: unknown } | null;
  gists: Map<string, FakeGist>;
  seed(token: string, notes: unknown[] | string, files?: Record<string, { content: string }>): string;
  notes(id: string): Record<string, unknown>[];
  rawContent(id: string): string;
  clear(): void;
}

export interface ChatRequest {
  model: string;
  headers: Record<string, string | string[] | undefined>;
  body: any;
  aborted: boolean;
  finished: boolean;
}

export interface FakeChatCompletions {
  requests: ChatRequest[];
  step(): void;
  gateLimit: number;
  clear(): void;
}

export interface MessengerServer {
  aiBase: string;
  ai: FakeChatCompletions;
  origin: string;
  ntfyBase: string;
  giteeBase: string;
  ntfy: FakeNtfy;
  gitee: FakeGitee;
  /** name → answer served at `${origin}/manifest/<name>` (a string body is sent as it stands). */
  manifests: Map<string, { status?: number; body: unknown }>;
  requests: RecordedRequest[];
  setNow(ms: number | null): void;
  reset(): void;
  close(): Promise<void>;
}

export function startMessengerServer(): Promise<MessengerServer>;

// The console's text, kept in local storage so that it outlives the page.
export const consoleKey = "tallowmere.console";

export interface storedQuery {
  text: string;
}

// The stored object merged over the default; a value that does not parse counts as absent.
export function readStored(raw: string | null): storedQuery {
  const fallback: storedQuery = { text: "" };
  if (raw === null) return fallback;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return fallback;
    const merged = { ...fallback, ...parsed } as storedQuery;
    return typeof merged.text === "string" ? merged : fallback;
  } catch {
    return fallback;
  }
}

// Writes the text; answers the failure text, or nothing when it was kept.
export function writeStored(storage: Storage, text: string): string | undefined {
  try {
    storage.setItem(consoleKey, JSON.stringify({ text } satisfies storedQuery));
    return undefined;
  } catch (error) {
    return `keeping the query failed: ${error instanceof Error ? error.message : String(error)}`;
  }
}

// Keeps the latest text a moment after the frame that shows an edit has been drawn: writing a long script
// to storage takes about a frame, so neither a keystroke nor the next one waits for it, and the edits made
// before the write are written together.
export class textKeeper {
  #pending: { toString(): string } | undefined;
  #scheduled = false;

  constructor(
    private readonly write: (text: string) => void,
    private readonly later: (run: () => void) => void = afterFrame,
  ) {}

  changed(text: { toString(): string }): void {
    this.#pending = text;
    if (this.#scheduled) return;
    this.#scheduled = true;
    this.later(() => this.flush());
  }

  // Writes what is pending now.
  flush(): void {
    this.#scheduled = false;
    const pending = this.#pending;
    this.#pending = undefined;
    if (pending !== undefined) this.write(pending.toString());
  }
}

// Writes what is pending when the page goes away (the shell says so with `pagehide` too, before it closes
// the window): the pause above would otherwise lose the last keystrokes. Answers how to stop listening.
export function flushOnPageHide(page: EventTarget, keeper: textKeeper): () => void {
  const flush = () => keeper.flush();
  page.addEventListener("pagehide", flush);
  return () => page.removeEventListener("pagehide", flush);
}

const pauseMs = 250;

function afterFrame(run: () => void): void {
  requestAnimationFrame(() => setTimeout(run, pauseMs));
}

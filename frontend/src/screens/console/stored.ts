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

// The user's place in a table, kept across reopening it: how far they scrolled, how many rows were
// loaded, which rows were picked, the cursor and the column widths.

// A column's width in characters; a growing column takes no fixed width.
export interface columnSize {
  width: number;
  grows: boolean;
}

export interface session {
  scrollTop: number;
  loaded: number;
  picked: number[];
  cursor: number | null;
  sizes: Record<string, columnSize>;
}

// A reload that restores a session asks for this many rows at least, and at most.
export const restoreFloor = 200;
export const restoreCeiling = 5000;

export function emptySession(): session {
  return { scrollTop: 0, loaded: 0, picked: [], cursor: null, sizes: {} };
}

const isCount = (value: unknown) => typeof value === "number" && Number.isInteger(value) && value >= 0;

function readSizes(value: unknown): Record<string, columnSize> | string {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "sizes is not a map";
  for (const [key, size] of Object.entries(value)) {
    const { width, grows } = (size ?? {}) as Partial<columnSize>;
    if (typeof width !== "number" || typeof grows !== "boolean") return `the size of ${key} is no width`;
  }
  return value as Record<string, columnSize>;
}

// Reads a stored session; answers the reason when the text holds none. Members an older record lacks
// take their empty value.
export function readSession(json: string): session | string {
  let parsed: Partial<Record<keyof session, unknown>>;
  try {
    parsed = JSON.parse(json);
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return "not a JSON object";
  const read = { ...emptySession(), ...parsed };
  if (typeof read.scrollTop !== "number" || !(read.scrollTop >= 0)) return "scrollTop is not a position";
  if (!isCount(read.loaded)) return "loaded is not a count";
  if (!Array.isArray(read.picked) || !read.picked.every(isCount)) return "picked is not a list of rows";
  if (read.cursor !== null && !isCount(read.cursor)) return "cursor is not a row";
  const sizes = readSizes(read.sizes);
  if (typeof sizes === "string") return sizes;
  return {
    scrollTop: read.scrollTop,
    loaded: read.loaded as number,
    picked: read.picked as number[],
    cursor: read.cursor as number | null,
    sizes,
  };
}

// How many rows the reload that restores `restore` asks for.
export function restoreLimit(restore: session): number {
  return Math.min(Math.max(restore.loaded, restoreFloor), restoreCeiling);
}

// The picks and the cursor of `restore` that fall within the `rows` rows that came back.
export function restoredPlace(restore: session | undefined, rows: number): { picked: number[]; cursor: number | null } {
  if (!restore) return { picked: [], cursor: null };
  const picked = restore.picked.filter((row) => row < rows);
  const cursor = restore.cursor !== null && restore.cursor < rows ? restore.cursor : null;
  return { picked, cursor };
}

// The table browser's local-storage keys: per server, the table last opened; per table, the view
// state, the saved view last current and the session.

// What the page's local storage offers; tests give a map-backed stand-in.
export interface keyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface tableName {
  database: string;
  table: string;
}

export const tableKey = (server: string) => `tallowmere.table.${server}`;
export const viewKey = (server: string, { database, table }: tableName) => `tallowmere.view.${server}.${database}.${table}`;
export const currentKey = (server: string, { database, table }: tableName) =>
  `tallowmere.current.${server}.${database}.${table}`;
export const sessionKey = (server: string, { database, table }: tableName) =>
  `tallowmere.session.${server}.${database}.${table}`;

// Writes `value` under `key`; answers the failure text when the storage refuses it (full, or off).
export function keep(store: keyStore, key: string, value: string): string | undefined {
  try {
    store.setItem(key, value);
    return undefined;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}

// The table last opened on `server`; a value that does not parse counts as none.
export function lastTable(store: keyStore, server: string): tableName | undefined {
  const text = store.getItem(tableKey(server));
  if (text === null) return undefined;
  try {
    const { database, table } = JSON.parse(text) ?? {};
    if (typeof database !== "string" || typeof table !== "string" || table === "") return undefined;
    return { database, table };
  } catch {
    return undefined;
  }
}

export function keepLastTable(store: keyStore, server: string, { database, table }: tableName): string | undefined {
  return keep(store, tableKey(server), JSON.stringify({ database, table }));
}

// The id of the saved view last current for a table, "" for none.
export function currentViewId(store: keyStore, server: string, name: tableName): string {
  return store.getItem(currentKey(server, name)) ?? "";
}

// A map-backed store for tests and for pages without local storage.
export function memoryStore(): keyStore & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, String(value)),
    removeItem: (key) => void entries.delete(key),
  };
}

// The page's local storage, or a memory store where there is none.
export function pageStore(): keyStore {
  return (globalThis as { localStorage?: keyStore }).localStorage ?? memoryStore();
}

// The layout record kept under `tallowmere.layout`: which panes show, the workspace mode, the console
// and logs servers last chosen, and the sizes of panes set by dragging their gutters.

export type mode = "browse" | "query" | "logs";

export interface layoutRecord {
  schema: boolean;
  shape: boolean;
  row: boolean;
  charts: boolean;
  facets: boolean;
  mode: mode;
  console: { server: string; database: string };
  logs: string;
  sizes: Record<string, string>;
}

export const layoutKey = "tallowmere.layout";

export function defaultLayout(): layoutRecord {
  return {
    schema: true,
    shape: true,
    row: false,
    charts: true,
    facets: true,
    mode: "browse",
    console: { server: "", database: "" },
    logs: "",
    sizes: {},
  };
}

// The stored text laid over the defaults, key by key; a text that is not a JSON object counts as absent.
export function readLayout(stored: string | null): layoutRecord {
  const layout = defaultLayout();
  if (stored === null) return layout;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return layout;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return layout;
  for (const key of Object.keys(layout) as (keyof layoutRecord)[]) {
    if (key in parsed) (layout as unknown as Record<string, unknown>)[key] = (parsed as Record<string, unknown>)[key];
  }
  return layout;
}

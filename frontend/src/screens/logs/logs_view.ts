// The logs view kept under `tallowmere.logs`: window, search, picks, cards, sort, live tail, marks and
// the record in the detail pane. Read once when the screen is made, laid over the defaults key by key.
import { pick, type pickState } from "../facets/facet_card";

export const logsKey = "tallowmere.logs";

export interface logsView {
  search: string;
  period: string;
  kept: Record<string, string[]>;
  dropped: Record<string, string[]>;
  texts: Record<string, string>;
  added: string[];
  sort: string;
  descending: boolean;
  live: boolean;
  refreshMs: number;
  picked: string[];
  selected: string | null;
}

export function defaultLogsView(): logsView {
  return {
    search: "",
    period: "1h",
    kept: { stream: [], level: [] },
    dropped: { stream: [], level: [] },
    texts: { stream: "", level: "" },
    added: [],
    sort: "ts",
    descending: true,
    live: true,
    refreshMs: 500,
    picked: [],
    selected: null,
  };
}

export interface readView {
  view: logsView;
  // Why the stored text was set aside, when it was.
  error?: string;
}

// The stored text over the defaults; a text that is not a JSON object gives the defaults and the reason.
export function readLogsView(stored: string | null): readView {
  const view = defaultLogsView();
  if (stored === null) return { view };
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch (failure) {
    return { view, error: failure instanceof Error ? failure.message : String(failure) };
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) {
    return { view, error: `not a JSON object: ${stored.slice(0, 40)}` };
  }
  const record = parsed as Record<string, unknown>;
  for (const key of Object.keys(view) as (keyof logsView)[]) {
    if (!(key in record)) continue;
    const problem = fieldProblem(key, record[key]);
    if (problem) return { view: defaultLogsView(), error: `${key}: ${problem}` };
    (view as unknown as Record<string, unknown>)[key] = record[key];
  }
  return { view };
}

const isText = (value: unknown): value is string => typeof value === "string";
const isTexts = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const isMap = (value: unknown, each: (item: unknown) => boolean): boolean =>
  !!value && typeof value === "object" && !Array.isArray(value) && Object.values(value).every(each);

// Why a stored field cannot stand where its default stands, or nothing when it can: a field of another shape
// would throw later, when the screen uses it, and leave the screen stuck.
function fieldProblem(key: keyof logsView, value: unknown): string | undefined {
  switch (key) {
    case "search":
    case "period":
    case "sort":
      return isText(value) ? undefined : "expected a text";
    case "kept":
    case "dropped":
      return isMap(value, isTexts) ? undefined : "expected lists of texts by dimension";
    case "texts":
      return isMap(value, isText) ? undefined : "expected texts by dimension";
    case "added":
    case "picked":
      return isTexts(value) ? undefined : "expected a list of texts";
    case "descending":
    case "live":
      return typeof value === "boolean" ? undefined : "expected true or false";
    case "refreshMs":
      return typeof value === "number" && Number.isFinite(value) && value > 0 ? undefined : "expected a positive number";
    case "selected":
      return value === null || isText(value) ? undefined : "expected a text or null";
  }
}

// The dimensions counted with every query: stream and level, then the added cards in order.
export function dimensionsOf(view: logsView): string[] {
  return ["stream", "level", ...view.added];
}

// A facet row's request: the value leaves both lists of the dimension, then joins `kept` for "in" or
// `dropped` for "out".
export function pickValue(view: logsView, dimension: string, value: string, state: pickState): void {
  pick(view, dimension, value, state);
  view.kept[dimension] ??= [];
  view.dropped[dimension] ??= [];
}

export function clearDimension(view: logsView, dimension: string): void {
  view.kept[dimension] = [];
  view.dropped[dimension] = [];
}

export function hasPicks(view: logsView, dimension: string): boolean {
  return (view.kept[dimension]?.length ?? 0) + (view.dropped[dimension]?.length ?? 0) > 0;
}

// A new card starts with empty picks and text; answers whether it was not a card already.
export function addDimension(view: logsView, dimension: string): boolean {
  if (dimensionsOf(view).includes(dimension)) return false;
  view.kept[dimension] = [];
  view.dropped[dimension] = [];
  view.texts[dimension] = "";
  view.added = [...view.added, dimension];
  return true;
}

export function removeDimension(view: logsView, dimension: string): void {
  view.added = view.added.filter((one) => one !== dimension);
  delete view.kept[dimension];
  delete view.dropped[dimension];
  delete view.texts[dimension];
}

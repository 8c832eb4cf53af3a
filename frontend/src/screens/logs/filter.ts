// The fixed choices of the logs screen (windows and refresh rates), the filter sent with every call, and
// the rows of a facet card.
import type { LogsCount, LogsFilter } from "../../lib/records";
import { dimensionsOf, type logsView } from "./logs_view";

// Each window is chosen by the key of its position, 1 to 6.
export const windows = ["5m", "15m", "1h", "6h", "1d", "7d"] as const;

export function windowKey(period: string): string {
  const at = windows.indexOf(period as (typeof windows)[number]);
  return at < 0 ? "" : String(at + 1);
}

export function windowOfKey(key: string): string | undefined {
  return /^[1-9]$/.test(key) ? windows[Number(key) - 1] : undefined;
}

export const rates = [
  { word: "0.5s", ms: 500 },
  { word: "1s", ms: 1000 },
  { word: "2s", ms: 2000 },
  { word: "5s", ms: 5000 },
  { word: "10s", ms: 10000 },
  { word: "30s", ms: 30000 },
] as const;

const copyPicks = (picks: Record<string, string[]>) => Object.fromEntries(Object.entries(picks).map(([d, values]) => [d, [...values]]));

// The filter of the view; `before` and `after` are the paging marks, empty for a reload.
export function logsFilter(view: logsView, marks: { before?: string; after?: string } = {}): LogsFilter {
  return {
    period: view.period,
    search: view.search,
    in: copyPicks(view.kept),
    out: copyPicks(view.dropped),
    dimensions: dimensionsOf(view),
    before: marks.before ?? "",
    after: marks.after ?? "",
  };
}

export type cardState = "in" | "out" | null;

export interface cardRow {
  value: string;
  count: number | undefined;
  state: cardState;
}

// The picked values first (kept, then dropped) with their counts when counted, then the other counted values.
export function cardRows(view: logsView, dimension: string, counts: readonly LogsCount[]): cardRow[] {
  const counted = new Map(counts.map(({ value, count }) => [value, count]));
  const kept = view.kept[dimension] ?? [];
  const dropped = view.dropped[dimension] ?? [];
  const rows: cardRow[] = [
    ...kept.map((value) => ({ value, count: counted.get(value), state: "in" as const })),
    ...dropped.map((value) => ({ value, count: counted.get(value), state: "out" as const })),
  ];
  const picked = new Set([...kept, ...dropped]);
  for (const { value, count } of counts) if (!picked.has(value)) rows.push({ value, count, state: null });
  return rows;
}

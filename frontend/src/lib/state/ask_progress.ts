// What the page shows of an ask that runs long: which ask a call is, its name in the status bar, and the
// text of what its server has reported.
import { formatCompact } from "../toolkit/formats";
import type { ChartSpec, Progress } from "../records";

// The backend's purpose of a call whose server reports progress, or undefined for other calls.
export function purposeOf(method: string, args: unknown[]): string | undefined {
  switch (method) {
    case "Rows":
      return "rows";
    case "Count":
      return "count";
    case "Facet":
      return `facet-${String(args[1])}`;
    case "Chart":
      return `chart-${(args[1] as ChartSpec | undefined)?.id ?? ""}`;
    default:
      return undefined;
  }
}

// A purpose as the running indicator names it: "rows", "count", "facet status", "chart".
export function askName(purpose: string): string {
  if (purpose.startsWith("facet-")) {
    const ref = purpose.slice("facet-".length);
    const dot = ref.indexOf(".");
    return `facet ${dot < 0 ? ref : ref.slice(dot + 1)}`;
  }
  if (purpose.startsWith("chart-")) return "chart";
  return purpose;
}

// The running indicator's text for the long asks, in the order they started; each name once.
export function runningText(purposes: string[]): string {
  const names = [...new Set(purposes.map(askName))];
  return names.length === 0 ? "querying" : `querying ${names.join(", ")}`;
}

// What a long ask shows where its answer will appear: rows read of rows to read once the server says,
// and the share read for the bar (undefined while the total is unknown).
export function progressText(report: Progress | undefined): { text: string; share: number | undefined } {
  if (!report || (report.rows === 0 && report.total === 0)) {
    const seconds = report ? ` ${(report.elapsed_ms / 1000).toFixed(1)} s` : "";
    return { text: `running${seconds}`, share: undefined };
  }
  if (report.total === 0) return { text: `${formatCompact(report.rows)} rows read`, share: undefined };
  const share = Math.min(1, report.rows / report.total);
  return { text: `${formatCompact(report.rows)} of ${formatCompact(report.total)} rows`, share };
}

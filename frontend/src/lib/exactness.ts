// First answers of big tables: an answer counted from a spread of the rows says so, and the exact answer is
// asked for at once and replaces it.
import type { Spec } from "./records";

// What every answer that may be a first, approximate one carries.
export interface exactness {
  exact?: boolean;
  share?: number;
}

export const approximateMark = "≈";

// Whether `answer` is a first answer counted from part of the rows; answers that do not say are exact.
export function approximate(answer: exactness | undefined): boolean {
  return answer?.exact === false;
}

// "≈ from 12 % of rows" for an approximate answer, "" for an exact one. Shares under 1 % keep one
// significant digit, so a small spread never reads as 0 %.
export function approximateNote(answer: exactness | undefined): string {
  if (!approximate(answer)) return "";
  const percent = (answer?.share ?? 0) * 100;
  const shown = percent >= 1 ? String(Math.round(percent)) : String(Number(percent.toPrecision(1)));
  return `${approximateMark} from ${shown} % of rows`;
}

// `spec` asked for its exact answers.
export function exactly(spec: Spec): Spec {
  return { ...spec, exact: true };
}

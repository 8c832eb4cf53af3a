import { relativeWhen } from "../lib/toolkit/formats";

// The {when} of "updated {when}": "-" before any success.
export function formatUpdated(answeredAt: number, now: number): string {
  return answeredAt === 0 ? "-" : relativeWhen(answeredAt, now);
}

// Small column listings shared by the browser's unit tests.
import type { Column } from "../../lib/records";

export function column(table: string, name: string, kind: string, facet = false, database = "demo"): Column {
  return { database, table, name, type: kind === "number" ? "UInt32" : "String", kind, facet };
}

export const events: Column[] = [
  column("events", "event_id", "category"),
  column("events", "ts", "time"),
  column("events", "user_id", "number", true),
  column("events", "event_type", "category", true),
  column("events", "status", "category", true),
  column("events", "duration_ms", "number", true),
  column("events", "is_mobile", "category", true),
  column("events", "referrer", "category", true),
  column("events", "country", "category", true),
  column("events", "payload", "json"),
  column("events", "created", "time"),
];

export const users: Column[] = [
  column("users", "user_id", "number"),
  column("users", "name", "category", true),
  column("users", "country", "category", true),
];

// One entry per configured server: its tables once listed, and the failure of its last listing.
import type { Table } from "../records";

export interface listing {
  server: string;
  tables: Table[] | undefined;
  failure: string;
}

// The listings for `names`, each keeping the tables it had before, with no failure.
export function rebuildListings(previous: listing[], names: string[]): listing[] {
  return names.map((server) => ({
    server,
    tables: previous.find((entry) => entry.server === server)?.tables,
    failure: "",
  }));
}

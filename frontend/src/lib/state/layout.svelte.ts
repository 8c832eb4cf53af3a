import { defaultLayout, layoutKey, readLayout, type layoutRecord, type mode } from "./layout_record";

// The layout of the page, read from local storage at start and written back whole on every change
// while a workspace exists.
class layoutState implements layoutRecord {
  schema = $state(true);
  shape = $state(true);
  row = $state(false);
  charts = $state(true);
  facets = $state(true);
  mode: mode = $state("browse");
  console = $state({ server: "", database: "" });
  logs = $state("");
  sizes: Record<string, string> = $state({});

  constructor() {
    this.assign(defaultLayout());
  }

  load(storage: Storage | undefined = globalThis.localStorage): void {
    this.assign(readLayout(storage?.getItem(layoutKey) ?? null));
  }

  record(): layoutRecord {
    return {
      schema: this.schema,
      shape: this.shape,
      row: this.row,
      charts: this.charts,
      facets: this.facets,
      mode: this.mode,
      console: { ...this.console },
      logs: this.logs,
      sizes: { ...this.sizes },
    };
  }

  store(storage: Storage | undefined = globalThis.localStorage): void {
    storage?.setItem(layoutKey, JSON.stringify(this.record()));
  }

  // The flexible basis of a pane with a stored size, or nothing.
  basis(pane: string): string | undefined {
    const size = this.sizes[pane];
    return size ? `flex: 0 1 ${size}` : undefined;
  }

  private assign(record: layoutRecord): void {
    Object.assign(this, record);
  }
}

export const layout = new layoutState();

import { call } from "../../lib/bridge";
import { items, type Driver } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { configSaves } from "./config_saves";
import { openKey, readOpen, toggled } from "./schema_tree";

// The schema panel's own state: the open list (kept in local storage), the filter, the drivers and
// the server being edited, and the queue of settings saves. Made when the panel is first shown.
export class schemaState {
  open: string[] = $state(readOpen(localStorage.getItem(openKey)));
  filter = $state("");
  drivers: Driver[] = $state.raw([]);
  editing = $state("");
  // Server and views settings are saved one after another, each from the configuration before it.
  readonly saves = new configSaves(
    () => frame.config,
    (config) => frame.applyConfig(config),
  );

  async loadDrivers(): Promise<void> {
    try {
      this.drivers = items(await call<Driver[] | null>("Drivers"));
      failures.clear("drivers");
    } catch (error) {
      failures.reportFailure("drivers", `listing the drivers failed: ${error}`);
    }
  }

  setOpen(key: string, expanded: boolean): void {
    this.open = toggled(this.open, key, expanded);
    localStorage.setItem(openKey, JSON.stringify(this.open));
  }

  // Adds keys to the open list (the selected server, the opened table's database) when missing.
  ensureOpen(keys: string[]): void {
    const missing = keys.filter((key) => !this.open.includes(key));
    if (missing.length === 0) return;
    this.open = [...this.open, ...missing];
    localStorage.setItem(openKey, JSON.stringify(this.open));
  }

  driver(name: string): Driver | undefined {
    return this.drivers.find((driver) => driver.name === name);
  }
}

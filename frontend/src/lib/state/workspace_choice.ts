// What the workspace shows, computed from the configuration and the layout.
import { entries, type Config, type Features } from "../records";
import type { layoutRecord, mode } from "./layout_record";

export interface workspaceChoice {
  consoleServer: string | undefined;
  consoleDatabase: string;
  logsServer: string | undefined;
  mode: mode;
}

// The configured server names in sorted order.
export function serverNames(config: Config | undefined): string[] {
  return entries(config?.servers)
    .map(([name]) => name)
    .sort();
}

export function featuresOf(config: Config | undefined, server: string): Features | undefined {
  return config?.servers?.[server]?.features;
}

// The preferred server when it has the feature, else the first server in order that has it.
function serverWith(config: Config | undefined, preferred: string, feature: "console" | "logs"): string | undefined {
  const names = serverNames(config);
  if (names.includes(preferred) && featuresOf(config, preferred)?.[feature]) return preferred;
  return names.find((name) => featuresOf(config, name)?.[feature]);
}

export function chooseWorkspace(config: Config | undefined, layout: layoutRecord): workspaceChoice {
  const consoleServer = serverWith(config, layout.console.server, "console");
  const logsServer = serverWith(config, layout.logs, "logs");
  const consoleDatabase = consoleServer === layout.console.server ? layout.console.database : "";
  const available =
    layout.mode === "browse" ||
    (layout.mode === "query" && consoleServer !== undefined) ||
    (layout.mode === "logs" && logsServer !== undefined);
  return { consoleServer, consoleDatabase, logsServer, mode: available ? layout.mode : "browse" };
}

// The server to select after a configuration is applied: the current one while it is configured,
// else the first name in order, else none.
export function keptSelection(selected: string, names: string[]): string {
  return names.includes(selected) ? selected : (names[0] ?? "");
}

// Saves of server settings, sent one after another. Each is built from the configuration at its turn (the
// one the save before it answered, once applied), so a second field saved while the first is still on
// its way carries the first field's new value instead of sending its old one back.
import type { Config, ServerConfig, ViewsConfig } from "../../lib/records";

export type serverField = "url" | "user" | "password" | "folder";

// The server's whole record with one field replaced; the computed `login` and `features` stay behind.
export function serverWith(config: Config, server: string, field: serverField, text: string): ServerConfig | undefined {
  const configured = config.servers?.[server];
  if (!configured) return undefined;
  const { login: _login, features: _features, ...record } = configured;
  return { ...record, budget: record.budget ?? "", [field]: text };
}

export function viewsWith(config: Config, change: Partial<ViewsConfig>): ViewsConfig {
  return { ...config.views, ...change };
}

export class configSaves {
  #last: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly current: () => Config | undefined,
    private readonly apply: (config: Config) => void,
  ) {}

  // Queues a save: `send` builds its call from the configuration of its turn and answers the new one,
  // which is applied before the next save is built. The promise settles with this save's own outcome.
  save(send: (config: Config) => Promise<Config>): Promise<Config> {
    const turn = this.#last.then(async () => {
      const config = this.current();
      if (!config) throw new Error("no configuration to change yet");
      const answered = await send(config);
      this.apply(answered);
      return answered;
    });
    this.#last = turn.catch(() => undefined);
    return turn;
  }
}

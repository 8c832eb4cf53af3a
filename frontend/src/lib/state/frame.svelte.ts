import { call } from "../bridge";

// The frame's page-wide state: what the title and status bars show.
class frameState {
  // The backend's version text, shown in the status bar once `Version` answers.
  version = $state("");

  // The start-up calls. A failed `Version` is ignored: the status bar then shows the product alone.
  async start(): Promise<void> {
    try {
      this.version = await call<string>("Version");
    } catch {
      this.version = "";
    }
  }
}

export const frame = new frameState();

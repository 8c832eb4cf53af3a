// Which server a kept screen (the console, the logs screen) is made for: it is made the first time its
// mode shows, kept while another mode shows, and dropped when the server it would show changes.
import { untrack } from "svelte";

export function keptFor(kept: string | undefined, shown: boolean, server: string | undefined): string | undefined {
  if (shown) return server;
  return kept === server ? kept : undefined;
}

// The server a kept screen is made for, following whether its mode shows and the server it would show.
// It remembers what it was made for, so it is state moved on before each drawing rather than derived;
// its effect belongs to the component that makes it.
export class keptScreen {
  server: string | undefined = $state();

  constructor(shown: () => boolean, wanted: () => string | undefined) {
    $effect.pre(() => {
      const next = keptFor(untrack(() => this.server), shown(), wanted());
      this.server = next;
    });
  }
}

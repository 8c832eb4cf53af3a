// Which server a kept screen (the console, the logs screen) is made for: it is made the first time its
// mode shows, kept while another mode shows, and dropped when the server it would show changes.
export function keptFor(kept: string | undefined, shown: boolean, server: string | undefined): string | undefined {
  if (shown) return server;
  return kept === server ? kept : undefined;
}

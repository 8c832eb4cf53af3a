// Data files dropped onto the window or opened from the menu: which paths a drop names, and which server
// opens them.
import type { Config } from "../records";

// The local paths of a text/uri-list: file:// URIs, percent-decoded; comments and other schemes skipped.
export function pathsOfUriList(text: string): string[] {
  const paths: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const uri = line.trim();
    if (!uri || uri.startsWith("#")) continue;
    const match = /^file:\/\/(?:localhost)?(\/.*)$/i.exec(uri);
    if (!match) continue;
    try {
      paths.push(decodeURIComponent(match[1]));
    } catch {
      // A broken escape names no file we can find.
    }
  }
  return paths;
}

// Whether the configured server runs on the program's own engine, which opens data files.
export function opensFiles(config: Config | undefined, server: string): boolean {
  return config?.servers?.[server]?.driver === "local";
}

// The server that opens dropped files: the selected one when it opens files, else the first that does.
export function fileServer(config: Config | undefined, selected: string): string | undefined {
  if (opensFiles(config, selected)) return selected;
  return Object.keys(config?.servers ?? {})
    .sort()
    .find((name) => opensFiles(config, name));
}

// Copying a text for the user, with the outcome on the status or alert line.
import { failures } from "../../lib/state/failures.svelte";
import { copyText } from "../../lib/toolkit/clipboard";

export async function copyLabelled(text: string, label: string): Promise<void> {
  if (await copyText(text)) failures.reportSuccess("copy", `copied ${label}`);
  else failures.reportFailure("copy", `copying ${label} failed: the clipboard refused the text`);
}

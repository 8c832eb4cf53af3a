// Copying a text for the user, with the outcome on the status or alert line.
import { setClipboardText } from "../../lib/bridge";
import { failures } from "../../lib/state/failures.svelte";

export async function copyLabelled(text: string, label: string): Promise<void> {
  if (await setClipboardText(text)) failures.reportSuccess("copy", `copied ${label}`);
  else failures.reportFailure("copy", `copying ${label} failed: the clipboard refused the text`);
}

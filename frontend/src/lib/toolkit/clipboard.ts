// Writing to the clipboard goes through the window's own clipboard operation.
import { setClipboardText } from "../bridge";

// Puts `text` on the clipboard; answers whether the window took it.
export function copyText(text: string): Promise<boolean> {
  return setClipboardText(text);
}

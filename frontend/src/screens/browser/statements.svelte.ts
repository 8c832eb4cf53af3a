// The "sql" tab: the statements the view sends, read again whenever the `Spec` changes while it shows.
import { call } from "../../lib/bridge";
import type { Spec } from "../../lib/records";

export class statementsText {
  text = $state("");
  #asked = 0;

  // Reads the statements of `spec`; an answer for an older `Spec` is dropped.
  async read(spec: Spec): Promise<void> {
    const asked = ++this.#asked;
    let text: string;
    try {
      text = await call<string>("Statements", spec);
    } catch (failure) {
      text = `-- ${failure}`;
    }
    if (asked === this.#asked) this.text = text;
  }
}

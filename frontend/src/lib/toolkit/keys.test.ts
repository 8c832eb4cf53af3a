import { describe, expect, test } from "vitest";

import { noSequence, parseBindings, parsePress, platformOf, pressMatches, step, type keyLike, type platform } from "./keys";

// A key event from a short text: "Control+Shift+KeyA:A" is key "A", code "KeyA" with Control and Shift.
function key(text: string, altGraph = false): keyLike {
  const [modifiersAndCode, name] = text.split(":");
  const parts = modifiersAndCode.split("+");
  const code = parts.pop()!;
  return {
    key: name ?? code,
    code,
    shiftKey: parts.includes("Shift"),
    ctrlKey: parts.includes("Control"),
    altKey: parts.includes("Alt"),
    metaKey: parts.includes("Meta"),
    getModifierState: (which) => which === "AltGraph" && altGraph,
  };
}

describe("parsePress", () => {
  test.each([
    ["a", "other", { key: "a", required: [], optional: [] }],
    ["Control+a", "other", { key: "a", required: ["Control"], optional: [] }],
    ["$mod+Enter", "other", { key: "Enter", required: ["Control"], optional: [] }],
    ["$mod+Enter", "apple", { key: "Enter", required: ["Meta"], optional: [] }],
    ["[Shift]+Control+(\\d)", "other", { key: "(\\d)", required: ["Control"], optional: ["Shift"] }],
    ["Control++", "other", { key: "+", required: ["Control"], optional: [] }],
    ["+", "other", { key: "+", required: [], optional: [] }],
    ["(a+)", "other", { key: "(a+)", required: [], optional: [] }],
  ] as [string, platform, object][])("%j on %s", (text, on, parsed) => {
    expect(parsePress(text, on)).toMatchObject(parsed);
  });
});

describe("parseBindings", () => {
  test("splits bindings at comma-space and presses at spaces", () => {
    const bindings = parseBindings("s h, $mod+Enter, g", "other");
    expect(bindings.map((one) => [one.text, one.presses.map((press) => press.text)])).toEqual([
      ["s h", ["s", "h"]],
      ["$mod+Enter", ["$mod+Enter"]],
      ["g", ["g"]],
    ]);
  });
});

describe("pressMatches", () => {
  test.each([
    // press, event, platform, matches
    ["a", "KeyA:a", "other", true],
    ["a", "Shift+KeyA:A", "other", false],
    ["A", "KeyA:a", "other", true],
    ["a", "Control+KeyA:a", "other", false],
    ["Control+a", "Control+KeyA:a", "other", true],
    ["Control+a", "KeyA:a", "other", false],
    ["Control+a", "Control+Shift+KeyA:A", "other", false],
    ["Control+[Shift]+a", "Control+Shift+KeyA:A", "other", true],
    ["Control+[Shift]+a", "Control+KeyA:a", "other", true],
    // The code counts too: a press written as a code matches whatever the layout types there.
    ["KeyQ", "KeyQ:a", "other", true],
    ["keyq", "KeyQ:a", "other", false],
    ["$mod+Enter", "Control+Enter", "other", true],
    ["$mod+Enter", "Meta+Enter", "other", false],
    ["$mod+Enter", "Meta+Enter", "apple", true],
    ["$mod+Enter", "Control+Enter", "apple", false],
    ["(\\d)", "Digit4:4", "other", true],
    ["(\\d)", "Digit4:44", "other", false],
    ["(arrow(up|down))", "ArrowDown", "other", true],
    ["(arrow(up|down))", "ArrowLeft", "other", false],
    ["(digit\\d)", "Digit7:&", "other", true],
    ["Enter", "Shift+Enter", "other", false],
    ["[Shift]+Enter", "Shift+Enter", "other", true],
  ] as [string, string, platform, boolean][])("%j against %j on %s", (text, event, on, matches) => {
    expect(pressMatches(parsePress(text, on), key(event), on)).toBe(matches);
  });

  test.each([
    // AltGraph counts as Alt everywhere, and as Control as well on Windows.
    ["@", "other", false],
    ["Alt+@", "other", true],
    ["Control+Alt+@", "other", false],
    ["Control+Alt+@", "windows", true],
    ["Alt+@", "windows", false],
    ["[Control]+[Alt]+@", "windows", true],
  ] as [string, platform, boolean][])("%j typed with AltGraph on %s", (text, on, matches) => {
    expect(pressMatches(parsePress(text, on), key("Digit2:@", true), on)).toBe(matches);
  });
});

describe("platformOf", () => {
  test.each([
    [{ platform: "MacIntel" }, "apple"],
    [{ platform: "Linux x86_64" }, "other"],
    [{ platform: "Win32" }, "windows"],
    [{ userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0)" }, "apple"],
    [undefined, "other"],
  ])("%j", (navigator, on) => {
    expect(platformOf(navigator)).toBe(on);
  });
});

describe("step", () => {
  const bindings = parseBindings("b, s h, s r, s s, g g, Control+a", "other");
  const texts = (list: { text: string }[]) => list.map((one) => one.text);

  // Runs presses one after another; answers what each completed ("" for none) and what could follow.
  function run(events: string[]) {
    let state = noSequence;
    return events.map((event) => {
      const result = step(bindings, state, key(event), "other");
      state = result.state;
      return [result.completed?.text ?? "", texts(result.continuing), result.state.depth];
    });
  }

  test.each([
    [["KeyB:b"], [["b", [], 0]]],
    [["KeyS:s"], [["", ["s h", "s r", "s s"], 1]]],
    [["KeyS:s", "KeyH:h"], [["", ["s h", "s r", "s s"], 1], ["s h", [], 0]]],
    // "s" then "s" continues to "s s", not afresh.
    [["KeyS:s", "KeyS:s"], [["", ["s h", "s r", "s s"], 1], ["s s", [], 0]]],
    // A key that does not continue starts afresh with itself.
    [["KeyS:s", "KeyB:b"], [["", ["s h", "s r", "s s"], 1], ["b", [], 0]]],
    [["KeyS:s", "KeyG:g"], [["", ["s h", "s r", "s s"], 1], ["", ["g g"], 1]]],
    [["KeyS:s", "KeyX:x"], [["", ["s h", "s r", "s s"], 1], ["", [], 0]]],
    [["KeyH:h"], [["", [], 0]]],
    [["KeyG:g", "KeyG:g", "KeyG:g"], [["", ["g g"], 1], ["g g", [], 0], ["", ["g g"], 1]]],
    [["Control+KeyA:a"], [["Control+a", [], 0]]],
    [["KeyA:a"], [["", [], 0]]],
  ])("%j", (events, expected) => {
    expect(run(events)).toEqual(expected);
  });

  test("a binding that completes wins over longer ones it begins", () => {
    const withShort = parseBindings("s, s h", "other");
    const result = step(withShort, noSequence, key("KeyS:s"), "other");
    expect(result.completed?.text).toBe("s");
    expect(result.state).toEqual(noSequence);
  });
});

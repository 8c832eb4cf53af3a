// @vitest-environment jsdom
import { expect, test } from "vitest";

import { $, fixture, recordEvents, withToolkit } from "./testing";

withToolkit();

test.each([
  ["ascending", "descending"],
  ["descending", "ascending"],
  ["none", "ascending"],
])("a header sorted %s asks for %s", (state, asked) => {
  const sorts = recordEvents("sort");
  fixture(`<table><thead><tr><th aria-sort="${state}" id="name"><button><span>name</span></button></th></tr></thead></table>`);
  $("#name span").click();
  expect(sorts.map((event) => [event.target.id, event.detail])).toEqual([["name", { direction: asked }]]);
});

test("a header without a sort order, or a click beside the button, asks nothing", () => {
  const sorts = recordEvents("sort");
  fixture(`<table><thead><tr><th id="plain"><button>x</button></th><th aria-sort="none" id="cell"><button>y</button> z</th></tr></thead></table>`);
  $("#plain button").click();
  $("#cell").click();
  expect(sorts).toEqual([]);
});

import "@fontsource/oxanium/400.css";
import "@fontsource/oxanium/600.css";
import "@fontsource/source-code-pro/400.css";
import "./styles/theme.css";
import "./styles/widgets.css";

import { mount } from "svelte";

import App from "./App.svelte";
import { frame } from "./lib/state/frame.svelte";

const target = document.getElementById("app");
if (!target) throw new Error("index.html has no #app to mount into");

mount(App, { target });
frame.boot();

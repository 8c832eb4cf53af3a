import "@fontsource/oxanium/400.css";
import "@fontsource/oxanium/600.css";
import "@fontsource/source-code-pro/400.css";
import "./app.css";

import { mount } from "svelte";

import App from "./App.svelte";
import { frame } from "./lib/state/frame.svelte";
import { installToolkit } from "./lib/toolkit";

const target = document.getElementById("app");
if (!target) throw new Error("index.html has no #app to mount into");

// The widget behaviours listen on the document before any screen draws a widget.
installToolkit(document);
mount(App, { target });
frame.start();

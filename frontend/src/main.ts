import "@fontsource/oxanium/400.css";
import "@fontsource/oxanium/600.css";
import "@fontsource/source-code-pro/400.css";
import "./styles/theme.css";
import "./styles/widgets.css";

import { mount } from "svelte";

import App from "./App.svelte";
import { failures } from "./lib/state/failures.svelte";
import { frame } from "./lib/state/frame.svelte";
import { installToolkit } from "./lib/toolkit";
import { setAlertSink } from "./lib/toolkit/alerts";

const target = document.getElementById("app");
if (!target) throw new Error("index.html has no #app to mount into");

// The widget behaviours listen on the document before any screen draws a widget.
installToolkit(document);
setAlertSink((message) => failures.showAlert(message));
mount(App, { target });
frame.boot();

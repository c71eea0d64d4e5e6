import { render } from "solid-js/web";
import { App } from "./App";
import "./styles/global.css";

try {
  sessionStorage.setItem("glyphtideLoadedOnce", "1");
} catch {
  // without session storage the splash simply shows on every load
}
document.getElementById("splash")?.remove();
const root = document.getElementById("root");
if (root) render(() => <App />, root);

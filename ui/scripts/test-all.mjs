// Runs every check of the page in turn: the type check, the unit and component tests, the
// build and the browser end-to-end tests. Exits non-zero when any of them fails.

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const bin = (name) => join(uiDir, "node_modules", ".bin", name);

const steps = [
  ["type check", bin("tsc"), ["--noEmit"]],
  ["unit and component tests", bin("vitest"), ["run"]],
  ["build", bin("vite"), ["build", "--logLevel", "warn"]],
  ["browser end-to-end tests", process.execPath, [join(uiDir, "tests", "e2e", "run.mjs")]],
];

// The same page in WebKitGTK, the window's engine, on a virtual X display of its own (the
// launcher the native window tests use).
const withDisplay = join(uiDir, "..", "tests", "with_display.py");
const webkitSmoke = [process.execPath, join(uiDir, "tests", "e2e", "webkitSmoke.mjs")];
if (!existsSync("/usr/bin/WebKitWebDriver")) {
  // Not a skip: a machine that scripts/setup prepared has it, so its absence is a fault.
  const message = "/usr/bin/WebKitWebDriver is missing: scripts/setup installs it (Debian package webkit2gtk-driver)";
  steps.push(["WebKitGTK smoke test", process.execPath, ["-e", `console.error(${JSON.stringify(message)}); process.exit(1);`]]);
} else {
  steps.push(["WebKitGTK smoke test", "/usr/bin/python3", [withDisplay, "--timeout", "600", ...webkitSmoke]]);
}

const results = [];
for (const [name, cmd, args] of steps) {
  console.log(`--- ${name}`);
  const r = spawnSync(cmd, args, { cwd: uiDir, stdio: "inherit", env: { ...process.env, NO_COLOR: "1" } });
  const ok = r.status === 0;
  results.push([name, ok]);
  console.log(`--- ${name}: ${ok ? "ok" : "FAILED"}`);
}
console.log("summary:");
for (const [name, ok] of results) console.log(`  ${ok ? "ok    " : "FAILED"} ${name}`);
process.exit(results.every(([, ok]) => ok) ? 0 : 1);

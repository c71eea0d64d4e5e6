import { Button } from "@kobalte/core/button";
import { For, Show, type JSX } from "solid-js";
import { RefreshIcon } from "../../components/icons";
import { Tooltip } from "../../components/Tooltip";
import { toolCard, type CliDiagnostics, type ToolKind } from "../../lib/diagnostics";
import { useToolPaths } from "../../store/context";

const TOOLS: ToolKind[] = ["tesseract", "pandoc", "argos"];

function Warnings(props: { items: readonly string[]; class?: string }): JSX.Element {
  return (
    <Show when={props.items.length > 0}>
      <ul class={props.class ?? "cli-diagnostic-warnings"}>
        <For each={props.items}>{(w) => <li>{w}</li>}</For>
      </ul>
    </Show>
  );
}

function ToolCardView(props: { kind: ToolKind; diagnostics: CliDiagnostics; argosPath: string }): JSX.Element {
  const card = () => toolCard(props.kind, props.diagnostics[props.kind], props.argosPath);
  return (
    <div class="cli-diagnostic-item" data-tool={props.kind}>
      <div class="cli-diagnostic-header">
        <strong>{card().name}</strong>
        <span class={`cli-diagnostic-status ${card().badgeClass}`}>{card().badge}</span>
      </div>
      <Show when={card().version !== undefined} fallback={<div class="cli-diagnostic-muted">No compatible executable found.</div>}>
        <div class="cli-diagnostic-line">Version: {card().version}</div>
        <div class="cli-diagnostic-path">{card().path}</div>
        <Show when={card().facts}>
          <div class="cli-diagnostic-line">{card().facts}</div>
        </Show>
        <Warnings items={card().warnings} />
      </Show>
    </div>
  );
}

export function DiagnosticsPanel(): JSX.Element {
  const tools = useToolPaths();
  const result = () => tools.cliDiagnostics() as CliDiagnostics | null;
  return (
    <div class="cli-diagnostics">
      <div class="cli-diagnostics-toolbar">
        <div>
          <strong>External tools</strong>
          <div class="cli-diagnostic-muted">Version and capability checks for local CLI integrations.</div>
        </div>
        <Tooltip content="Refresh">
          <Button
            class="icon-button"
            aria-label="Refresh diagnostics"
            disabled={tools.isCheckingCli()}
            onClick={() => void tools.checkCliDiagnostics()}
          >
            <RefreshIcon />
          </Button>
        </Tooltip>
      </div>
      <Show when={tools.cliDiagnosticsError()}>
        <div class="error">{tools.cliDiagnosticsError()}</div>
      </Show>
      <Show when={result()} fallback={<div class="cli-diagnostic-muted">Diagnostics have not run yet.</div>}>
        {(d) => (
          <>
            <div class="cli-diagnostics-grid">
              <For each={TOOLS}>{(kind) => <ToolCardView kind={kind} diagnostics={d()} argosPath={tools.overrides.argosPath.value()} />}</For>
            </div>
            <Warnings items={Array.isArray(d().warnings) ? d().warnings : []} />
          </>
        )}
      </Show>
    </div>
  );
}

// The eight path rows of the Settings view: captions, placeholders, help lines, and what
// their reset and browse buttons do.

import type { JSX } from "solid-js";
import { invoke } from "../../bridge";
import type { OverrideKey } from "../../lib/settingsCodec";
import { useStartup, useToolPaths } from "../../store/context";
import { nonEmpty, type DefaultPaths, type ToolPathsStore } from "../../store/toolPaths";
import { PathSettingRow } from "./PathSettingRow";

interface RowSpec {
  label: string;
  /** The placeholder while the override is on, and (when it differs) while it is off. */
  placeholder: string;
  placeholderOff?: () => string;
  description: string;
  reset: () => unknown;
  browse: "file" | "folder";
}

/** What each path row shows and what its reset does. */
function rowSpecs(tools: ToolPathsStore): Record<OverrideKey, RowSpec> {
  const o = tools.overrides;
  const downloadsDefault = () => (tools.downloadsPath() ? `Default: ${tools.downloadsPath()}` : "Default: Downloads folder");
  const fromDownloads = (key: OverrideKey) => () => o[key].setValue(tools.downloadsPath());

  // The reset of the starting folder takes only the explorer folder of the detected paths.
  const resetDefaultPath = async () => {
    try {
      const paths = await invoke<DefaultPaths>("get_default_paths");
      if (nonEmpty(paths?.explorer)) o.defaultPath.setValue(paths.explorer);
    } catch (err) {
      console.warn("Failed to check default paths:", err);
    }
  };

  return {
    tesseractPath: {
      label: "Tesseract Path",
      placeholder: "e.g. /usr/local/bin/tesseract",
      description: "Override detected Tesseract binary path",
      reset: () => tools.checkTesseract(),
      browse: "file",
    },
    defaultPath: {
      label: "Default Explorer Path",
      placeholder: "e.g. C\\\\:\\\\Users\\\\Name\\\\Pictures",
      description: "Override default starting directory for file dialogs",
      reset: resetDefaultPath,
      browse: "folder",
    },
    customExplorer: {
      label: "Custom Explorer Command",
      placeholder: "e.g. totalcmd, ranger",
      placeholderOff: () => (tools.defaultExplorerCommand() ? `Default: ${tools.defaultExplorerCommand()}` : "Default: System explorer"),
      description:
        "Override system file explorer with custom command. Note: Only the system file explorer supports native file dialogs. Custom explorers will open but won't trigger file selection dialogs; you'll need to drag and drop files instead.",
      reset: () => o.customExplorer.setValue(tools.defaultExplorerCommand()),
      browse: "file",
    },
    batchOutputPath: {
      label: "Batch Extractor Output Path",
      placeholder: "e.g. C\\:\\Users\\Name\\Documents\\BatchOutput",
      placeholderOff: downloadsDefault,
      description: "Override default output directory for batch extraction",
      reset: fromDownloads("batchOutputPath"),
      browse: "folder",
    },
    pandocPath: {
      label: "Pandoc Path",
      placeholder: "e.g. /usr/local/bin/pandoc",
      description: "Override detected Pandoc binary path",
      reset: () => tools.checkPandoc(),
      browse: "file",
    },
    converterOutputPath: {
      label: "Converter Output Path",
      placeholder: "e.g. C\\:\\Users\\Name\\Documents",
      placeholderOff: downloadsDefault,
      description: "Override default converter output directory",
      reset: fromDownloads("converterOutputPath"),
      browse: "folder",
    },
    argosPath: {
      label: "Argos Translate Path",
      placeholder: "e.g. /usr/local/bin/argos-translate",
      description: "Override detected Argos Translate binary path",
      reset: () => tools.checkArgos(),
      browse: "file",
    },
    clipboardDownloadPath: {
      label: "Clipboard Download Path",
      placeholder: "e.g. C\\:\\Users\\Name\\Downloads",
      placeholderOff: downloadsDefault,
      description: "Override default folder for clipboard image downloads",
      reset: fromDownloads("clipboardDownloadPath"),
      browse: "folder",
    },
  };
}

export function PathRow(props: { setting: OverrideKey }): JSX.Element {
  const tools = useToolPaths();
  const platform = useStartup();
  const spec = rowSpecs(tools)[props.setting];
  const row = tools.overrides[props.setting];
  const off = () => !row.on();

  async function browse() {
    const folder = spec.browse === "folder";
    const options: Record<string, unknown> = { multiple: false, directory: folder };
    if (folder && row.value()) options.defaultPath = row.value();
    if (!folder && platform.isWindows()) options.filters = [{ name: "Executables", extensions: ["exe"] }];
    try {
      const chosen = await invoke("plugin:dialog|open", { options });
      if (nonEmpty(chosen)) row.setValue(chosen);
    } catch (err) {
      console.warn(folder ? "Failed to select directory:" : "Failed to select file:", err);
    }
  }

  return (
    <PathSettingRow
      label={spec.label}
      placeholder={off() && spec.placeholderOff ? spec.placeholderOff() : spec.placeholder}
      value={row.value()}
      onChange={props.setting === "pandocPath" ? tools.onPandocPathInput : row.setValue}
      description={spec.description}
      disabled={off}
      suffixDisabled={off}
      actions={{ toggle: { value: row.on, setValue: row.setOn }, reset: { handler: spec.reset }, browse: { handler: browse, icon: spec.browse } }}
    />
  );
}

import { Button } from "@kobalte/core/button";
import { Show, type JSX } from "solid-js";
import { CheckIcon, DocumentIcon, FolderIcon, RefreshIcon } from "../../components/icons";
import { TextField } from "../../components/TextField";
import { Tooltip } from "../../components/Tooltip";
import styles from "./Settings.module.css";

export interface PathSettingRowProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  description: string;
  disabled: () => boolean;
  suffixDisabled: () => boolean;
  actions: {
    toggle?: { value: () => boolean; setValue: (on: boolean) => void };
    reset?: { handler: () => unknown };
    browse?: { handler: () => unknown; icon: "file" | "folder" };
  };
}

/** A path setting: the field with its override switch, reset and browse buttons. */
export function PathSettingRow(props: PathSettingRowProps): JSX.Element {
  const suffix = (
    <div class={styles.suffix}>
      <Show when={props.actions.toggle}>
        {(toggle) => (
          <Tooltip content={`Toggle ${props.label}`}>
            <Button
              class={`square-40 ${styles.toggle}`}
              aria-label={`Toggle ${props.label}`}
              aria-pressed={toggle().value()}
              data-on={toggle().value() ? "" : undefined}
              onClick={() => toggle().setValue(!toggle().value())}
            >
              <Show when={toggle().value()}>
                <CheckIcon />
              </Show>
            </Button>
          </Tooltip>
        )}
      </Show>
      <Show when={props.actions.reset}>
        {(reset) => (
          <Tooltip content={`Reset ${props.label}`}>
            <Button
              class={`square-40 ${styles.squareButton}`}
              aria-label={`Reset ${props.label}`}
              disabled={props.suffixDisabled()}
              onClick={() => void reset().handler()}
            >
              <RefreshIcon />
            </Button>
          </Tooltip>
        )}
      </Show>
      <Show when={props.actions.browse}>
        {(browse) => (
          <Tooltip content={`Browse ${props.label}`}>
            <Button
              class={`square-40 ${styles.squareButton}`}
              aria-label={`Browse ${props.label}`}
              disabled={props.suffixDisabled()}
              onClick={() => void browse().handler()}
            >
              <Show when={browse().icon === "folder"} fallback={<DocumentIcon />}>
                <FolderIcon />
              </Show>
            </Button>
          </Tooltip>
        )}
      </Show>
    </div>
  );
  return (
    <TextField
      label={props.label}
      placeholder={props.placeholder}
      value={props.value}
      onChange={props.onChange}
      description={props.description}
      disabled={props.disabled()}
      suffix={suffix}
      className={styles.pathRow}
    />
  );
}

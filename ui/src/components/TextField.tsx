import { TextField as Kit } from "@kobalte/core/text-field";
import { Show, type JSX } from "solid-js";
import styles from "./TextField.module.css";

export interface TextFieldProps {
  value?: string;
  onChange?: (value: string) => void;
  label?: JSX.Element;
  placeholder?: string;
  description?: JSX.Element;
  error?: string;
  disabled?: boolean;
  className?: string;
  suffix?: JSX.Element;
  /** The input's type; "password" masks what is typed. */
  type?: string;
}

export function TextField(props: TextFieldProps): JSX.Element {
  return (
    <Kit
      class={props.className ? `${styles.root} ${props.className}` : styles.root}
      value={props.value ?? ""}
      onChange={(v) => props.onChange?.(v)}
      validationState={props.error ? "invalid" : "valid"}
      disabled={props.disabled}
    >
      <Show when={props.label !== undefined}>
        <Kit.Label class={styles.label}>{props.label}</Kit.Label>
      </Show>
      <div class={styles.row}>
        <Kit.Input class={styles.input} placeholder={props.placeholder} type={props.type ?? "text"} />
        {props.suffix}
      </div>
      <Show when={props.description !== undefined && !props.error}>
        <Kit.Description class={styles.description}>{props.description}</Kit.Description>
      </Show>
      <Kit.ErrorMessage class={styles.error}>{props.error}</Kit.ErrorMessage>
    </Kit>
  );
}

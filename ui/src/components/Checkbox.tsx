import { createUniqueId, Show, type JSX } from "solid-js";
import { CheckIcon } from "./icons";
import styles from "./Checkbox.module.css";

export interface CheckboxProps {
  checked?: boolean | (() => boolean);
  onChange?: (checked: boolean) => void;
  label?: JSX.Element;
  description?: JSX.Element;
  disabled?: boolean;
  className?: string;
  ariaLabel?: string;
}

/** A check box that shows exactly what `checked` says; the parent owns the state. */
export function Checkbox(props: CheckboxProps): JSX.Element {
  const id = createUniqueId();
  const checked = () => (typeof props.checked === "function" ? props.checked() : !!props.checked);

  const toggle = () => {
    if (!props.disabled) props.onChange?.(!checked());
  };

  const onNativeChange = (e: Event & { currentTarget: HTMLInputElement }) => {
    const box = e.currentTarget;
    if (!props.disabled) props.onChange?.(box.checked);
    // The box follows `checked`; undo the browser's own toggle when the parent kept the value.
    box.checked = checked();
  };

  const onControlKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    // The key press itself is the activation; the click a button would synthesise is suppressed.
    e.preventDefault();
    if (!e.repeat) toggle();
  };

  const onControlKeyUp = (e: KeyboardEvent) => {
    if (e.key === " ") e.preventDefault();
  };

  return (
    <div class={props.className ?? styles.root}>
      <input
        id={id}
        type="checkbox"
        class={styles.native}
        disabled={props.disabled}
        checked={checked()}
        aria-label={props.ariaLabel ?? (typeof props.label === "string" ? props.label : undefined)}
        onChange={onNativeChange}
      />
      <button
        type="button"
        class={styles.control}
        tabIndex={-1}
        data-checked={checked() ? "" : undefined}
        data-disabled={props.disabled ? "" : undefined}
        onClick={toggle}
        onKeyDown={onControlKeyDown}
        onKeyUp={onControlKeyUp}
      >
        <Show when={checked()}>
          <CheckIcon size="20px" />
        </Show>
      </button>
      <Show when={props.label !== undefined}>
        <label for={id} class={styles.label}>
          {props.label}
        </label>
      </Show>
      <Show when={props.description !== undefined}>
        <div class={styles.description}>{props.description}</div>
      </Show>
    </div>
  );
}

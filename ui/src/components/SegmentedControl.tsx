import { SegmentedControl as Kit } from "@kobalte/core/segmented-control";
import { For, Show, type JSX } from "solid-js";
import styles from "./SegmentedControl.module.css";

export interface SegmentedControlProps<T> {
  options: readonly T[];
  value?: T | null;
  onChange?: (option: T) => void;
  optionLabel?: (option: T) => JSX.Element;
  optionValue?: (option: T) => string;
  label?: JSX.Element;
  ariaLabel?: string;
  disabled?: boolean;
  className?: string;
}

/** A row of mutually exclusive choices with a sliding indicator behind the chosen one. */
export function SegmentedControl<T>(props: SegmentedControlProps<T>): JSX.Element {
  const key = (o: T) => (props.optionValue ? props.optionValue(o) : String(o));
  const caption = (o: T) => (props.optionLabel ? props.optionLabel(o) : String(o));
  const selected = () => (props.value !== undefined && props.value !== null ? key(props.value) : null);
  return (
    <Kit
      class={props.className ? `${styles.root} ${props.className}` : styles.root}
      value={selected() ?? undefined}
      onChange={(k) => {
        const hit = props.options.find((o) => key(o) === k);
        if (hit !== undefined) props.onChange?.(hit);
      }}
      disabled={props.disabled}
      aria-label={props.ariaLabel}
      orientation="horizontal"
    >
      <Show when={props.label !== undefined}>
        <Kit.Label class={styles.label}>{props.label}</Kit.Label>
      </Show>
      <div class={styles.track} role="presentation">
        <Kit.Indicator class={styles.indicator} />
        <For each={props.options}>
          {(o) => (
            <Kit.Item value={key(o)} class={styles.item}>
              <Kit.ItemInput class={styles.input} />
              <Kit.ItemLabel class={styles.itemLabel}>{caption(o)}</Kit.ItemLabel>
            </Kit.Item>
          )}
        </For>
      </div>
    </Kit>
  );
}

import type { JSX } from "solid-js";
import styles from "./Badge.module.css";

export type BadgeVariant = "info" | "warning" | "error" | "success";

export function Badge(props: { textValue: string; variant?: BadgeVariant }): JSX.Element {
  const variant = () => props.variant ?? "info";
  const cls = () => (variant() === "info" ? styles.badge : `${styles.badge} ${styles[variant()]}`);
  return (
    <span role="status" aria-label={props.textValue} class={cls()} data-variant={variant()}>
      {props.textValue}
    </span>
  );
}

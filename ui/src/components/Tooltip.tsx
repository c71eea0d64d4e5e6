import { Tooltip as Kit } from "@kobalte/core/tooltip";
import type { JSX } from "solid-js";
import styles from "./Tooltip.module.css";

/** A hover tooltip below its trigger; the trigger is a plain inline box, not a button. */
export function Tooltip(props: { children: JSX.Element; content: string }): JSX.Element {
  return (
    <Kit placement="bottom" gutter={8} overflowPadding={8} arrowPadding={4}>
      <Kit.Trigger as="span" class={styles.trigger}>
        {props.children}
      </Kit.Trigger>
      <Kit.Portal>
        <Kit.Content class={styles.content}>
          <Kit.Arrow />
          <div class={styles.scroll}>
            <p>{props.content}</p>
          </div>
        </Kit.Content>
      </Kit.Portal>
    </Kit>
  );
}

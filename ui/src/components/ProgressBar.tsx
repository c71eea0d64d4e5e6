import { Progress } from "@kobalte/core/progress";
import type { JSX } from "solid-js";
import styles from "./ProgressBar.module.css";

export function clampPercent(value: number | undefined): number {
  const v = Number(value);
  if (!Number.isFinite(v)) return 0;
  return Math.min(100, Math.max(0, v));
}

export function ProgressBar(props: { value?: number; label?: JSX.Element }): JSX.Element {
  return (
    <Progress class={styles.root} value={clampPercent(props.value)} minValue={0} maxValue={100}>
      <div class={styles.header}>
        <Progress.Label>{props.label}</Progress.Label>
        <Progress.ValueLabel />
      </div>
      <Progress.Track class={styles.track}>
        <Progress.Fill class={styles.fill} />
      </Progress.Track>
    </Progress>
  );
}

import { Image } from "@kobalte/core/image";
import type { JSX } from "solid-js";
import styles from "./FallbackImage.module.css";

/** An image that shows its fall-back when the picture has not loaded within 600 ms. */
export function FallbackImage(props: { src?: string; alt?: string; fallback?: JSX.Element; class?: string }): JSX.Element {
  return (
    <Image class={props.class ? `${styles.root} ${props.class}` : styles.root} fallbackDelay={600}>
      <Image.Img class={styles.img} src={props.src ?? ""} alt={props.alt} />
      <Image.Fallback class={styles.fallback}>{props.fallback}</Image.Fallback>
    </Image>
  );
}

import type { JSX } from "solid-js";

/** "Standard OCR | tesseract" as the caption followed by a smaller, muted second part. */
export function TwoPartLabel(props: { text: string }): JSX.Element {
  const parts = () => props.text.split("|");
  return (
    <>
      {parts().length === 1 ? (
        props.text
      ) : (
        <span style={{ display: "inline-flex", "align-items": "baseline", gap: "0.5rem" }}>
          <span>{parts()[0].trim()}</span>
          <span style={{ "font-size": "0.85em", opacity: 0.5 }}>{parts()[1].trim()}</span>
        </span>
      )}
    </>
  );
}

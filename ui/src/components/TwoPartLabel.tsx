import type { JSX } from "solid-js";

/**
 * "Standard OCR | tesseract" as the caption followed by a smaller, muted second part; where the
 * two do not fit on one line the second goes under the first, so both stay readable.
 */
export function TwoPartLabel(props: { text: string }): JSX.Element {
  const parts = () => props.text.split("|");
  return (
    <>
      {parts().length === 1 ? (
        props.text
      ) : (
        <span style={{ display: "inline-flex", "flex-wrap": "wrap", "align-items": "baseline", gap: "0 0.5rem" }}>
          <span>{parts()[0].trim()}</span>
          <span style={{ "font-size": "0.85em", opacity: 0.5 }}>{parts()[1].trim()}</span>
        </span>
      )}
    </>
  );
}

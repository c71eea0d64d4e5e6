import { createSignal, onCleanup, type Accessor } from "solid-js";

/** `copy` writes a text to the clipboard; `isCopied` is on for `duration` ms after success. */
export function useClipboardCopy(duration = 2000): { copy: (text: string) => Promise<boolean>; isCopied: Accessor<boolean> } {
  const [isCopied, setIsCopied] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const copy = async (text: string): Promise<boolean> => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      clearTimeout(timer);
      setIsCopied(false);
      return false;
    }
    clearTimeout(timer);
    setIsCopied(true);
    timer = setTimeout(() => setIsCopied(false), duration);
    return true;
  };
  return { copy, isCopied };
}

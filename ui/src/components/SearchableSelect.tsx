import { Select } from "@kobalte/core/select";
import { createMemo, createSignal, Show, type JSX } from "solid-js";
import { CheckCircleIcon, DownloadIcon, UpDownIcon } from "./icons";
import styles from "./SearchableSelect.module.css";

export interface SearchableSelectProps<T> {
  options: readonly T[];
  value: T | null;
  onChange: (option: T) => void;
  optionLabel?: (option: T) => JSX.Element;
  optionValue?: (option: T) => string;
  optionTextValue?: (option: T) => string;
  placeholder?: string;
  disabled?: boolean;
  label?: JSX.Element;
  rightLabel?: JSX.Element;
  ariaLabel?: string;
  installedSet?: ReadonlySet<string>;
  noTruncate?: boolean;
  className?: string;
}

/** The options that pass the search text, in their order, with the selected one first. */
export function filterOptions<T>(
  options: readonly T[],
  search: string,
  text: (o: T) => string,
  selectedKey: string | null,
  key: (o: T) => string,
): T[] {
  const needle = search.toLowerCase();
  const hits = needle === "" ? [...options] : options.filter((o) => text(o).toLowerCase().includes(needle));
  if (selectedKey === null) return hits;
  const at = hits.findIndex((o) => key(o) === selectedKey);
  if (at <= 0) return hits;
  return [hits[at], ...hits.slice(0, at), ...hits.slice(at + 1)];
}

/** A drop-down with a search box at the top of its popup. */
export function SearchableSelect<T>(props: SearchableSelectProps<T>): JSX.Element {
  const [search, setSearch] = createSignal("");
  const [open, setOpen] = createSignal(false);
  let searchInput: HTMLInputElement | undefined;

  const key = (o: T) => (props.optionValue ? props.optionValue(o) : String(o));
  const display = (o: T): JSX.Element => (props.optionLabel ? props.optionLabel(o) : String(o));
  const text = (o: T): string => {
    if (props.optionTextValue) return props.optionTextValue(o);
    if (props.optionLabel) {
      const l = props.optionLabel(o);
      if (typeof l === "string") return l;
    }
    return key(o);
  };
  const selectedKey = () => (props.value === null || props.value === undefined ? null : key(props.value));
  const shown = createMemo(() => filterOptions(props.options, search(), text, selectedKey(), key));

  const onOpenChange = (next: boolean) => {
    if (!next && searchInput && document.activeElement === searchInput) return;
    setOpen(next);
    if (!next) setSearch("");
  };

  // Presses, clicks and keys in the search box belong to the search box alone.
  const keep = (e: Event) => e.stopPropagation();
  const keepKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") return;
    e.stopPropagation();
  };

  return (
    <div class={`${styles.root} ${props.noTruncate ? styles.noTruncate : ""} ${props.className ?? ""}`}>
      <Select<T>
        options={shown()}
        value={props.value}
        onChange={(v) => {
          if (v !== null && v !== undefined) props.onChange(v);
        }}
        optionValue={key as never}
        optionTextValue={text as never}
        disallowEmptySelection
        open={open()}
        onOpenChange={onOpenChange}
        disabled={props.disabled}
        placeholder={props.placeholder ?? "Select an option…"}
        sameWidth={!props.noTruncate}
        gutter={4}
        itemComponent={(p) => (
          <Select.Item item={p.item} class={styles.item}>
            <span class={styles.itemMain}>
              <Show when={props.installedSet && !props.installedSet.has(key(p.item.rawValue))}>
                <DownloadIcon />
              </Show>
              <Select.ItemLabel class={styles.itemLabel}>{display(p.item.rawValue)}</Select.ItemLabel>
            </span>
            <Select.ItemIndicator class={styles.indicator}>
              <CheckCircleIcon size="20px" />
            </Select.ItemIndicator>
          </Select.Item>
        )}
      >
        <Show when={props.label !== undefined}>
          <div class={styles.captions}>
            <Select.Label class={styles.label}>{props.label}</Select.Label>
            <Show when={props.rightLabel !== undefined}>
              <span class={styles.rightLabel}>{props.rightLabel}</span>
            </Show>
          </div>
        </Show>
        <Select.Trigger class={styles.trigger} aria-label={props.ariaLabel ?? (typeof props.label === "string" ? props.label : "Select")}>
          <span class={styles.value}>
            <Show when={props.value !== null && props.value !== undefined} fallback={<span class={styles.placeholder}>{props.placeholder ?? "Select an option…"}</span>}>
              {display(props.value as T)}
            </Show>
          </span>
          <Select.Icon class={styles.chevron}>
            <UpDownIcon size="20px" />
          </Select.Icon>
        </Select.Trigger>
        <Select.Portal>
          <Select.Content class={props.noTruncate ? `${styles.content} ${styles.contentWide}` : styles.content}>
            <div class={styles.scroller}>
              <div class={styles.searchBox}>
                <input
                  ref={searchInput}
                  class={styles.search}
                  type="text"
                  placeholder="Search..."
                  value={search()}
                  onInput={(e) => setSearch(e.currentTarget.value)}
                  onPointerDown={keep}
                  onPointerUp={keep}
                  onMouseDown={keep}
                  onClick={keep}
                  onKeyDown={keepKey}
                  onKeyUp={keepKey}
                  onKeyPress={keep}
                  onBeforeInput={keep}
                />
              </div>
              <Show when={shown().length > 0} fallback={<div class={styles.empty}>No results found</div>}>
                <Select.Listbox class={styles.listbox} />
              </Show>
            </div>
          </Select.Content>
        </Select.Portal>
      </Select>
    </div>
  );
}

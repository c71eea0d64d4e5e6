import type { Collection, CollectionNode } from "@kobalte/core";
import { Select } from "@kobalte/core/select";
import { createMemo, createSignal, For, Show, type Accessor, type JSX } from "solid-js";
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

/**
 * The list's rows, one per option key, kept while the key stays listed. The list is in the
 * component kit's mode that leaves drawing the rows to the caller: a new list of options (a
 * probe that adds or drops an entry, a caption that changed, the search text) then moves, adds
 * or removes rows and hands the kept ones their newest option, so the row under the pointer
 * or the keyboard stays the same element and stays highlighted.
 */
function OptionRows<T>(props: {
  items: Accessor<Collection<CollectionNode<T>>>;
  display: (option: T) => JSX.Element;
  installedSet?: ReadonlySet<string>;
}): JSX.Element {
  const nodes = createMemo(() => new Map([...props.items()].map((n) => [n.key, n])));
  const keys = createMemo(() => [...nodes().keys()], [], { equals: (a, b) => a.length === b.length && a.every((k, i) => k === b[i]) });
  return (
    <For each={keys()}>
      {(k) => {
        // A row on its way out keeps the option it last showed.
        const node = createMemo<CollectionNode<T>>((last) => nodes().get(k) ?? last, nodes().get(k)!);
        return (
          <Select.Item item={node()} data-key={k} class={styles.item}>
            <span class={styles.itemMain}>
              <Show when={props.installedSet && !props.installedSet.has(k)}>
                <DownloadIcon />
              </Show>
              <Select.ItemLabel class={styles.itemLabel}>{props.display(node().rawValue)}</Select.ItemLabel>
            </span>
            <Select.ItemIndicator class={styles.indicator}>
              <CheckCircleIcon size="20px" />
            </Select.ItemIndicator>
          </Select.Item>
        );
      }}
    </For>
  );
}

/** Scrolls `scroller` so that `row` shows between the lower edge of its sticky header and its own. */
function scrollBelowHeader(scroller: HTMLElement, header: Element | null, row: Element): void {
  const box = scroller.getBoundingClientRect();
  const top = header?.getBoundingClientRect().bottom ?? box.top;
  const r = row.getBoundingClientRect();
  if (r.top < top) scroller.scrollTop -= top - r.top;
  else if (r.bottom > box.bottom) scroller.scrollTop += r.bottom - box.bottom;
}

/** Keys of the search box that the option list handles. */
const LIST_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End", "PageDown", "PageUp"]);

/** A drop-down with a search box at the top of its popup. */
export function SearchableSelect<T>(props: SearchableSelectProps<T>): JSX.Element {
  const [search, setSearch] = createSignal("");
  const [open, setOpen] = createSignal(false);
  let searchInput: HTMLInputElement | undefined;
  let listbox: HTMLUListElement | undefined;
  let scroller: HTMLDivElement | undefined;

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
  // The list keeps the options it was handed while their keys stay the same, so that a new
  // array with the same entries (a caption that changed, a list built again) neither re-renders
  // the options under the pointer nor disturbs the open popup; captions are read from the
  // newest options.
  const newest = createMemo(() => new Map(props.options.map((o) => [key(o), o])));
  // While a press on the list is under way its options stay as they are, so that the option
  // under the pointer is still there when the press ends (a click lands after the release).
  const [pressed, setPressed] = createSignal(false);
  const holdWhilePressed = () => {
    setPressed(true);
    const release = () => setTimeout(() => setPressed(false), 0);
    window.addEventListener("pointerup", release, { once: true, capture: true });
    window.addEventListener("pointercancel", release, { once: true, capture: true });
  };
  const shown = createMemo<T[]>(
    (previous) => {
      const next = filterOptions(props.options, search(), text, selectedKey(), key);
      return pressed() ? previous : next;
    },
    [],
    { equals: (a, b) => a.length === b.length && a.every((o, i) => key(o) === key(b[i])) },
  );
  const current = (o: T): T => newest().get(key(o)) ?? o;

  // The list reports its selection again whenever its options change; only a choice the user
  // made on an option (a press, click, Enter or Space) counts, and it closes the popup, also
  // when it picks the option already selected (which the list does not report).
  let userChoosing = false;
  const markChoice = (e: Event) => {
    const option = e.target instanceof Element ? e.target.closest("[role=option]") : null;
    if (!option) return;
    userChoosing = true;
    setTimeout(() => (userChoosing = false), 0);
    if (e.type !== "pointerup" && option.getAttribute("data-key") === selectedKey()) queueMicrotask(() => onOpenChange(false));
  };
  const watchList = (el: HTMLElement) => {
    el.addEventListener("pointerup", markChoice, true);
    el.addEventListener("click", markChoice, true);
    el.addEventListener("keydown", (e) => (e.key === "Enter" || e.key === " ") && markChoice(e), true);
    el.addEventListener("pointerdown", holdWhilePressed, true);
  };
  const onListChange = (v: T | null | undefined) => {
    if (!userChoosing || v === null || v === undefined) return;
    if (key(v) !== selectedKey()) props.onChange(current(v));
    onOpenChange(false);
  };

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next) setSearch("");
  };

  // Pointer presses, clicks and typing in the search box belong to the search box alone; the
  // keys that walk or choose from the list are handed to it, so the filtered options can be
  // reached without leaving the box. Escape and Tab go on to the popup, which closes or moves on.
  const keep = (e: Event) => e.stopPropagation();
  const onSearchKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") return;
    e.stopPropagation();
    if (!listbox || e.type !== "keydown") return;
    if (LIST_KEYS.has(e.key)) {
      e.preventDefault();
      listbox.dispatchEvent(new KeyboardEvent("keydown", { key: e.key, bubbles: true, cancelable: true }));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = listbox.querySelector("[data-highlighted]") ?? listbox.querySelector("[role=option]");
      item?.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    }
  };
  // A character typed while an option has the focus goes on into the search text.
  const onListKey = (e: KeyboardEvent) => {
    if (e.key.length !== 1 || e.key === " " || e.ctrlKey || e.metaKey || e.altKey || !searchInput) return;
    e.preventDefault();
    e.stopPropagation();
    setSearch(search() + e.key);
    searchInput.focus();
  };

  // The highlighted row is scrolled into the part of the popup below the search box.
  const scrollToItem = (k: string) => {
    const row = [...(listbox?.querySelectorAll("[role=option]") ?? [])].find((el) => el.getAttribute("data-key") === k);
    if (row && scroller) scrollBelowHeader(scroller, searchInput?.parentElement ?? null, row);
  };

  return (
    <div class={`${styles.root} ${props.noTruncate ? styles.noTruncate : ""} ${props.className ?? ""}`}>
      <Select<T>
        options={shown()}
        value={props.value}
        onChange={onListChange}
        closeOnSelection={false}
        optionValue={key as never}
        optionTextValue={text as never}
        disallowEmptySelection
        open={open()}
        onOpenChange={onOpenChange}
        disabled={props.disabled}
        placeholder={props.placeholder ?? "Select an option…"}
        sameWidth={!props.noTruncate}
        gutter={4}
        virtualized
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
            <div
              class={styles.scroller}
              ref={(el) => {
                scroller = el;
                watchList(el);
              }}
            >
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
                  onKeyDown={onSearchKey}
                  onKeyUp={onSearchKey}
                  onKeyPress={keep}
                  onBeforeInput={keep}
                />
              </div>
              <Show when={shown().length > 0} fallback={<div class={styles.empty}>No results found</div>}>
                <Select.Listbox ref={listbox} class={styles.listbox} onKeyDown={onListKey} scrollToItem={scrollToItem}>
                  {(items) => <OptionRows items={items} display={(o) => display(current(o))} installedSet={props.installedSet} />}
                </Select.Listbox>
              </Show>
            </div>
          </Select.Content>
        </Select.Portal>
      </Select>
    </div>
  );
}

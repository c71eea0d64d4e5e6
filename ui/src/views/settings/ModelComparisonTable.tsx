import { For, Index, Show, type JSX } from "solid-js";
import { Badge } from "../../components/Badge";
import {
  BoltIcon,
  CheckCircleIcon,
  CrossCircleIcon,
  GaugeIcon,
  HalfStarIcon,
  HourglassIcon,
  SnailIcon,
  StarIcon,
  WarningIcon,
} from "../../components/icons";
import { Tooltip } from "../../components/Tooltip";
import {
  badgeVariant,
  brLines,
  COMPARISON_ENTRIES,
  mathIcon,
  privacyIcon,
  sortedEntries,
  speedIcon,
  starsFor,
  structureIcon,
  type ComparisonEntry,
  type ComparisonIcon,
} from "../../lib/comparison";
import styles from "./ModelComparisonTable.module.css";

export interface ModelComparisonTableProps {
  selectedModel: string;
  disabledIds: readonly string[];
  stickyEnabled: boolean;
  onModelSelect: (id: string) => void;
}

/** Column headings with the least width of their column. */
const HEADINGS: [string, string][] = [
  ["Model", "200px"],
  ["Best Use Case", "180px"],
  ["Accuracy", "120px"],
  ["Speed", "140px"],
  ["Languages", "200px"],
  ["Privacy", "100px"],
  ["System Load", "120px"],
  ["Output Type", "140px"],
  ["Structure", "120px"],
  ["Math/Code", "120px"],
  ["Cost", "80px"],
];

const ICONS: Record<ComparisonIcon, () => JSX.Element> = {
  snail: () => <SnailIcon />,
  hourglass: () => <HourglassIcon />,
  bolt: () => <BoltIcon />,
  gauge: () => <GaugeIcon />,
  check: () => <CheckCircleIcon />,
  cross: () => <CrossCircleIcon />,
  warning: () => <WarningIcon />,
};

function IconCell(props: { icon: ComparisonIcon; text: string }): JSX.Element {
  return (
    <div class={styles.iconCell}>
      <span class={styles.icon} data-icon={props.icon}>
        {ICONS[props.icon]()}
      </span>
      <span>{props.text}</span>
    </div>
  );
}

function Stars(props: { score: number }): JSX.Element {
  const s = () => starsFor(props.score);
  return (
    <span class={styles.stars} data-full={s().full} data-half={s().half ? "true" : "false"}>
      <Index each={Array.from({ length: s().full })}>{() => <StarIcon class={styles.fullStar} />}</Index>
      <Show when={s().half}>
        <HalfStarIcon class={styles.halfStar} />
      </Show>
    </span>
  );
}

function Lines(props: { text: string }): JSX.Element {
  return <For each={brLines(props.text)}>{(line, i) => (i() === 0 ? <>{line}</> : <><br />{line}</>)}</For>;
}

function Row(props: { entry: ComparisonEntry; selected: boolean; disabled: boolean; onSelect: () => void }): JSX.Element {
  const e = () => props.entry;
  return (
    <tr
      class={styles.row}
      data-id={e().id}
      data-selected={props.selected ? "true" : undefined}
      data-disabled={props.disabled ? "true" : undefined}
      aria-disabled={props.disabled}
      tabIndex={props.disabled ? -1 : 0}
      onClick={() => {
        if (!props.disabled) props.onSelect();
      }}
      onKeyDown={(ev: KeyboardEvent) => {
        if (ev.target !== ev.currentTarget || (ev.key !== "Enter" && ev.key !== " ")) return;
        ev.preventDefault();
        if (!props.disabled) props.onSelect();
      }}
    >
      <td class={styles.modelCell}>
        <div class={styles.modelName}>
          <strong>{e().name}</strong>
          <Badge textValue={e().badge} variant={badgeVariant(e().badge)} />
        </div>
        <div class={styles.desc}>{e().desc}</div>
        <div class={styles.caps}>
          <For each={e().capabilities}>
            {(cap) =>
              cap.toLowerCase() === "cjk" ? (
                <Tooltip content="Chinese, Japanese, Korean">
                  <Badge textValue={cap} variant="info" />
                </Tooltip>
              ) : (
                <Badge textValue={cap} variant="info" />
              )
            }
          </For>
        </div>
      </td>
      <td>{e().bestUseCase}</td>
      <td>
        <Stars score={e().accuracyScore} />
        <div class={styles.under}>{e().accuracy}</div>
      </td>
      <td>
        <IconCell icon={speedIcon(e().speed)} text={e().speed} />
      </td>
      <td>
        <Lines text={e().languages} />
      </td>
      <td>
        <IconCell icon={privacyIcon(e().privacy)} text={e().privacy} />
      </td>
      <td>{e().systemLoad}</td>
      <td>{e().outputType}</td>
      <td>
        <IconCell icon={structureIcon(e().structure)} text={e().structure} />
      </td>
      <td>
        <IconCell icon={mathIcon(e().mathCode)} text={e().mathCode} />
      </td>
      <td>{e().cost}</td>
    </tr>
  );
}

const LEGEND: [ComparisonIcon | "star", string][] = [
  ["star", "Accuracy Rating"],
  ["bolt", "Fast"],
  ["gauge", "Medium"],
  ["hourglass", "Slow"],
  ["snail", "Slowest"],
  ["check", "Available"],
  ["cross", "Not Available"],
  ["warning", "Limited/Warning"],
];

export function ModelComparisonTable(props: ModelComparisonTableProps): JSX.Element {
  const rows = sortedEntries(COMPARISON_ENTRIES);
  return (
    <div>
      <div class={styles.frame} data-sticky={props.stickyEnabled ? "true" : "false"}>
        <table class={styles.table}>
          <thead>
            <tr>
              <For each={HEADINGS}>{([h, width]) => <th style={{ "--min-width": width }}>{h}</th>}</For>
            </tr>
          </thead>
          <tbody>
            <For each={rows}>
              {(entry) => (
                <Row
                  entry={entry}
                  selected={entry.id === props.selectedModel}
                  disabled={props.disabledIds.includes(entry.id)}
                  onSelect={() => props.onModelSelect(entry.id)}
                />
              )}
            </For>
          </tbody>
        </table>
      </div>
      <div class={styles.legend}>
        <For each={LEGEND}>
          {([icon, text]) => (
            <span class={styles.legendItem}>
              <span class={styles.icon} data-icon={icon}>
                {icon === "star" ? <StarIcon class={styles.fullStar} /> : ICONS[icon]()}
              </span>
              {text}
            </span>
          )}
        </For>
      </div>
    </div>
  );
}

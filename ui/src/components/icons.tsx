// Inline icons: filled with the current text colour, 1.2em square, drawn on 32 units.

import { splitProps, type JSX } from "solid-js";

export type IconProps = JSX.SvgSVGAttributes<SVGSVGElement> & { size?: string | number };

function icon(paths: JSX.Element | (() => JSX.Element), viewBox = "0 0 32 32") {
  return (props: IconProps) => {
    const [own, rest] = splitProps(props, ["size"]);
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox={viewBox}
        width={own.size ?? "1.2em"}
        height={own.size ?? "1.2em"}
        fill="currentColor"
        aria-hidden="true"
        {...rest}
      >
        {typeof paths === "function" ? paths() : paths}
      </svg>
    );
  };
}

export const CloseIcon = icon(() => (
  <path d="M7.05 5.64 16 14.59l8.95-8.95 1.41 1.41L17.41 16l8.95 8.95-1.41 1.41L16 17.41l-8.95 8.95-1.41-1.41L14.59 16 5.64 7.05z" />
));
export const DocumentIcon = icon(() => (
  <path d="M8 3h11l7 7v17a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Zm0 2v22h16V11h-6V5Zm12 .83V9h3.17ZM11 16h10v2H11Zm0 5h10v2H11Z" />
));
export const MenuIcon = icon(() => <path d="M5 7h22v2H5Zm0 5.33h22v2H5Zm0 5.34h22v2H5ZM5 23h22v2H5Z" />);
export const PlayIcon = icon(() => <path d="M9 5.27 26.5 16 9 26.73Zm2 3.57v14.32L22.68 16Z" />);
export const RefreshIcon = icon(() => (
  <path d="M16 6a10 10 0 0 1 8.66 5H20v2h8V5h-2v4.1A12 12 0 0 0 4.06 14.5l1.99.24A10 10 0 0 1 16 6Zm9.95 11.26A10 10 0 0 1 7.34 21H12v-2H4v8h2v-4.1a12 12 0 0 0 21.94-5.4Z" />
));
export const FolderIcon = icon(() => (
  <path d="M4 7a2 2 0 0 1 2-2h7l3 3h10a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2Zm9.17 0H6v18h20V10H15.17Z" />
));
export const ClockIcon = icon(() => (
  <path d="M16 3a13 13 0 1 1 0 26 13 13 0 0 1 0-26Zm0 2a11 11 0 1 0 0 22 11 11 0 0 0 0-22Zm-1 4h2v6.59l4.2 4.2-1.41 1.42L15 16.41Z" />
));
export const AlertCircleIcon = icon(() => (
  <path d="M16 3a13 13 0 1 1 0 26 13 13 0 0 1 0-26Zm0 2a11 11 0 1 0 0 22 11 11 0 0 0 0-22Zm-1 4h2v10h-2Zm0 12h2v2h-2Z" />
));
export const BinIcon = icon(() => (
  <path d="M12 3h8v2h7v2H5V5h7Zm-5 6h18l-1.5 18a2 2 0 0 1-2 2h-9a2 2 0 0 1-2-2Zm2.17 2 1.33 16h11l1.33-16ZM13 13h2v11h-2Zm4 0h2v11h-2Z" />
));
export const CheckIcon = icon(() => <path d="m12.5 20.09 13.3-13.3 1.41 1.42L12.5 22.91l-7.7-7.7 1.41-1.42Z" />);
export const CopyIcon = icon(() => (
  <path d="M11 3h15a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2h-3v-2h3V5H11v3H9V5a2 2 0 0 1 2-2ZM6 10h15a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V12a2 2 0 0 1 2-2Zm0 2v15h15V12Z" />
));
export const DownloadIcon = icon(() => (
  <path d="M15 4h2v14.59l5.3-5.3 1.4 1.42L16 22.41l-7.7-7.7 1.4-1.42 5.3 5.3ZM5 21h2v5h18v-5h2v7H5Z" />
));
export const TranslateIcon = icon(() => (
  <path d="M4 6h8V4h2v2h6v2h-2.3a17 17 0 0 1-3.3 6.1 13 13 0 0 0 3.2 2.1l-.8 1.8a15 15 0 0 1-3.8-2.5A16 16 0 0 1 6.6 18.5L6 16.6a14 14 0 0 0 5.6-2.9A17 17 0 0 1 9 9.5h2.1a15 15 0 0 0 1.9 2.8A15 15 0 0 0 15.6 8H4Zm18 8h2l5 14h-2.1l-1.3-3.7h-5.2L19.1 28H17Zm1 3.2-1.9 5.1h3.8Z" />
));
export const UpDownIcon = icon(() => <path d="m16 4 7 7-1.41 1.41L16 6.83l-5.59 5.58L9 11Zm0 24-7-7 1.41-1.41L16 25.17l5.59-5.58L23 21Z" />);
export const CheckCircleIcon = icon(() => (
  <path d="M16 3a13 13 0 1 1 0 26 13 13 0 0 1 0-26Zm0 2a11 11 0 1 0 0 22 11 11 0 0 0 0-22Zm-2 13.17 7.09-7.09 1.41 1.42L14 21l-4.5-4.5 1.41-1.41Z" />
));
export const StarIcon = icon(() => <path d="m16 3 3.9 8.1 8.9 1.2-6.5 6.2 1.6 8.8L16 23.1l-7.9 4.2 1.6-8.8-6.5-6.2 8.9-1.2Z" />);
export const HalfStarIcon = icon(() => (
  <path d="m16 3 3.9 8.1 8.9 1.2-6.5 6.2 1.6 8.8L16 23.1l-7.9 4.2 1.6-8.8-6.5-6.2 8.9-1.2Zm0 4.6v13.2l5.2 2.8-1-5.8 4.3-4.1-5.9-.8Z" />
));
export const BoltIcon = icon(() => <path d="M18 2 6 18h8l-2 12 14-17h-8.5Z" />);
export const GaugeIcon = icon(() => (
  <path d="M16 5a13 13 0 0 1 11.26 19.5l-1.73-1A11 11 0 1 0 6.47 23.5l-1.73 1A13 13 0 0 1 16 5Zm5.66 5.93 1.41 1.41-5.2 5.2a2.5 2.5 0 1 1-1.41-1.41Z" />
));
export const HourglassIcon = icon(() => (
  <path d="M7 3h18v2h-2v4.6a6 6 0 0 1-2.5 4.9L18.4 16l2.1 1.5A6 6 0 0 1 23 22.4V27h2v2H7v-2h2v-4.6a6 6 0 0 1 2.5-4.9l2.1-1.5-2.1-1.5A6 6 0 0 1 9 9.6V5H7Zm4 2v4.6a4 4 0 0 0 1.7 3.3L16 15.2l3.3-2.3A4 4 0 0 0 21 9.6V5Zm5 11.8-3.3 2.3a4 4 0 0 0-1.7 3.3V27h10v-4.6a4 4 0 0 0-1.7-3.3Z" />
));
export const SnailIcon = icon(() => (
  <path d="M17 7a9 9 0 0 1 9 9v7h2a2 2 0 0 0 0-4V7h2v12.3A4 4 0 0 1 28 27H5a3 3 0 0 1-3-3v-1h6.3A9 9 0 0 1 17 7Zm0 2a7 7 0 0 0-6.7 9H12a5 5 0 1 1 5 5v2h7v-9a7 7 0 0 0-7-7Zm0 5a2 2 0 0 0-2 2h2v2a2 2 0 0 0 0-4Z" />
));
export const CrossCircleIcon = icon(() => (
  <path d="M16 3a13 13 0 1 1 0 26 13 13 0 0 1 0-26Zm0 2a11 11 0 1 0 0 22 11 11 0 0 0 0-22Zm-4.24 5.34L16 14.59l4.24-4.25 1.42 1.42L17.41 16l4.25 4.24-1.42 1.42L16 17.41l-4.24 4.25-1.42-1.42L14.59 16l-4.25-4.24Z" />
));
export const WarningIcon = icon(() => (
  <path d="M16 3 30 28H2Zm0 4.1L5.4 26h21.2ZM15 13h2v7h-2Zm0 9h2v2h-2Z" />
));

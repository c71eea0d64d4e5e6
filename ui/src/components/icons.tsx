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

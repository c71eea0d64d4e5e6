/** Seconds since the epoch as a date-time text in the default locale. */
export function formatTimestamp(seconds: number, options?: Intl.DateTimeFormatOptions): string {
  return new Date(seconds * 1000).toLocaleString(undefined, options ?? { dateStyle: "medium", timeStyle: "short" });
}

// How the History view's "Clear History" button looks: its text colour, background, top border,
// corner radius and text size as computed. Shared by the browser tests (ui/tests/e2e/run.mjs)
// and the real-window tests (tests/e2e).
() => {
  const button = [...document.querySelectorAll('[data-tab=history] button')].find((b) => b.textContent.trim() === 'Clear History');
  if (!button) return null;
  const s = getComputedStyle(button);
  return [s.color, s.backgroundColor, s.borderTopWidth + ' ' + s.borderTopStyle + ' ' + s.borderTopColor, s.borderTopLeftRadius, s.fontSize];
}

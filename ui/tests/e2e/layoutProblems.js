// What a person would see cut or pushed out of the window, as a list of descriptions (empty
// when nothing is): the page scrolling sideways; any element that reaches past the window's
// left or right edge without a sideways-scrolling box around it to reach it by; a tab of the
// tab bar whose caption does not fit or that lies outside the bar; the engine choice's shown
// text cut (each part of a two-part caption is measured on its own); and a pinned (sticky)
// element that lets what scrolls under it show through.
// Shared by the browser tests (ui/tests/e2e/run.mjs) and the real-window tests (tests/e2e).
() => {
  const problems = [];
  const width = document.documentElement.clientWidth;
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
    (typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).join('.') : '') +
    (el.textContent ? ' "' + el.textContent.trim().slice(0, 40) + '"' : '');
  if (document.documentElement.scrollWidth > width)
    problems.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width);
  const scrolls = (el) => { const o = getComputedStyle(el).overflowX; return o === 'auto' || o === 'scroll'; };
  for (const el of document.querySelectorAll('body *')) {
    const r = el.getBoundingClientRect();
    // Unseen: empty, hidden, or visually hidden for assistive technology (one pixel, clipped).
    if (r.width <= 1 || r.height <= 1 || getComputedStyle(el).visibility === 'hidden') continue;
    if (r.left >= -0.5 && r.right <= width + 0.5) continue;
    let reachable = false;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) if (scrolls(a)) { reachable = true; break; }
    if (!reachable) problems.push('outside the window: ' + name(el) + ' at ' + Math.round(r.left) + '..' + Math.round(r.right));
  }
  // The alpha of a computed colour: rgb(...) and color(...) without "/ a" are opaque.
  const alpha = (c) => {
    if (c === 'transparent') return 0;
    const m = /^rgba\(.*,\s*([\d.]+)\)$/.exec(c) || /\/\s*([\d.]+)\s*\)$/.exec(c);
    return m ? Number(m[1]) : 1;
  };
  for (const el of document.querySelectorAll('body *')) {
    if (getComputedStyle(el).position !== 'sticky' || !el.getClientRects().length) continue;
    const background = getComputedStyle(el).backgroundColor;
    if (alpha(background) < 1) problems.push('pinned but see-through (' + background + '): ' + name(el));
  }
  const nav = document.querySelector('nav');
  if (nav) {
    const bar = nav.getBoundingClientRect();
    for (const label of nav.querySelectorAll('label')) {
      const r = label.getBoundingClientRect();
      if (label.scrollWidth > label.clientWidth + 0.5) problems.push('tab caption cut: ' + name(label));
      if (r.left < bar.left - 0.5 || r.right > bar.right + 0.5) problems.push('tab outside the bar: ' + name(label));
    }
  }
  const trigger = document.querySelector("button[aria-label='OCR Engine']");
  if (trigger && trigger.getClientRects().length) {
    const shown = trigger.firstElementChild;
    for (const part of [shown, ...shown.querySelectorAll('span')])
      if (part.scrollWidth > part.clientWidth + 0.5) problems.push('engine choice cut: ' + name(part) + ' ' + part.scrollWidth + ' > ' + part.clientWidth);
  }
  return problems;
}

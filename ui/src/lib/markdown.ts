// The licence notices as HTML: Markdown rendered, then sanitised. The file is found by an
// upward folder search and the page can start programs, so nothing in it may run: no
// scripts, handlers, frames or forms survive, links keep only http, https and mailto
// addresses, and nothing is loaded from elsewhere (pictures give way to their alternative text).

import DOMPurify from "dompurify";
import { marked } from "marked";

const SAFE_LINK = /^(https?:|mailto:)/i;

/** The address a link may be opened at, or null. */
export function safeLinkTarget(href: string | null | undefined): string | null {
  const h = (href ?? "").trim();
  return SAFE_LINK.test(h) ? h : null;
}

export function renderLicenses(markdown: string): string {
  const html = marked.parse(markdown, { gfm: true, breaks: false, async: false });
  const purify = DOMPurify(window);
  purify.addHook("afterSanitizeAttributes", (node) => {
    if (node.tagName === "A") {
      const target = safeLinkTarget(node.getAttribute("href"));
      if (target) node.setAttribute("href", target);
      else node.removeAttribute("href");
      node.removeAttribute("target");
    }
  });
  const safe = purify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "iframe", "object", "embed", "picture", "source", "video", "audio", "track"],
    // Inline styles could name remote pictures (url(...)).
    FORBID_ATTR: ["style", "srcset"],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
  });
  // Opening the notices must not reach the network: a picture stands as its alternative text.
  const doc = new DOMParser().parseFromString(`<body>${safe}</body>`, "text/html");
  for (const img of [...doc.querySelectorAll("img")]) img.replaceWith(doc.createTextNode(img.getAttribute("alt") ?? ""));
  return doc.body.innerHTML;
}

// The licence notices as HTML: Markdown rendered, then sanitised. The file is found by an
// upward folder search and the page can start programs, so nothing in it may run: no
// scripts, handlers, frames or forms survive, and links keep only http, https and mailto
// addresses.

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
  return purify.sanitize(html, {
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "iframe", "object", "embed"],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
  });
}

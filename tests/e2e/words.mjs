// What the page's texts say: run inside the page (Chromium's or the real
// window's), `textProblems(known)` lists each number written in another
// form than the page's language writes it (the decimal or group mark, the
// place and space of a percent sign), each number that reads a thousandfold
// smaller than at the same place in English (a number formatted twice),
// each word whose letters a line break splits with no hyphen shown, and
// each name of an operating system the app does not run on (or of its
// machines and its menu bar). `known.english`
// holds the number values the same place showed in English, `known.os` the
// system the back end reports. It answers the problems and the values of
// the page's numbers as its language reads them.

// Plain browser code with no closure, so it can be sent as text too.
export function textProblems(known = {}) {
  const problems = [];
  const lang = document.documentElement.lang || "en";
  const parts = new Intl.NumberFormat(lang).formatToParts(1234567.5);
  const group = parts.find((p) => p.type === "group")?.value ?? ",";
  const decimal = parts.find((p) => p.type === "decimal")?.value ?? ".";
  const percent = new Intl.NumberFormat(lang, { style: "percent" }).format(0.12);
  const percentFirst = percent.indexOf("%") < percent.indexOf("1");
  const spaced = /[\s\u00a0\u202f]%/.test(percent);

  // Texts a user reads: shown, and not code, a field's content or a key cap.
  const SKIP = "script, style, textarea, input, select, code, pre, kbd, samp, [contenteditable]";
  const seen = new Map();
  const shown = (el) => {
    if (seen.has(el)) return seen.get(el);
    let ok = true;
    if (el.closest(SKIP)) ok = false;
    for (let e = el; ok && e && e.nodeType === 1; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility !== "visible" || Number(cs.opacity) < 0.05) ok = false;
      else if (e.getAttribute("aria-hidden") === "true" || e.hasAttribute("inert") || e.classList.contains("oe-sr")) ok = false;
    }
    seen.set(el, ok);
    return ok;
  };
  const nodes = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim() && n.parentElement && shown(n.parentElement)) nodes.push(n);

  const esc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const G = esc(group);
  const D = esc(decimal);
  const ownForm = new RegExp(`^(?:\\d{1,3}(?:${G}\\d{3})+|\\d+)(?:${D}\\d+)?$`);
  const read = (token) => Number(token.split(group).join("").replace(decimal, "."));
  const english = new Set((known.english ?? []).map((v) => Math.round(v * 1000)));
  const values = [];
  const say = (text, at, len) => text.slice(Math.max(0, at - 24), at + len + 24).replace(/\s+/g, " ").trim();

  for (const n of nodes) {
    const text = n.textContent;

    // Numbers: digits with marks between them. One mark repeated past the
    // language's grouping (a date, a version, an address) is no number.
    for (const m of text.matchAll(/\d+(?:[.,]\d+)*/g)) {
      const token = m[0];
      // Part of a name, a path or an id ("x86_64", "e2e-1.5"), not a number.
      const before = text.slice(Math.max(0, m.index - 2), m.index);
      if (/[\p{L}_/#@:\\]$|[\p{L}\d]-$/u.test(before)) continue;
      if (ownForm.test(token)) {
        const v = read(token);
        values.push(v);
        // A whole number of 1000 or more written with its groups, then read
        // again as a decimal, has three decimals and a thousandth of its value.
        if (english.size && decimal !== "." && new RegExp(`^[1-9]\\d{0,2}${D}\\d{3}$`).test(token) && english.has(Math.round(v * 1000 * 1000)))
          problems.push(`number formatted twice (a thousandfold smaller than in English): "${say(text, m.index, token.length)}"`);
        continue;
      }
      const marks = token.replace(/\d/g, "");
      if (marks.length > 1 && new Set(marks).size === 1) continue;
      problems.push(`number not in the ${lang} form: "${say(text, m.index, token.length)}"`);
    }

    // Percent signs where the language puts them.
    const wrong = percentFirst ? /\d[ \u00a0\u202f]?%(?!\s?\d)/g : spaced ? /\d%|%[ \u00a0\u202f]?\d/g : /\d[ \u00a0\u202f]%|%\d/g;
    for (const m of text.matchAll(wrong)) problems.push(`percentage not in the ${lang} form: "${say(text, m.index, m[0].length)}"`);
    for (const m of text.matchAll(/%\s?%/g)) problems.push(`percent sign twice: "${say(text, m.index, 2)}"`);

    // Operating systems the app does not run on.
    // Their names, their machines and their places for an app's icon.
    if (known.os === "linux")
      for (const m of text.matchAll(/\b(?:Windows|macOS|Mac|Finder|Explorer|menu bar)\b|Menüleiste|menü çubuğu/g)) problems.push(`names ${m[0]} on Linux: "${say(text, m.index, m[0].length)}"`);

    // Words: letters (with hyphens, apostrophes and soft hyphens inside).
    // A line may break inside one only after a hyphen or a soft hyphen.
    for (const m of text.matchAll(/\S+/g)) {
      const lead = m[0].match(/^[^\p{L}]*/u)[0].length;
      const core = m[0].slice(lead).replace(/[^\p{L}\p{M}\u00ad]+$/u, "");
      if (core.length < 2 || !/^[\p{L}\p{M}\u00ad]+(?:[-\u2010'’][\p{L}\p{M}\u00ad]+)*$/u.test(core)) continue;
      const start = m.index + lead;
      const range = document.createRange();
      range.setStart(n, start);
      range.setEnd(n, start + core.length);
      if (range.getClientRects().length < 2) continue;
      let last = null;
      for (let i = 0; i < core.length; i += 1) {
        range.setStart(n, start + i);
        range.setEnd(n, start + i + 1);
        const r = range.getClientRects()[0];
        if (!r || r.width === 0) continue;
        if (last && r.top >= last.rect.bottom - 1 && !/[-\u2010\u00ad]/.test(core.slice(last.at, i))) {
          const box = n.parentElement.closest("[class]");
          problems.push(`word cut without a hyphen: "${core.slice(0, i)}|${core.slice(i)}" in "${say(text, start, core.length)}" (${box ? `.${box.className.split(" ")[0]}` : "body"})`);
          break;
        }
        last = { rect: r, at: i };
      }
    }
  }
  return { problems: [...new Set(problems)], values };
}

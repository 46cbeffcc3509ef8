// Whether every control fits: run inside the page (Chromium's or the real
// window's), `fitProblems()` lists each control whose text runs past its own
// box, each control that runs past a box that holds it (a clipping or framed
// box, the field it stands in, or the window), and each action that lies
// sideways out of sight in a scrolling box that shows no way to it. An empty
// list is a page where everything fits.

// Plain browser code with no closure, so it can be sent as text too.
export function fitProblems() {
  const problems = [];
  const CONTROLS =
    'button, a[href], [role="button"], [role="radio"], [role="tab"], [role="switch"], [role="checkbox"], [role="option"], select, label, .oe-pill, .oe-chip, .oe-facts__label';
  const ACTIONS = 'button, a[href], [role="button"], [role="radio"], [role="tab"], select, input, textarea';
  const say = (el) =>
    (el.getAttribute("aria-label") || (el.tagName === "SELECT" ? el.selectedOptions[0]?.textContent : el.innerText) || el.getAttribute("title") || el.tagName.toLowerCase())
      .trim()
      .replace(/\s+/g, " ")
      .slice(0, 60);
  const shown = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility !== "visible" || Number(cs.opacity) < 0.05) return false;
      if (e.getAttribute("aria-hidden") === "true" || e.hasAttribute("inert") || e.classList.contains("oe-sr")) return false;
    }
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  // Text cut on purpose shows an ellipsis.
  const ellipsis = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) if (getComputedStyle(e).textOverflow === "ellipsis") return true;
    return false;
  };
  // A layer of its own (a menu, a tooltip, a dialog) is measured against itself only.
  const layer = (cs) => cs.position === "fixed" || cs.position === "absolute";
  const clips = (cs) => cs.overflowX !== "visible";
  const framed = (cs) => parseFloat(cs.borderLeftWidth) > 0 && parseFloat(cs.borderRightWidth) > 0;
  const scrolls = (e, cs) => (cs.overflowX === "auto" || cs.overflowX === "scroll") && e.scrollWidth > e.clientWidth + 1;
  // A scrolling box shows a way sideways when its scroll bar takes room (a
  // classic bar, not an overlay that appears only while scrolling) or when
  // it marks that more lies to the side.
  const wayShown = (e) => {
    const cs = getComputedStyle(e);
    const bar = e.offsetHeight - e.clientHeight - parseFloat(cs.borderTopWidth) - parseFloat(cs.borderBottomWidth);
    return bar > 2 || e.hasAttribute("data-more");
  };
  const inner = (e, cs) => {
    const r = e.getBoundingClientRect();
    return {
      left: r.left + parseFloat(cs.borderLeftWidth),
      right: r.right - parseFloat(cs.borderRightWidth),
    };
  };

  for (const el of document.querySelectorAll(CONTROLS)) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    const cs = getComputedStyle(el);

    // 1. The control's own text past its box (cut, or spilling out).
    if (!ellipsis(el)) {
      const box = inner(el, cs);
      let over = 0;
      if (el.tagName === "SELECT") {
        const text = el.selectedOptions[0]?.textContent ?? "";
        const g = document.createElement("canvas").getContext("2d");
        g.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
        over = g.measureText(text).width - (el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight));
      } else {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          if (!n.textContent.trim() || !shown(n.parentElement)) continue;
          range.selectNodeContents(n);
          for (const t of range.getClientRects()) over = Math.max(over, t.right - box.right, box.left - t.left);
        }
      }
      if (over > 1) problems.push(`text past its box by ${Math.round(over)} px: "${say(el)}"`);
    }

    // 2. The control past a box that holds it: one that clips, or one with
    // a frame of its own, up to the layer it is drawn on; and past the window.
    let past = null;
    let scrolled = false;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const acs = getComputedStyle(a);
      if (clips(acs) || framed(acs)) {
        const box = inner(a, acs);
        const by = Math.max(r.right - box.right, box.left - r.left);
        if (by > 1) {
          // Sideways in a scrolling box is the third check's.
          if (scrolls(a, acs)) scrolled = true;
          else past = `${Math.round(by)} px past its box (${a.className || a.tagName.toLowerCase()})`;
          break;
        }
      }
      if (layer(acs)) break;
    }
    // And past the field it stands in: the content box of its parent block.
    const parent = el.parentElement;
    if (!past && !scrolled && parent && parent !== document.body) {
      const pcs = getComputedStyle(parent);
      if (!pcs.display.startsWith("inline") && pcs.display !== "contents" && !layer(cs)) {
        const box = inner(parent, pcs);
        const by = Math.max(r.right - (box.right - parseFloat(pcs.paddingRight)), box.left + parseFloat(pcs.paddingLeft) - r.left);
        if (by > 1) past = `${Math.round(by)} px past its field (${parent.className || parent.tagName.toLowerCase()})`;
      }
    }
    if (!past && !scrolled && (r.right > innerWidth + 1 || r.left < -1)) past = "past the window";
    if (past) problems.push(`control ${past}: "${say(el)}"`);
  }

  // 3. Actions sideways out of sight in a box that scrolls without showing it.
  for (const box of document.querySelectorAll("*")) {
    const cs = getComputedStyle(box);
    if (!scrolls(box, cs) || !shown(box) || wayShown(box)) continue;
    const view = inner(box, cs);
    const hidden = [...box.querySelectorAll(ACTIONS)].filter((el) => {
      if (!shown(el)) return false;
      const r = el.getBoundingClientRect();
      return r.right > view.right + 1 || r.left < view.left - 1;
    });
    if (hidden.length) problems.push(`${hidden.length} action(s) out of sight in a box that scrolls sideways with nothing to show it (${box.className || box.tagName.toLowerCase()}): "${say(hidden[0])}"`);
  }
  return [...new Set(problems)];
}

// Whether every tab of every shown tab strip is in sight and whole: run
// inside the page, `tabProblems()` lists each tab that is not shown, lies
// sideways (even in part) outside a box that clips or scrolls it or outside
// the window, or whose label does not fit it. Tabs below the fold count as
// in sight: the page scrolls to them.
export function tabProblems() {
  const problems = [];
  const say = (el) => (el.innerText || el.getAttribute("aria-label") || "").trim().replace(/\s+/g, " ").slice(0, 40);
  const hidden = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility !== "visible" || Number(cs.opacity) < 0.05) return true;
    }
    const r = el.getBoundingClientRect();
    return r.width === 0 || r.height === 0;
  };
  for (const list of document.querySelectorAll('[role="tablist"]')) {
    if (hidden(list)) continue;
    const name = list.getAttribute("aria-label") || "tabs";
    for (const tab of list.querySelectorAll('[role="tab"]')) {
      if (hidden(tab)) {
        problems.push(`${name}: tab not shown: "${say(tab) || tab.id}"`);
        continue;
      }
      const r = tab.getBoundingClientRect();
      let cut = null;
      for (let a = tab.parentElement; a && a !== document.body && !cut; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX === "visible") continue;
        const left = a.getBoundingClientRect().left + a.clientLeft;
        const right = left + a.clientWidth;
        const by = Math.max(r.right - right, left - r.left);
        if (by > 1) cut = `${Math.round(by)} px outside its box (${a.className || a.tagName.toLowerCase()})`;
      }
      if (!cut && (r.right > innerWidth + 1 || r.left < -1)) cut = "past the window";
      if (!cut && tab.scrollWidth > tab.clientWidth + 1) cut = `its label ${tab.scrollWidth - tab.clientWidth} px wider than the tab`;
      if (cut) problems.push(`${name}: tab "${say(tab)}" cut or out of sight, ${cut}`);
    }
  }
  return [...new Set(problems)];
}

// The tab strips shown, by their tabs' labels: one key per distinct strip.
export function tabStrips() {
  return [...document.querySelectorAll('[role="tablist"]')]
    .filter((l) => l.getBoundingClientRect().width > 0)
    .map((l) => [...l.querySelectorAll('[role="tab"]')].map((t) => t.textContent.trim()).join("|"))
    .join("\n");
}

// The same check as an expression for a page reached by another protocol.
export const FIT_EXPRESSION = `(${fitProblems.toString()})()`;

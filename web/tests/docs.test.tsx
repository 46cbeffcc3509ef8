// The documents' dialect, the renderer's blocks, the choice of document and
// screenshots by language, and the shipped documents' structure.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { chooseDocument, documentsFrom, FaqPage, fillPlaceholders, GuidePage, shotsFrom } from "../src/features/docs/DocsPage";
import { parseDocument, slugify } from "../src/features/docs/parse";
import { InlineText, renderBlock } from "../src/features/docs/render";
import { changeLanguage } from "../src/i18n";
import { navState } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderInto, routeTo, settler, tearDown } from "./harness/page";

inEnglish();

describe("document dialect", () => {
  it.each([
    ["Ergebnis des Tests vom 3. Oktober 2026", "ergebnis-des-tests-vom-3-oktober-2026"],
    ["DCA'nın riski", "dca-nin-riski"],
    ["İşlem ÇIKIŞI", "islem-cikisi"],
    ["Über uns", "uber-uns"],
    ["  --Positions & orders--  ", "positions-orders"],
  ])("slugify(%j) is %j", (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });

  it.each([
    ["# Title", [{ type: "h1", text: "Title", slug: "title" }]],
    ["## Real money {#real-money}", [{ type: "h2", text: "Real money", slug: "real-money" }]],
    ["### A worked example", [{ type: "h3", text: "A worked example", slug: "a-worked-example" }]],
    ["#NoSpace", [{ type: "p", text: "#NoSpace" }]],
    ["![The dashboard](shot:dashboard)", [{ type: "img", alt: "The dashboard", name: "dashboard" }]],
    ["![Outside](https://example.test/a.png)", [{ type: "p", text: "![Outside](https://example.test/a.png)" }]],
    ["| a | b |\n|---|:--|\n| 1 | 2 |\n| 3 | 4 |", [{ type: "table", head: ["a", "b"], rows: [["1", "2"], ["3", "4"]] }]],
    ["| a | b |\n| 1 | 2 |", [{ type: "table", head: ["a", "b"], rows: [["1", "2"]] }]],
    ["> one\n>two\n> three", [{ type: "note", text: "one two three" }]],
    ["- a\n* b\n1. c\n2. d", [{ type: "ul", items: ["a", "b"] }, { type: "ol", items: ["c", "d"] }]],
    ["line one\nline two\n## Next\n", [{ type: "p", text: "line one line two" }, { type: "h2", text: "Next", slug: "next" }]],
    ["para\n- item", [{ type: "p", text: "para" }, { type: "ul", items: ["item"] }]],
    ["a\r\nb\r\rc", [{ type: "p", text: "a b" }, { type: "p", text: "c" }]],
  ])("parses %j", (text, blocks) => {
    expect(parseDocument(text)).toEqual(blocks);
  });
});

describe("renderer", () => {
  let host: HTMLDivElement;
  let root: Root | null = null;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, null);
    root = null;
  });

  it("renders bold, code and in-app links, and keeps only the label of an outside link", async () => {
    root = await renderInto(host, <InlineText text="Open **Presets**, type `BTCUSDT`, see [Presets](#/presets) or [the web](https://x.test)." />);
    expect(host.querySelector("strong")?.textContent).toBe("Presets");
    expect(host.querySelector("code")?.textContent).toBe("BTCUSDT");
    const links = host.querySelectorAll("a");
    expect(links).toHaveLength(1);
    expect(links[0].getAttribute("href")).toBe("#/presets");
    expect(host.textContent).toContain("or the web.");
  });

  it("shows a shot only when the map has it, zoomable when a handler is given", async () => {
    const zoomed: string[] = [];
    const shots = { dashboard: "/assets/dashboard.webp" };
    root = await renderInto(
      host,
      <>
        {renderBlock({ type: "img", alt: "The dashboard", name: "dashboard" }, 0, shots, (url, alt) => zoomed.push(`${url}|${alt}`))}
        {renderBlock({ type: "img", alt: "Missing", name: "risk" }, 1, shots)}
        {renderBlock({ type: "img", alt: "No map", name: "dashboard" }, 2)}
        {renderBlock({ type: "h1", text: "Title", slug: "title" }, 3)}
      </>,
    );
    expect(host.querySelectorAll("img")).toHaveLength(1);
    expect(host.querySelector("img")?.getAttribute("loading")).toBe("lazy");
    expect(host.querySelector("h1")).toBeNull();
    const zoom = host.querySelector<HTMLButtonElement>("button")!;
    expect(zoom.getAttribute("aria-label")).toBe("The dashboard");
    await act(async () => zoom.click());
    expect(zoomed).toEqual(["/assets/dashboard.webp|The dashboard"]);
  });
});

describe("choosing a document", () => {
  const docs = documentsFrom({ "./content/en/guide.md": "# Guide EN", "./content/de/guide.md": "# Anleitung", "./content/en/faq.md": "# FAQ EN", "./content/de/faq.md": "# FAQ DE" });
  const shots = shotsFrom({ "./shots/en/risk.webp": "/en-risk", "./shots/tr/risk.webp": "/tr-risk" });

  it.each([
    ["pt-BR", "guide", "en", true, "/en-risk"],
    ["de", "faq", "de", false, "/en-risk"],
    ["de-AT", "guide", "de", false, "/en-risk"],
    [undefined, "guide", "en", false, "/en-risk"],
  ] as const)("%s: the %s is %s (English only %s) with shots %s", (lang, kind, docLang, englishOnly, shot) => {
    const c = chooseDocument(kind, lang, docs, shots);
    expect(c.lang).toBe(docLang);
    expect(c.englishOnly).toBe(englishOnly);
    expect(c.shots.risk).toBe(shot);
  });

  it.each([
    ["en", "macos", "Cmd+, opens macOS Keychain"],
    ["tr", "windows", "Ctrl+, opens Windows Kimlik Bilgileri Yöneticisi"],
    ["de", "macos", "Cmd+, opens macOS-Schlüsselbund"],
  ] as const)("the %s FAQ on %s names the platform's words", (lang, p, text) => {
    expect(fillPlaceholders("{{mod}}+, opens {{keychain}}", lang, p)).toBe(text);
  });
});

describe("the shipped documents", () => {
  const GUIDE = ["start", "concepts", "dca", "grid", "which-bot", "templates", "dca-settings", "grid-settings", "protection", "risk", "backtest", "running", "real-money", "mistakes", "faq", "glossary"];
  const FAQ = ["layout", "dashboard", "all-bots", "market-trend", "dca-bots", "grid-bots", "new-bot", "presets", "backtest", "guide", "positions", "history", "risk", "settings", "account"];
  const SHOTS = ["dashboard", "bots", "dca", "dca-detail", "grid", "grid-detail", "bot-new", "dca-new", "presets", "preset", "backtest", "backtest-report", "guide", "positions", "positions-exchange", "history", "risk", "settings-page", "accounts", "settings-devices", "settings-about", "account"];

  it.each(["en", "de", "tr"])("the %s guide and FAQ have every section in order, and links only into the app", (lang) => {
    const guide = parseDocument(chooseDocument("guide", lang).text);
    const faq = parseDocument(chooseDocument("faq", lang).text);
    expect(chooseDocument("guide", lang).lang).toBe(lang);
    const h2 = (blocks: ReturnType<typeof parseDocument>) => blocks.filter((b) => b.type === "h2").map((b) => ("slug" in b ? b.slug : ""));
    expect(h2(guide)).toEqual(GUIDE);
    expect(h2(faq)).toEqual(FAQ);
    expect(guide.filter((b) => b.type === "img")).toEqual([]);
    expect(faq.filter((b) => b.type === "img").map((b) => ("name" in b ? b.name : ""))).toEqual(SHOTS);
    const ladder = guide.find((b) => b.type === "table" && b.rows.length === 9);
    expect(ladder).toBeDefined();
    const text = chooseDocument("guide", lang).text + chooseDocument("faq", lang).text;
    for (const m of text.matchAll(/\]\(([^)]*)\)/g)) expect(m[1]).toMatch(/^(#\/|shot:)/);
  });

  it.each(["en", "tr"])("the %s screenshots hold every shot the FAQ shows, and the DCA settings", (lang) => {
    expect(Object.keys(chooseDocument("faq", lang).shots).sort()).toEqual([...SHOTS, "dca-settings"].sort());
  });
});

describe("document pages", () => {
  let fake: FakeShell;
  let host: HTMLDivElement;
  let root: Root | null = null;
  const settle = settler(10);
  beforeEach(() => {
    fake = installFakeShell({ app_version: "0.4.0" });
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
    await changeLanguage("en");
  });

  it("lists the sections, marks the one in the address and moves it with a press", async () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.id);
    };
    routeTo("#/guide?s=glossary");
    root = await renderInto(host, <GuidePage />);
    await settle(() => scrolled.length > 0);
    expect(scrolled).toContain("glossary");
    const items = [...host.querySelectorAll<HTMLAnchorElement>(".oe-doc__tocitem")];
    expect(items).toHaveLength(16);
    expect(items.find((a) => a.getAttribute("aria-current") === "true")?.textContent).toBe("Glossary");
    const dca = items.find((a) => a.textContent === "How DCA works")!;
    expect(dca.getAttribute("href")).toBe("#/guide?s=dca");
    await act(async () => dca.click());
    expect(navState().route.query.get("s")).toBe("dca");
    expect(scrolled.at(-1)).toBe("dca");
    expect(host.querySelectorAll("h3#a-worked-example")).toHaveLength(2);
  });

  it("shows the English FAQ with a note in a language without its own", async () => {
    await changeLanguage("pt-BR");
    routeTo("#/faq?s=nowhere");
    root = await renderInto(host, <FaqPage />);
    await settle(() => (host.textContent ?? "").includes("Por enquanto"));
    expect(host.querySelector(".oe-doc__englishonly")?.textContent).toBe("Por enquanto este guia está só em inglês.");
    expect(host.querySelector(".oe-doc__h2")?.textContent).toBe("How the app is laid out");
  });
});

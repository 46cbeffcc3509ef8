// Every control fits its box, at the window's default size and at 1024 ×
// 700, in English, German and Turkish: every route (a bot, a preset and a
// backtest report among them), every settings tab and the main forms opened
// (the backtest's custom window and multi-start, a form's other choices, the
// new trade) are measured in headless Chromium, then the same in the real
// window, reached through WebKit's inspector, resized as a window manager
// would; motion is off, so nothing is measured halfway into its entrance.
// There the page's process is killed once midway, as a crash in the graphics
// driver ends it, and the walk goes on in the page the window loads anew. A
// page fails when a control's text runs past its box, a control runs past a
// box that holds it, its field or the window, or an action lies sideways out
// of sight in a box that scrolls without showing it. Its texts are read too:
// a number written in another form than the language's, a number a
// thousandfold smaller than at the same place in English (formatted twice),
// a word cut by a line break without a hyphen, or the name of a system the
// app does not run on fails it. In each language picked, every distinct tab
// strip is measured at the laptop and desktop widths from 1024 to 1920 px,
// and fails when a tab is cut or out of sight; in Chromium the window's
// close button then shows the close-to-tray notice, measured and read at
// the same widths. Chromium then walks every place again with
// the language taken from the system, as a new user's page takes it (no
// stored choice; the browser's languages "de-DE", "tr-TR", "de_DE" and
// "zh-Hans-CN", the last one English), with the system reducing motion.
// VORLO_FIT_DRIVER=chromium or =window walks with that driver alone, so the
// two can run side by side; unset, both walk in turn.
//   node fit.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { check, onPath, quitShell, tempDir } from "./lib.mjs";
import { startWindow } from "./xwindow.mjs";
import { fitProblems, tabProblems, tabStrips } from "./fit.mjs";
import { textProblems } from "./words.mjs";
import { freePort, inspectPage, inspectorEnv } from "./inspector.mjs";
import { VAULT_PASSWORD, browserTools, deskShell, endWalk, envOf, openPage, readyDesk, show, startFakes } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const driver = process.env.VORLO_FIT_DRIVER ?? "";
const inChromium = driver !== "window";
const inWindow = driver !== "chromium";
const tools = browserTools();
const home = tempDir("vorlo-e2e-fit-");
const GATEWAY_KEY = "sk-or-v1-fit-walk-0000000000000000";
const SIZES = [
  [1618, 874],
  [1024, 700],
];
const LANGS = ["en", "de", "tr"];
// Laptop and desktop widths, each tab strip and the close-to-tray notice
// measured at every one of them in every language picked.
const SWEEP = [
  [1024, 700],
  [1152, 864],
  [1280, 800],
  [1366, 768],
  [1440, 900],
  [1600, 900],
  [1920, 1080],
];
// Where the real window's page process is killed in the first language.
const KILLED_AT = "#/bots/tradingview";
// Languages as the system gives them, and the page's language each must become.
const SYSTEM_LANGS = [
  ["de-DE", "de"],
  ["tr-TR", "tr"],
  ["de_DE", "de"],
  ["zh-Hans-CN", "en"],
];
let fake;
let app;
let browser;
let failed = false;
const began = Date.now();
let leaveQuestions = 0;

// In the page: the route at a hash, with a count of changes to the page
// that tells when it has settled.
function goTo(hash) {
  if (!window.__fitChanges) {
    window.__fitChanges = 0;
    new MutationObserver(() => (window.__fitChanges += 1)).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  location.hash = hash;
  return true;
}
function settledState() {
  return {
    changes: window.__fitChanges ?? 0,
    title: document.querySelector("#oe-page-title")?.textContent ?? null,
    busy: document.querySelectorAll('[aria-busy="true"], .oe-skeleton').length,
  };
}
// In the page: a click on the first shown element a selector finds.
function press(selector) {
  const el = [...document.querySelectorAll(selector)].find((e) => e.getBoundingClientRect().width > 0);
  el?.click();
  return !!el;
}
// In the page: where a walk that left a changed form stands. The change
// counter lives on the window, so a page that was loaded again has none.
function leftState() {
  return { hash: location.hash, search: location.search, kept: window.__fitChanges !== undefined, asking: !!document.querySelector('[role="alertdialog"]') };
}
// In the page: the leave question answered with its confirmation ("Discard changes").
function discard() {
  const confirm = document.querySelector('[role="alertdialog"] button[type="submit"]');
  confirm?.click();
  return !!confirm;
}
function useLanguage(code) {
  localStorage.setItem("ovald-fenu-lang", code);
  localStorage.setItem("vorlo-motion", "off");
  location.reload();
  return true;
}
// Before the page's own scripts: no stored language, so the system's is
// taken, in the form the system writes it; motion off.
function systemLanguage(tag) {
  Object.defineProperty(Navigator.prototype, "languages", { get: () => [tag], configurable: true });
  Object.defineProperty(Navigator.prototype, "language", { get: () => tag, configurable: true });
  try {
    localStorage.removeItem("ovald-fenu-lang");
    localStorage.setItem("vorlo-motion", "off");
  } catch {}
}

// What a driver needs: `run(fn, arg)` runs a page function and answers its value.
const chromiumDriver = (page) => ({ run: (fn, arg) => page.evaluate(fn, arg) });
// The real window's page through its inspector. A page whose process ended
// (a crash in the graphics driver, say) is loaded again by the window on the
// route it showed: the call goes to the page in its new process once its
// workspace is back and settled; a page that does not come back fails the
// walk with the inspector's reason.
function windowDriver(inspector) {
  const d = {
    run: async (fn, arg) => {
      const expression = `(${fn.toString()})(${arg === undefined ? "" : JSON.stringify(arg)})`;
      for (let tries = 1; ; tries += 1) {
        try {
          return await inspector.evaluate(expression);
        } catch (e) {
          if (!e.pageGone || tries >= 3) throw e;
          console.log(`fit: the window's page went away (${e.message}); on to the page loaded anew`);
          await workspace(d);
          await settle(d);
        }
      }
    },
  };
  return d;
}

// Until nothing has changed on the page for 600 ms and nothing is loading
// (at most 10 s: a page that keeps polling is measured as it stands).
async function settle(d) {
  const end = Date.now() + 10_000;
  let last = null;
  let since = Date.now();
  while (Date.now() < end) {
    await sleep(150);
    const s = await d.run(settledState).catch(() => null);
    if (!s || s.title === null) {
      last = null;
      since = Date.now();
      continue;
    }
    if (!last || s.changes !== last.changes || s.busy > 0) since = Date.now();
    last = s;
    if (Date.now() - since >= 600) return;
  }
}

async function workspace(d) {
  const end = Date.now() + 60_000;
  while (Date.now() < end) {
    const s = await d.run(settledState).catch(() => null);
    if (s?.title) return;
    await sleep(250);
  }
  throw new Error("the workspace did not come back after the language changed");
}

// Every place measured: a route, or a route with controls pressed on it.
function places(seed) {
  const routes = [
    "#/dashboard",
    "#/before-you-trade",
    "#/assistant",
    "#/bots",
    "#/bots/new",
    "#/bots/tradingview",
    "#/bots/pine",
    "#/bots/dca",
    "#/bots/dca/new",
    "#/bots/grid",
    "#/bots/grid/new",
    `#/bots/${seed.bot}`,
    `#/bots/${seed.bot}?tab=settings`,
    "#/presets",
    "#/presets/dca_long_classic",
    "#/backtest",
    ...(seed.run ? [`#/backtest/${seed.run}`] : []),
    "#/guide",
    "#/faq",
    "#/positions",
    "#/positions?tab=exchange",
    "#/history",
    "#/accounts",
    "#/risk",
    ...["general", "notifications", "tradingview", "devices", "keys", "backup", "about"].map((t) => `#/settings?tab=${t}`),
    "#/account",
    "#/not-found",
  ].map((at) => ({ at, press: [] }));
  // The forms with their other choices open.
  const forms = [
    { at: "#/backtest", press: ['[role="radio"][data-value="custom"]', '[role="radio"][data-value="multi"]'] },
    // Changed, the strategy forms ask before they are left.
    { at: "#/bots/dca/new", press: ['[role="radio"][data-value="fixed"]'], asks: true },
    { at: "#/bots/grid/new", press: ['[role="radio"][data-value="arith"]'], asks: true },
    // The sending bot is a setting: the official one is chosen again after.
    { at: "#/settings?tab=notifications", press: ['[role="radio"][data-value="own"]'], after: ['[role="radio"][data-value="official"]'] },
    { at: "#/positions?tab=paper&new=1", press: [] },
  ];
  return [...routes, ...forms];
}

// The number values each place showed in English, by place and size.
const englishAt = new Map();

// Measures every place at every size in every language; answers the
// problems. `langs` are the languages picked in turn, or the one the page
// took from the system ({ system: name }); `os` is the back end's system.
// In a language picked, each distinct tab strip is measured at every width
// of the sweep, and so is the close-to-tray notice when `closeWindow`
// (the window's close button) is given.
// `midway(place, lang)` runs at each place once it has settled, before it is
// measured.
async function walk(d, resize, seed, where, { langs = LANGS, sizes = SIZES, os, closeWindow, midway } = {}) {
  const problems = [];
  for (const lang of langs) {
    if (typeof lang === "string") {
      await d.run(useLanguage, lang).catch(() => null);
      await sleep(500);
    }
    await workspace(d);
    const langName = typeof lang === "string" ? lang : lang.system;
    const strips = new Set();
    for (const place of places(seed)) {
      await resize(...SIZES[0]);
      await d.run(goTo, "#/dashboard");
      await d.run(goTo, place.at);
      await settle(d);
      for (const selector of place.press) {
        const end = Date.now() + 15_000;
        while (!(await d.run(press, selector)) && Date.now() < end) await sleep(250);
        if (Date.now() >= end) {
          const at = await d.run(() => `${location.hash} "${document.querySelector("#oe-page-title")?.textContent}"`);
          throw new Error(`${where}: nothing to press at ${place.at}: ${selector} (the page shows ${at})`);
        }
        await settle(d);
      }
      await midway?.(place, langName);
      for (const [w, h] of sizes) {
        if (w !== SIZES[0][0] || h !== SIZES[0][1]) {
          await resize(w, h);
          await settle(d);
        }
        const at = `${place.at}${place.press.length ? ` with ${place.press.join(", ")}` : ""}`;
        const name = `${at} [${langName} ${w}×${h}]`;
        for (const p of await d.run(fitProblems)) problems.push(`${where} ${name}: ${p}`);
        const key = `${at} ${w}×${h}`;
        const read = await d.run(textProblems, { english: lang === "en" ? [] : (englishAt.get(key) ?? []), os });
        if (lang === "en") englishAt.set(key, read.values);
        for (const p of read.problems) problems.push(`${where} ${name}: ${p}`);
      }
      const strip = typeof lang === "string" ? await d.run(tabStrips) : "";
      if (strip && !strips.has(strip)) {
        strips.add(strip);
        for (const [w, h] of SWEEP) {
          await resize(w, h);
          await settle(d);
          for (const p of await d.run(tabProblems)) problems.push(`${where} ${place.at} [${langName} ${w}×${h}]: ${p}`);
        }
      }
      for (const selector of place.after ?? []) {
        await d.run(press, selector);
        await settle(d);
      }
      if (place.press.length > 0) problems.push(...(await leave(d, resize, `${where} ${place.at} [${langName}]`, !!place.asks)));
    }
    if (closeWindow && typeof lang === "string") problems.push(...(await trayNotice(d, resize, closeWindow, `${where} [${langName}`, os)));
    // How far the walk got, should it run out of time.
    console.log(`fit: ${where} measured in ${langName} (${Math.round((Date.now() - began) / 1000)} s)`);
  }
  return problems;
}

// In the page: the close-to-tray notice, when it is shown.
function noticeShown() {
  const dialog = document.querySelector('[role="alertdialog"]');
  return !!dialog && dialog.getBoundingClientRect().width > 0;
}

// The window's close button shows the close-to-tray notice: it is
// measured and read at every width of the sweep, then cancelled (the
// notice comes again at the next close).
async function trayNotice(d, resize, closeWindow, name, os) {
  const problems = [];
  await d.run(goTo, "#/dashboard");
  await settle(d);
  await closeWindow();
  const end = Date.now() + 15_000;
  while (!(await d.run(noticeShown)) && Date.now() < end) await sleep(150);
  if (!(await d.run(noticeShown))) return [`${name}]: closing the window showed no close-to-tray notice`];
  for (const [w, h] of SWEEP) {
    await resize(w, h);
    await settle(d);
    for (const p of await d.run(fitProblems)) problems.push(`${name} ${w}×${h}] close-to-tray notice: ${p}`);
    for (const p of (await d.run(textProblems, { english: [], os })).problems) problems.push(`${name} ${w}×${h}] close-to-tray notice: ${p}`);
  }
  await d.run(press, '[role="alertdialog"] .oe-dialog__actions button');
  await settle(d);
  if (await d.run(noticeShown)) problems.push(`${name}]: the close-to-tray notice did not close on Cancel`);
  return problems;
}

// Leaves a place whose controls were pressed for the dashboard. A form left
// changed asks first: the question is measured at both sizes, and "Discard
// changes" must land on the dashboard in the same page, not load it again.
async function leave(d, resize, name, asks) {
  const problems = [];
  await d.run(goTo, "#/dashboard");
  await settle(d);
  const asked = await d.run(leftState);
  if (asks && !asked.asking) problems.push(`${name}: the changed form did not ask before it was left`);
  if (asked.asking) {
    leaveQuestions += 1;
    for (const [w, h] of SIZES) {
      await resize(w, h);
      await settle(d);
      for (const p of await d.run(fitProblems)) problems.push(`${name} asking to leave [${w}×${h}]: ${p}`);
    }
    await d.run(discard);
    await settle(d);
  }
  const left = await d.run(leftState).catch(() => null);
  if (!left || left.hash !== "#/dashboard" || left.search !== "" || !left.kept || left.asking)
    problems.push(`${name}: leaving did not land on the dashboard in the same page (${left ? `${left.search}${left.hash}${left.kept ? "" : ", loaded again"}${left.asking ? ", still asking" : ""}` : "no page"})`);
  if (!left?.kept) await workspace(d);
  return problems;
}

try {
  mkdirSync(outDir, { recursive: true });
  fake = await startFakes(fakeExe, ["--history", "BTCUSDT:65000", "--gateway", GATEWAY_KEY]);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  await readyDesk(app);
  let r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok, `balance: ${show(r)}`);
  // A DCA bot, a backtest run and the assistant's key, so their pages show
  // what a user's would.
  r = await app.invoke("strategy_default", { kind: "dca", exchangeId: "binance", symbol: "BTCUSDT" });
  check(r.ok, `dca default: ${show(r)}`);
  const config = { ...r.value, name: "DCA BTCUSDT #1" };
  r = await app.invoke("strategy_create", { config });
  check(r.ok, `dca bot: ${show(r)}`);
  const seed = { bot: r.value.id, run: null };
  const now = Date.now();
  r = await app.invoke("backtest_run", { config, symbol: "BTCUSDT", market: config.market, interval: "1h", startMs: now - 30 * 86_400_000, endMs: now, holdoutPct: 25 });
  check(r.ok, `backtest run: ${show(r)}`);
  seed.run = r.value.id;
  r = await app.invoke("assistant_set_key", { key: GATEWAY_KEY });
  check(r.ok, `assistant key: ${show(r)}`);
  r = await app.invoke("app_info");
  check(r.ok && typeof r.value.os === "string", `app info: ${show(r)}`);
  const os = r.value.os;

  const problems = [];
  if (inChromium) {
    const o = await openPage(tools, app);
    browser = o.browser;
    const page = o.page;
    const closeWindow = async () => {
      const r = await fetch(`${app.url.origin}/window/close`, { method: "POST", headers: { "x-vorlo-token": app.token } });
      check((await r.text()) === "hidden", "the window close was not turned into hiding");
    };
    problems.push(...(await walk(chromiumDriver(page), (w, h) => page.setViewportSize({ width: w, height: h }), seed, "Chromium", { os, closeWindow })));
    check(page.errors.length === 0, `the page reported: ${page.errors.join(" | ")}`);
    await page.close();

    // A new user's page, in the language the system gives it.
    const bridge = await (await fetch(`${app.url.origin}/shell.js?token=${app.token}`)).text();
    for (const [tag, want] of SYSTEM_LANGS) {
      const [width, height] = SIZES[0];
      const context = await browser.newContext({ viewport: { width, height }, locale: Intl.getCanonicalLocales(tag.replace("_", "-"))[0], reducedMotion: "reduce" });
      const sys = await context.newPage();
      const errors = [];
      sys.on("pageerror", (e) => errors.push(String(e)));
      await sys.addInitScript(systemLanguage, tag);
      await sys.addInitScript({ content: bridge });
      await sys.goto(`${app.url.origin}/`, { waitUntil: "load" });
      const d = chromiumDriver(sys);
      await workspace(d);
      const took = await sys.evaluate(() => document.documentElement.lang);
      if (took !== want) problems.push(`Chromium [system ${tag}]: the page took "${took}", not "${want}"`);
      problems.push(...(await walk(d, (w, h) => sys.setViewportSize({ width: w, height: h }), seed, "Chromium", { langs: [{ system: `system ${tag}` }], sizes: [SIZES[0]], os })));
      check(errors.length === 0, `the page with the system's ${tag} reported: ${errors.join(" | ")}`);
      await context.close();
  }
  await browser.close();
  browser = null;
  }
  await quitShell(app);
  app = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = inWindow ? "no real window (no X helper or xvfb-run)" : "the real window walks apart";
  if (!inChromium && !(xsend && xvfbRun)) {
    console.log(`fit: ${windowNote}`);
    process.exitCode = 77;
  } else if (inWindow && xsend && xvfbRun) {
    const port = await freePort();
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env: { ...env, ...inspectorEnv(port) }, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    await w.settled(() => true, "the vault unlock screen", 90_000);
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    const inspector = await inspectPage(port, 30_000, { pages: w.pages });
    if (inspector) {
      const d = windowDriver(inspector);
      await workspace(d);
      const resize = async (width, height) => {
        await w.user("resize", width, height);
        const end = Date.now() + 10_000;
        while (Date.now() < end && (await d.run(() => `${innerWidth}x${innerHeight}`)) !== `${width}x${height}`) await sleep(100);
      };
      // The page's process killed midway, as a crash in the graphics driver
      // ends it: the walk goes on in the page loaded anew, on that route.
      let killed = null;
      const midway = async (place, lang) => {
        if (killed || lang !== LANGS[0] || place.at !== KILLED_AT) return;
        const pids = w.pages();
        check(pids.length > 0, "the window has no page process to end");
        killed = pids[0];
        process.kill(killed, "SIGKILL");
        const hash = await d.run(() => location.hash);
        check(hash === KILLED_AT, `the page came back on ${hash} after its process ended at ${KILLED_AT}`);
      };
      problems.push(...(await walk(d, resize, seed, "window", { os, midway })));
      check(killed && inspector.reattached() > 0, `the page's process was not ended midway (ended ${killed}, attached again ${inspector.reattached()} times)`);
      inspector.close();
      windowNote = `the real window measured the same, going on after its page's process was killed at ${KILLED_AT}`;
    } else {
      windowNote = "the real window has no inspector (a release build): not measured there";
    }
  }
  check(problems.length === 0, `${problems.length} places where a control does not fit or a text is wrong:\n${problems.join("\n")}`);
  const inBrowser = inChromium ? ` in Chromium, and with the system's ${SYSTEM_LANGS.map(([t]) => t).join(", ")}` : "";
  console.log(`fit: every control fits and every text reads right on ${places(seed).length} places × ${SIZES.length} sizes × ${LANGS.length} languages${inBrowser}, every tab strip${inChromium ? " and the close-to-tray notice" : ""} at ${SWEEP.length} widths from ${SWEEP[0][0]} to ${SWEEP.at(-1)[0]} px; ${windowNote}; ${leaveQuestions} questions before leaving a changed form, each answered by Discard changes (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  if (app) console.error(app.stderr?.() ?? "");
} finally {
  await endWalk({ browser, app, fake, home });
}
process.exit(failed ? 1 : (process.exitCode ?? 0));

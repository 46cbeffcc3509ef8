// A DCA bot mirrored live on the fake Binance and the app restarted
// mid-cycle: the bot comes back stopped and its mirror unarmed, so the
// cycle runs reduce-only on the exchange. The bot's page (its state and its
// Real money panel) and the DCA list say so, why and when mirroring resumes,
// in English, German and Turkish, at the window's size and at 1024×700, with
// no text key shown raw and no line cut off by its box; once armed again,
// but not resumed, they say the bot is stopped instead.
//   node live_mirror.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir>
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, quitShell, tempDir } from "./lib.mjs";
import { VAULT_PASSWORD, browserTools, deskShell, endWalk, envOf, go, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir] = process.argv.slice(2);
const tools = browserTools();
const home = tempDir("vorlo-e2e-mirror-");
const KEY = "e2eMirrorKey0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEF";
const SECRET = "e2eMirrorSecret0123456789abcdefghijklmnopqrstuvwxyz0123456789AB";
const NAME = "Mirror after restart";
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

// What each language calls the state and says first in the panel.
const TEXTS = {
  en: { pill: "Reduce-only: not armed", why: "This cycle runs reduce-only on Binance", stopped: "Reduce-only: bot stopped", panel: "Summary panel" },
  de: { pill: "Nur Reduzieren: nicht scharf", why: "Dieser Zyklus läuft auf Binance nur reduzierend", stopped: "Nur Reduzieren: gestoppt", panel: "Zusammenfassungsbereich" },
  tr: { pill: "Yalnız azaltma: kurulmadı", why: "Bu döngü Binance üzerinde yalnız azaltma olarak çalışıyor", stopped: "Yalnız azaltma: bot durdu", panel: "Özet paneli" },
};
const SIZES = [
  { width: 1618, height: 874 },
  { width: 1024, height: 700 },
];

const mirrorOf = async (id) => {
  const v = await app.invoke("strategy_live_status");
  return v.ok ? (v.value.find((x) => x.botId === id) ?? null) : null;
};

// The reduce-only note of the Real money panel: shown whole, inside its box
// and inside the page, with no raw key or placeholder in it.
async function checkNote(where, want) {
  const note = page.locator("[data-reduce-only]").first();
  await note.waitFor({ timeout: 30_000 });
  const text = (await note.textContent()) ?? "";
  check(text.startsWith(want), `${where}: the panel's note reads ${show(text)}`);
  check(!/liveMode\.|strategy\.|\{\{|\}\}/.test(text), `${where}: a raw key or placeholder in ${show(text)}`);
  const fits = await note.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const box = el.closest("section, .oe-panel") ?? el.parentElement;
    const b = box.getBoundingClientRect();
    return el.scrollWidth <= el.clientWidth + 1 && r.left >= b.left - 1 && r.right <= b.right + 1 && r.width > 0 && getComputedStyle(el).display !== "inline";
  });
  check(fits, `${where}: the note does not fit its panel`);
}

// Every pill with the state's label: whole, and inside its panel (or the page).
async function checkPill(where, label) {
  const pills = page.locator(".oe-pill", { hasText: label });
  await pills.first().waitFor({ timeout: 30_000 });
  for (const pill of await pills.all()) {
    if (!(await pill.isVisible())) continue;
    const fits = await pill.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const b = (el.closest(".oe-panel, section") ?? document.querySelector("main")).getBoundingClientRect();
      return el.scrollWidth <= el.clientWidth + 1 && r.width > 0 && r.left >= b.left - 1 && r.right <= b.right + 1;
    });
    check(fits, `${where}: the state "${label}" is cut off by its box`);
  }
}

try {
  mkdirSync(outDir, { recursive: true });
  fake = await startFakes(fakeExe, ["--key", `${KEY}:${SECRET}`, "--minutes", "BTCUSDT"]);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  await readyDesk(app);
  let r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok, `balance: ${show(r)}`);
  r = await app.invoke("vault_add_credential", { input: { exchangeId: "binance", label: "main", apiKey: KEY, apiSecret: SECRET } });
  check(r.ok && r.value.some((c) => c.exchangeId === "binance" && c.permission === "tradeOnly"), `key: ${show(r)}`);

  // A DCA bot live from the start, then started: its base order is sent.
  r = await app.invoke("strategy_default", { kind: "dca", exchangeId: "binance", symbol: "BTCUSDT" });
  check(r.ok, `default DCA settings: ${show(r)}`);
  const config = { ...r.value, name: NAME, market: "futures" };
  if (!(config.maxDrawdownPct > 0) && !(config.params?.slPct > 0)) config.params = { ...config.params, slPct: 5 };
  r = await app.invoke("strategy_live_terms", { config, venue: "binance" });
  check(r.ok, `terms: ${show(r)}`);
  const margin = r.value.marginAtRiskUsdt;
  r = await app.invoke("strategy_create_live", { config, confirmation: "LIVE", venue: "binance", atRiskUsdt: margin });
  check(r.ok, `created live: ${show(r)}`);
  const id = r.value.id;
  r = await app.invoke("strategy_start", { id });
  check(r.ok, `started: ${show(r)}`);
  const held = await until(async () => {
    const m = await mirrorOf(id);
    return m && m.realQty > 0 && m.stopPrice > 0 ? m : null;
  }, 150_000, "the base order on the exchange with its stop");

  // The app starts again: the bot stopped, its mirror on but not armed.
  await quitShell(app);
  app = null;
  app = await deskShell(tools, exe, env);
  r = await app.invoke("vault_unlock", { password: VAULT_PASSWORD });
  check(r.ok, `unlock: ${show(r)}`);
  const after = await until(async () => {
    const m = await mirrorOf(id);
    return m && m.lastSyncMs > held.lastSyncMs ? m : null;
  }, 60_000, "the first live pass after the restart");
  check(after.armed === false && after.reduceOnly === "notArmed" && after.mirrorResumes === "onArm", `mirror after the restart: ${show(after)}`);
  check(after.realQty === held.realQty, `the real position after the restart: ${show(after)}`);

  ({ browser, page } = await openPage(tools, app));
  for (const [lang, want] of Object.entries(TEXTS)) {
    await page.evaluate((l) => localStorage.setItem("ovald-fenu-lang", l), lang);
    await page.reload({ waitUntil: "load" });
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const where = `${lang} ${size.width}×${size.height}`;
      await go(page, `#/bots/${id}`, NAME);
      await checkPill(where, want.pill);
      // A narrow window keeps the summary panel closed until asked.
      const toggle = page.getByRole("button", { name: want.panel, exact: true }).first();
      if ((await toggle.getAttribute("aria-pressed").catch(() => null)) === "false") await toggle.click();
      await checkNote(where, want.why);
      await page.screenshot({ path: join(outDir, `mirror-reduce-only-${lang}-${size.width}.png`), fullPage: true });
      await go(page, "#/bots/dca");
      await main().getByRole("link", { name: NAME, exact: true }).first().waitFor({ timeout: 20_000 });
      await checkPill(`${where} list`, want.pill);
    }
  }

  // Armed again from the commands, not resumed: the bot is what stops it.
  r = await app.invoke("strategy_arm_live", { id, confirmation: "LIVE", atRiskUsdt: margin });
  check(r.ok, `armed: ${show(r)}`);
  const armed = r.value.find((x) => x.botId === id);
  check(armed.armed === true && armed.reduceOnly === "botStopped" && armed.mirrorResumes === "onStart", `armed mirror: ${show(armed)}`);
  await page.evaluate((l) => localStorage.setItem("ovald-fenu-lang", l), "en");
  await page.reload({ waitUntil: "load" });
  await page.setViewportSize(SIZES[0]);
  await go(page, `#/bots/${id}`, NAME);
  await until(async () => ((await page.locator("[data-reduce-only]").first().getAttribute("data-reduce-only").catch(() => null)) === "botStopped" ? true : null), 20_000, "the panel after arming");
  await checkNote("armed", "This cycle runs reduce-only on Binance: the bot is stopped");
  await checkPill("armed", TEXTS.en.stopped);
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);
  console.log(`live mirror: a DCA bot mirrored live, the app restarted mid-cycle, its reduce-only cycle told on its page and in the list in en, de and tr at two sizes, then armed without resuming (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "mirror-failed.png"), fullPage: true }).catch(() => null);
  if (app) console.error(app.stderr?.() ?? "");
} finally {
  await endWalk({ browser, app, fake, home });
}
process.exit(failed ? 1 : 0);

function main() {
  return page.locator("main");
}

// The market views through the loopback test shell: the briefing and its
// link whitelist, the live presets, the BTC daily trend from the fake
// Binance spot bars and the BTC reading of the health snapshot, all against
// the fake product web service.
//   node market.e2e.mjs <vorlo-bot> <vorlo_fake_service>
import { createInterface } from "node:readline";
import { check, firstLine, start, tempDir, withTimeout } from "./lib.mjs";

const [exe, fakeExe] = process.argv.slice(2);
const home = tempDir("vorlo-e2e-market-");
const fake = start(fakeExe, ["--market"], {}, { stdio: ["pipe", "pipe", "pipe"] });
let app;
let failed = false;

function lines(child, n, ms) {
  return withTimeout(
    new Promise((resolve) => {
      const got = [];
      const rl = createInterface({ input: child.stdout });
      rl.on("line", (l) => {
        got.push(l);
        if (got.length === n) {
          rl.close();
          resolve(got);
        }
      });
    }),
    ms,
    "fake service base URLs",
  );
}

try {
  const [base, binance] = await lines(fake.child, 2, 30_000);
  check(/^http:\/\/127\.0\.0\.1:\d+$/.test(base), `unexpected fake base: ${base}`);
  check(/^http:\/\/127\.0\.0\.1:\d+$/.test(binance), `unexpected fake Binance base: ${binance}`);
  app = start(exe, ["--test-shell", "0"], {
    XDG_DATA_HOME: home.dir,
    OVALD_FENU_API_BASE: base,
    OVALD_FENU_BINANCE_FUTURES_BASE: binance,
    DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/vorlo-e2e-bus",
  });
  const first = await firstLine(app.child, 60_000);
  const url = new URL(first);
  const token = url.searchParams.get("token");
  const invoke = async (cmd, args = {}) => {
    const r = await fetch(`${url.origin}/invoke`, {
      method: "POST",
      headers: { "x-vorlo-token": token, "content-type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    return r.json();
  };

  let r = await invoke("before_you_trade", { lang: "EN" });
  check(r.ok && r.value.payload.schema === "before-you-trade/1", `briefing: ${JSON.stringify(r)}`);
  check(!("scanner_guard" in r.value.payload.market.btc_regime), `briefing kept a removed part: ${JSON.stringify(r)}`);
  check(r.value.stale === false && r.value.error === null, `briefing flags: ${JSON.stringify(r)}`);

  r = await invoke("byt_open_link", { url: "https://news.example/a" });
  check(r.ok && r.value === null, `listed link: ${JSON.stringify(r)}`);
  r = await invoke("byt_open_link", { url: "https://elsewhere.example/a" });
  check(!r.ok && r.error === "linkNotAllowed", `unlisted link: ${JSON.stringify(r)}`);

  r = await invoke("presets_live");
  check(r.ok && r.value.templates[0].id === "dca-btc" && r.value.templates[0].returnPct === 4.5,
    `presets: ${JSON.stringify(r)}`);

  r = await invoke("market_trend");
  check(r.ok && r.value.state === "up" && r.value.close === 55900, `trend: ${JSON.stringify(r)}`);

  r = await invoke("get_health_snapshot");
  check(r.ok && r.value.btc.trend === "up" && r.value.btc.price === 65000.5, `health BTC: ${JSON.stringify(r)}`);

  await invoke("app_quit").catch(() => null);
  const code = await withTimeout(app.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${app.stderr()}`);
  check(app.stderr().includes("open: https://news.example/a"), `the listed link was not handed on: ${app.stderr()}`);
  check(!app.stderr().includes("elsewhere.example"), "an unlisted link reached the opener");
  console.log("market: briefing, link whitelist, presets, trend and BTC reading answered through the test shell");
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  if (app && app.child.exitCode === null) app.child.kill("SIGKILL");
  fake.child.stdin?.end();
  if (fake.child.exitCode === null) fake.child.kill("SIGTERM");
  home.remove();
}
process.exit(failed ? 1 : 0);

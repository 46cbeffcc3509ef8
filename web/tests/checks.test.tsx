// Connection chips, the status bar's figures and the typed-word dialog.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { exchangeChip, exchangeSummary, idleDuration, serverChip, serverReading, serverTone, type CheckState } from "../src/features/health/checks";
import { ConnectionChecks } from "../src/features/health/ConnectionChecks";
import type { HealthSnapshot } from "../src/data/health/types";
import { i18n } from "../src/i18n";
import { ConfirmDialog } from "../src/ui/ConfirmDialog";
import { installFakeShell } from "./fakeShell";
import { inEnglish, waitFor } from "./harness/page";

inEnglish();

const snap = (server: HealthSnapshot["server"]["level"], exchanges: HealthSnapshot["exchanges"] = []): HealthSnapshot =>
  ({ server: { level: server, latencyMs: 80 }, exchanges }) as HealthSnapshot;
const done = (ok: boolean, latencyMs: number | null = 50): CheckState => ({ phase: "done", result: { ok, latencyMs, detail: null, atMs: 1 } });

describe("connection chips", () => {
  it.each<[HealthSnapshot | null, string]>([
    [null, "muted"],
    [snap("ok"), "success"],
    [snap("unknown"), "muted"],
    [snap("warn"), "danger"],
    [snap("down"), "danger"],
  ])("server tone of %j is %s", (s, tone) => {
    expect(serverTone(s)).toBe(tone);
  });

  it("without a key the exchange chip is idle with no key", () => {
    expect(exchangeChip(null, null, { phase: "idle" })).toEqual({ state: "idle", metricKey: "cockpit.noKey", latencyMs: null });
  });

  it.each<[string, Parameters<typeof exchangeChip>[1], CheckState, string, string | null, number | null]>([
    ["checking", null, { phase: "checking" }, "checking", "cockpit.checking", null],
    ["a failed check", { level: "ok", latencyMs: 90 }, done(false), "down", "cockpit.failed", null],
    ["a reading", { level: "warn", latencyMs: 90 }, { phase: "idle" }, "warn", null, 90],
    ["an unknown reading", { level: "unknown", latencyMs: null }, { phase: "idle" }, "idle", null, null],
    ["a good check without reading", null, done(true, 40), "ok", null, 40],
    ["a good check over a reading", { level: "ok", latencyMs: 90 }, done(true, 40), "ok", null, 40],
    ["a good check over an unknown reading", { level: "unknown", latencyMs: null }, done(true, 40), "ok", null, 40],
  ])("exchange chip after %s", (_n, reading, check, state, metricKey, latencyMs) => {
    expect(exchangeChip("binance", reading, check)).toEqual({ state, metricKey, latencyMs });
  });

  it("a failed server check while the snapshot says ok shows warn, not down", () => {
    const label = (k: string) => k;
    expect(serverChip(serverReading(snap("ok"), label), done(false)).state).toBe("warn");
    expect(serverChip(serverReading(snap("down"), label), done(false)).state).toBe("down");
    expect(serverChip(null, done(false)).state).toBe("down");
    expect(serverChip(null, { phase: "idle" }).state).toBe("idle");
    expect(serverChip(serverReading(snap("unknown"), label), { phase: "idle" })).toMatchObject({ state: "idle", label: "statusbar.connecting" });
  });

  it("a good check is not hidden behind a snapshot that knows nothing yet", () => {
    const label = (k: string) => k;
    expect(serverChip(serverReading(null, label), done(true, 30))).toEqual({ state: "ok", metricKey: null, latencyMs: 30, label: null });
    expect(serverChip(serverReading(snap("unknown"), label), done(true, null))).toMatchObject({ state: "ok", label: null });
    expect(serverChip(serverReading(snap("down"), label), done(true, 30)).state).toBe("down");
  });

  it("both chips check once as the workspace shows them, before any health snapshot", async () => {
    const fake = installFakeShell({ cockpit_server: { ok: true, latencyMs: 42, detail: null }, cockpit_exchange: { ok: true, latencyMs: 17, detail: null } });
    const host = document.createElement("div");
    const root = createRoot(host);
    const readings = { server: serverReading(null, (k) => i18n.t(k)), exchange: null };
    const show = (id: string | null) => root.render(<I18nextProvider i18n={i18n}><ConnectionChecks exchangeId={id} exchangeName="Binance" readings={readings} checkAtStart /></I18nextProvider>);
    await act(async () => show(null));
    await waitFor(() => expect(host.querySelectorAll("button.oe-conn")[0]?.getAttribute("aria-label")).toBe("vorloweb · 42 ms"));
    await act(async () => show("binance"));
    await waitFor(() => expect(host.querySelector("button.oe-conn")?.getAttribute("aria-label")).toBe("Binance · 17 ms"));
    await act(async () => show("binance"));
    expect(fake.calls.map((c) => c.name)).toEqual(["cockpit_server", "cockpit_exchange"]);
    await act(async () => root.unmount());
    fake.remove();
  });

  it("clicking the server chip checks and shows the result; the keyless exchange chip is not a button", async () => {
    const fake = installFakeShell({ cockpit_server: { ok: true, latencyMs: 42, detail: "cockpitSignedIn" } });
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<I18nextProvider i18n={i18n}><ConnectionChecks exchangeId={null} /></I18nextProvider>));
    expect(host.querySelector('[role="status"]')?.getAttribute("aria-label")).toBe("Exchange · no key");
    const server = host.querySelector<HTMLButtonElement>("button.oe-conn")!;
    await act(async () => server.click());
    await waitFor(() => expect(server.getAttribute("aria-label")).toBe("vorloweb · 42 ms"));
    expect(fake.calls.map((c) => c.name)).toEqual(["cockpit_server"]);
    await act(async () => root.unmount());
    fake.remove();
  });
});

describe("status bar figures", () => {
  it("an empty exchange list counts 0 with an unknown level; the worst level wins", () => {
    expect(exchangeSummary(snap("ok", []))).toEqual({ total: 0, ok: 0, worst: "unknown", maxLatencyMs: null });
    const s = exchangeSummary(
      snap("ok", [
        { id: "a", name: "A", level: "ok", latencyMs: 10 },
        { id: "b", name: "B", level: "unknown", latencyMs: null },
        { id: "c", name: "C", level: "warn", latencyMs: 300 },
      ]),
    );
    expect(s).toEqual({ total: 3, ok: 1, worst: "warn", maxLatencyMs: 300 });
  });

  it.each<[number, string, number | undefined]>([
    [5, "vault.duration.min", 5],
    [1440, "vault.duration.hour", 24],
    [90, "vault.duration.hour", 2],
    [10_080, "vault.duration.week", undefined],
    [43_200, "vault.duration.month", undefined],
  ])("%s minutes idle → %s", (m, key, count) => {
    expect(idleDuration(m)).toEqual(count === undefined ? { key } : { key, count });
  });
});

describe("typed-word dialog", () => {
  it("confirms only the exact word (trimmed), and Tab stays inside", async () => {
    const onConfirm = vi.fn();
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <I18nextProvider i18n={i18n}>
          <ConfirmDialog open title="Go live" word="LIVE" confirmLabel="Confirm" onConfirm={onConfirm} onCancel={() => {}} />
        </I18nextProvider>,
      ),
    );
    const input = document.querySelector<HTMLInputElement>('[role="alertdialog"] input')!;
    const confirm = [...document.querySelectorAll("button")].find((b) => b.textContent === "Confirm")!;
    const typeIn = (v: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    await act(async () => typeIn("live"));
    expect(confirm.disabled).toBe(true);
    await act(async () => typeIn(" LIVE "));
    expect(confirm.disabled).toBe(false);
    confirm.focus();
    await act(async () => confirm.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true })));
    expect(document.querySelector('[role="alertdialog"]')?.contains(document.activeElement)).toBe(true);
    await act(async () => confirm.click());
    expect(onConfirm).toHaveBeenCalledWith("LIVE");
    await act(async () => root.unmount());
    host.remove();
  });

  it("drawn inside another form, its confirmation submits only itself", async () => {
    const onConfirm = vi.fn();
    const outer = vi.fn();
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <I18nextProvider i18n={i18n}>
          <form onSubmit={(e) => (e.preventDefault(), outer())}>
            <ConfirmDialog open title="Leave" confirmLabel="Discard" onConfirm={onConfirm} onCancel={() => {}} />
          </form>
        </I18nextProvider>,
      ),
    );
    const confirm = [...document.querySelectorAll("button")].find((b) => b.textContent === "Discard")!;
    await act(async () => confirm.click());
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(outer).not.toHaveBeenCalled();
    await act(async () => root.unmount());
    host.remove();
  });
});

// The devices tab against a fake shell: the pairing QR read back by a QR
// reader, the countdown, the relay's gate, and a pairing that ends.
import jsQR from "jsqr";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { barShare, secondsLeft } from "../src/features/devices/DevicesTab";
import { darkRuns, qrModules } from "../src/features/devices/qr";
import { SettingsPage } from "../src/features/settings/SettingsPage";
import { resetAppInfo } from "../src/features/settings/appInfo";
import type { VaultStore } from "../src/data/vault/store";
import { ThemeProvider } from "../src/ui/theme";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";

inEnglish();

const PAYLOAD = "ovald-pair:v1:desk=desk-7:relay=wss://relay.test/ws:key=k4Vh2mQ9xZ7pL3nB8cR1tY6wE0sA5dF";

/** The modules drawn at 4 pixels each with the picture's one-module white border, as a reader sees them. */
function pixels(modules: boolean[][]) {
  const scale = 4;
  const side = (modules.length + 2) * scale;
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  for (const run of darkRuns(modules))
    for (let c = run.col; c < run.col + run.len; c++)
      for (let y = 0; y < scale; y++)
        for (let x = 0; x < scale; x++) {
          const i = (((run.row + 1) * scale + y) * side + (c + 1) * scale + x) * 4;
          data[i] = data[i + 1] = data[i + 2] = 0;
        }
  return { data, side };
}

describe("pairing QR", () => {
  it("reads back as the payload, drawn from its dark runs", () => {
    const modules = qrModules(PAYLOAD)!;
    expect(modules.length).toBeGreaterThanOrEqual(21);
    const { data, side } = pixels(modules);
    expect(jsQR(data, side, side)?.data).toBe(PAYLOAD);
  });

  it("draws nothing for a payload no QR code holds", () => {
    expect(qrModules("x".repeat(4000))).toBeNull();
    expect(qrModules("")).toBeNull();
  });

  it("turns each row into its maximal dark runs", () => {
    expect(darkRuns([[true, true, false, true], [false, false, false, false], [true, true, true, true]])).toEqual([
      { row: 0, col: 0, len: 2 },
      { row: 0, col: 3, len: 1 },
      { row: 2, col: 0, len: 4 },
    ]);
  });

  it.each([
    [15_200, 16],
    [15_000, 15],
    [0, 0],
    [-5, 0],
  ])("%d ms left shows %d seconds", (ms, secs) => {
    expect(secondsLeft(ms)).toBe(secs);
  });

  it("fills the bar by the time left, and not at all without a lifetime", () => {
    expect(barShare({ qr: "x", remainingMs: 60_000, ttlMs: 120_000, expiredReason: null })).toBe(0.5);
    expect(barShare({ qr: "x", remainingMs: 60_000, ttlMs: 0, expiredReason: null })).toBe(0);
  });
});

describe("devices tab", () => {
  let fake: FakeShell;
  let root: Root | null = null;
  let host: HTMLDivElement;
  // Longer than two of the tab's 1 s polls, whatever the machine's load.
  const settle = settler(20);
  const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked", credentialCount: 0, idleTimeoutMinutes: 30 } } as unknown as VaultStore;
  let pairing: unknown;

  beforeEach(() => {
    resetAppInfo();
    pairing = null;
    fake = installFakeShell({
      ...QUIET_DESK,
      bot_status: null,
      app_info: null,
      link_relay_health: true,
      link_state: { state: "unpaired" },
      link_pairing_status: () => pairing,
      link_begin_pairing: () => (pairing = { qr: PAYLOAD, remainingMs: 15_000, ttlMs: 120_000, expiredReason: null }),
      link_cancel_pairing: () => (pairing = null),
    });
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
  });

  async function show() {
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    routeTo("#/settings?tab=devices");
    root = await renderInDesk(
      host,
      <ThemeProvider>
        <SettingsPage />
      </ThemeProvider>,
      vault,
    );
  }
  const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  const text = () => host.textContent ?? "";

  it("creates a QR with its countdown, and after the phone used it offers a new one", async () => {
    await show();
    await settle(() => !!button("Create QR"));
    await act(async () => button("Create QR")!.click());
    await settle(() => !!host.querySelector(".oe-qr"));
    expect(host.querySelector(".oe-qr")?.getAttribute("aria-label")).toBe("Pairing QR code");
    expect(host.querySelector(".oe-pairing__count")?.getAttribute("data-urgent")).toBe("true");
    expect(host.querySelector(".oe-pairing__secs")?.textContent).toBe("15");
    pairing = { qr: null, remainingMs: 0, ttlMs: 120_000, expiredReason: "pairingUsed" };
    await settle(() => !host.querySelector(".oe-qr"));
    expect(text()).toContain("This pairing code was already used.");
    expect(button("Create a new QR")).toBeDefined();
  });

  it("keeps the QR behind the unavailable state while the relay is down", async () => {
    fake.answers.link_relay_health = false;
    pairing = { qr: PAYLOAD, remainingMs: 90_000, ttlMs: 120_000, expiredReason: null };
    await show();
    await settle(() => text().includes("Phone pairing unavailable"));
    expect(host.querySelector(".oe-qr")).toBeNull();
    fake.answers.link_relay_health = true;
    await act(async () => button("Check again")!.click());
    await settle(() => !!host.querySelector(".oe-qr"));
    expect(host.querySelector(".oe-pairing__count")?.getAttribute("data-urgent")).toBeNull();
  });

  it("shows a refused start in words and a stopped link with its reason", async () => {
    fake.answers.link_begin_pairing = () => {
      throw "linkSignInFirst";
    };
    fake.answers.link_state = { state: "stopped", message: "pairingExpired" };
    await show();
    await settle(() => !!button("Create QR") && text().includes("Stopped"));
    await act(async () => button("Create QR")!.click());
    await settle(() => text().includes("Sign in to vorloweb before pairing a device."));
    expect(text()).toContain("The pairing code has expired.");
  });
});

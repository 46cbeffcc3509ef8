// A page the window loaded again after its process ended says once that
// what was typed and not saved is gone, on the route it was on.
import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { inEnglish, renderTranslated } from "./harness/page";

inEnglish();

const notice = () => document.querySelector<HTMLElement>("[data-reloaded-notice]");

// The page loaded at `address`: the notice module read anew.
async function load(address: string) {
  window.history.replaceState({}, "", address);
  vi.resetModules();
  return (await import("../src/app/ReloadedNotice")).ReloadedNotice;
}

async function mounted(Notice: () => ReactNode, body: () => Promise<void>) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = await renderTranslated(host, <Notice />);
  try {
    await body();
  } finally {
    await act(async () => root.unmount());
    host.remove();
  }
}

describe("the notice after the page was loaded again", () => {
  it("stays across screens until dismissed, and the flag leaves the address while the route stays", async () => {
    const Notice = await load("/index.html?x=2&reloaded=1#/settings?tab=keys");
    await mounted(Notice, async () => expect(notice()?.textContent).toContain("loaded again"));
    expect(`${window.location.search}${window.location.hash}`).toBe("?x=2#/settings?tab=keys");
    // The next screen still says it, until the user dismisses it.
    await mounted(Notice, async () => {
      await act(async () => notice()!.querySelector("button")!.click());
      expect(notice()).toBeNull();
    });
    await mounted(Notice, async () => expect(notice()).toBeNull());
    // A later load of the page, its address without the flag, says nothing.
    const Again = await load(`${window.location.pathname}${window.location.search}${window.location.hash}`);
    await mounted(Again, async () => expect(notice()).toBeNull());
  });
});

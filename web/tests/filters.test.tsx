import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../src/i18n";
import { FilterGroup, SearchFilter, toggleFilter } from "../src/ui/controls/Filters";
import { inEnglish } from "./harness/page";

inEnglish();

let root: Root | null = null;
let host: HTMLDivElement;
async function mount(node: React.ReactNode) {
  host = document.createElement("div");
  document.body.append(host);
  const r = createRoot(host);
  root = r;
  await act(async () => r.render(<I18nextProvider i18n={i18n}>{node}</I18nextProvider>));
}
afterEach(async () => {
  const r = root;
  if (!r) return;
  await act(async () => r.unmount());
  root = null;
  host.remove();
});

describe("filter selection", () => {
  it.each<[string[], string, boolean, string[]]>([
    [[], "a", false, ["a"]],
    [["a"], "b", false, ["a", "b"]],
    [["a", "b"], "a", false, ["b"]],
    [["a"], "b", true, ["b"]],
    [["a"], "a", true, []],
  ])("%j + %s (single %s) → %j", (selected, value, single, want) => {
    expect(toggleFilter(selected, value, single)).toEqual(want);
  });
});

function Group({ single }: { single?: boolean }) {
  const [sel, setSel] = useState<string[]>([]);
  return (
    <FilterGroup
      label="State"
      single={single}
      selected={sel}
      onChange={setSel}
      options={[
        { value: "running", label: "Running", count: 2 },
        { value: "needsArm", label: "Live: not armed, needs arming", count: 0 },
      ]}
    />
  );
}

describe("filter group", () => {
  it("toggles options, dims empty ones and offers Clear once something is chosen", async () => {
    await mount(<Group />);
    const options = () => [...host.querySelectorAll<HTMLButtonElement>(".oe-filtergroup__option")];
    const clear = () => [...host.querySelectorAll("button")].find((b) => b.textContent === "Clear");
    expect(host.querySelector('[role="group"]')?.getAttribute("aria-labelledby")).toBeTruthy();
    expect(options().map((b) => b.dataset.empty ?? "")).toEqual(["", "true"]);
    expect(options()[0].textContent).toBe("Running2");
    expect(clear()).toBeUndefined();
    await act(async () => options()[0].click());
    await act(async () => options()[1].click());
    expect(options().map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "true"]);
    await act(async () => clear()!.click());
    expect(options().map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "false"]);
  });
});

function Search() {
  const [q, setQ] = useState("");
  return <SearchFilter label="Search" value={q} onChange={setQ} />;
}

describe("search filter", () => {
  it("is the page's search field; Escape empties it and stays there, an empty one lets Escape through", async () => {
    const onDoc = vi.fn();
    document.addEventListener("keydown", onDoc);
    await mount(<Search />);
    const input = host.querySelector<HTMLInputElement>("input")!;
    expect(input.hasAttribute("data-page-search")).toBe(true);
    expect(input.placeholder).toBe("Search…");
    expect(host.querySelector("kbd")?.textContent).toBe("/");
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "btc");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.querySelector("kbd")).toBeNull();
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(input.value).toBe("");
    expect(onDoc).not.toHaveBeenCalled();
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onDoc).toHaveBeenCalledTimes(1);
    document.removeEventListener("keydown", onDoc);
  });
});

// The assistant page against a fake shell: the status it replaces after each
// action, the model list, the meta line of an answer, drafts that only open
// New bot, and the composer's keys.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import AssistantPage from "../src/app/pages/AssistantModule";
import { draftTarget, metaLine, modelOptions, type AssistantStatus, type ModelInfo } from "../src/features/assistant/logic";
import { t } from "../src/i18n";
import { navState } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderInto, routeTo, settler, tearDown, typeInto } from "./harness/page";
import { blank } from "./harness/records";

async function typeArea(area: HTMLTextAreaElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

inEnglish();

const model = (i: number): ModelInfo => ({ id: `vendor/m-${i}`, name: `Model ${i}`, contextLength: null, promptPerMtok: 0.25, completionPerMtok: 1.2 });

describe("assistant logic", () => {
  it("lists at most 200 models and always the chosen one, first when the filter hides it", () => {
    const models = Array.from({ length: 350 }, (_, i) => model(i));
    const all = modelOptions(models, "", "vendor/m-300");
    expect(all).toHaveLength(201);
    expect(all[0].id).toBe("vendor/m-300");
    expect(modelOptions(models, "  MODEL 34  ", null).map((m) => m.id)).toEqual(["vendor/m-34", ...Array.from({ length: 10 }, (_, i) => `vendor/m-34${i}`)]);
    expect(modelOptions(models, "", "vendor/m-5")).toHaveLength(200);
  });

  it("joins the answer's facts: tokens, an unreported cost, tools read once and tools refused", () => {
    const line = metaLine(
      blank("ChatEntry", {
        role: "assistant",
        text: "ok",
        atMs: 0,
        model: "vendor/m-1",
        usage: { promptTokens: 1200, completionTokens: 80, costUsd: null },
        tools: [
          { name: "list_bots", outcome: "ok" },
          { name: "list_bots", outcome: "ok" },
          { name: "risk_summary", outcome: "timeout" },
        ],
        truncated: true,
      }),
      t,
    );
    expect(line).toBe("vendor/m-1 · 1,200 in / 80 out tokens · Cost not reported by OpenRouter · Read: list_bots · Refused: risk_summary (timeout) · Stopped at the tool-call limit");
    expect(metaLine(blank("ChatEntry", { role: "assistant", usage: { promptTokens: 1, completionTokens: 1, costUsd: 0.000123 } }), t)).toContain("Cost 0.00012 USD");
    expect(metaLine(blank("ChatEntry", { role: "assistant", usage: { promptTokens: 1, completionTokens: 1, costUsd: 0.5 } }), t)).toContain("Cost 0.50 USD");
  });

  it.each([
    ["/bots/dca/new?preset=dca_long_classic&symbol=ETHUSDT", "/bots/dca/new?preset=dca_long_classic&symbol=ETHUSDT"],
    ["#/bots/grid/new", "/bots/grid/new"],
    ["/bots/new", "/bots/new"],
    ["/settings?tab=keys", null],
    ["/bots/sb_abcdefghijkl", null],
    ["https://evil.test/bots/dca/new", null],
    ["//evil.test/bots/dca/new", null],
    ["/bots/dca/new\\..", null],
    [42, null],
  ])("a draft path %j opens %j", (path, target) => {
    expect(draftTarget(path)).toBe(target);
  });
});

const STATUS: AssistantStatus = blank("AssistantStatus", {
  keyPresent: true,
  model: "vendor/m-1",
  prompt: "Be brief.",
  promptIsDefault: false,
  guard: "You are the Assistant inside vorlo bot.",
  history: [{ savedAtMs: Date.UTC(2026, 11, 30, 9), text: "Be brief." }],
  conversation: [],
  toolNames: ["list_bots", "draft_bot"],
});

describe("assistant page", () => {
  let fake: FakeShell;
  let root: Root | null = null;
  let host: HTMLDivElement;
  const settle = settler(10);
  const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  const text = () => host.textContent ?? "";

  beforeEach(() => {
    fake = installFakeShell({ assistant_status: STATUS, assistant_models: [model(1), model(2)] });
    host = document.createElement("div");
    document.body.appendChild(host);
    Element.prototype.scrollIntoView = () => {};
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
  });

  async function show() {
    Object.defineProperty(window, "innerWidth", { value: 1500, configurable: true });
    routeTo("#/assistant");
    root = await renderInto(host, <AssistantPage />);
    await settle(() => text().includes("Master prompt") && text().includes("Choose one of 2"));
  }

  it("a model list that could not be read is not shown as still loading", async () => {
    fake.answers.assistant_models = () => {
      throw "orUnavailable";
    };
    Object.defineProperty(window, "innerWidth", { value: 1500, configurable: true });
    routeTo("#/assistant");
    root = await renderInto(host, <AssistantPage />);
    await settle(() => text().includes("OpenRouter could not be reached."));
    const select = [...host.querySelectorAll("select")].find((s) => s.closest("label")?.textContent?.includes("Model (with tool support)"))!;
    expect(select.options[0].textContent).toBe("No model list");
    expect(text()).not.toContain("Loading models…");
  });

  it("sends on Ctrl+Enter only, shows the answer with its draft, and opens the draft in New bot", async () => {
    fake.answers.assistant_send = ({ text: q }: { text: string }) => ({
      ...STATUS,
      conversation: [
        { role: "user", text: q, atMs: 1 },
        {
          role: "assistant",
          text: "Here is a draft.",
          atMs: 2,
          model: "vendor/m-1",
          usage: { promptTokens: 10, completionTokens: 5, costUsd: 0.0021 },
          tools: [{ name: "draft_bot", outcome: "draft" }],
          drafts: [{ botType: "dca", presetId: "dca_long_classic", symbol: "ETHUSDT", note: null, path: "/bots/dca/new?preset=dca_long_classic&symbol=ETHUSDT" }],
        },
        { role: "assistant", text: "", atMs: 3, error: "orRateLimited" },
      ],
    });
    await show();
    const box = host.querySelector<HTMLTextAreaElement>('textarea[placeholder="Ctrl+Enter sends"]')!;
    await typeArea(box, "  Draft me a DCA bot  ");
    await act(async () => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(fake.calls.some((c) => c.name === "assistant_send")).toBe(false);
    await act(async () => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
    await settle(() => text().includes("Here is a draft."));
    expect(fake.calls.find((c) => c.name === "assistant_send")?.args).toEqual({ text: "Draft me a DCA bot" });
    expect(text()).toContain("vendor/m-1 · 10 in / 5 out tokens · Cost 0.0021 USD (reported by OpenRouter) · Read: draft_bot");
    expect(text()).toContain("OpenRouter is rate limiting this key (429).");
    expect(box.value).toBe("");
    await act(async () => button("Open in New bot")!.click());
    expect(navState().route.path).toBe("/bots/dca/new");
  });

  it("keeps a draft that names another page from opening anything", async () => {
    fake.answers.assistant_status = {
      ...STATUS,
      conversation: [{ role: "assistant", text: "x", atMs: 2, drafts: [{ botType: "grid", presetId: null, symbol: null, note: "wide", path: "/settings?tab=keys" }] }],
    };
    await show();
    expect(button("Open in New bot")!.disabled).toBe(true);
    expect(text()).toContain("Model's note");
  });

  it("saves a key and a prompt version, and disables Save version when the text is back to the prompt", async () => {
    fake.answers.assistant_set_key = () => {
      throw "assistantKeyFormat";
    };
    fake.answers.assistant_save_prompt = ({ text: p }: { text: string }) => ({ ...STATUS, prompt: p, history: [...STATUS.history, { savedAtMs: 5, text: p }] });
    await show();
    const key = host.querySelector<HTMLInputElement>('input[type="password"]')!;
    await typeInto(key, "not-a-key");
    await act(async () => button("Save key")!.click());
    await settle(() => text().includes("does not look like an OpenRouter key"));
    const prompt = [...host.querySelectorAll<HTMLTextAreaElement>("textarea")].find((a) => a.rows === 12)!;
    expect(button("Save version")!.disabled).toBe(true);
    await typeArea(prompt, "Be brief and plain.");
    expect(button("Save version")!.disabled).toBe(false);
    await typeArea(prompt, "  Be brief.  ");
    expect(button("Save version")!.disabled).toBe(true);
    await typeArea(prompt, "Be plain.");
    await act(async () => button("Save version")!.click());
    await settle(() => text().includes("Saved versions (2 of 10)"));
    const restores = [...host.querySelectorAll("button")].filter((b) => b.textContent === "Restore");
    expect(restores.map((b) => b.disabled)).toEqual([false, true]);
  });

  it("asks for a key first and shows a load failure in words", async () => {
    fake.answers.assistant_status = { ...STATUS, keyPresent: false };
    await show();
    expect(text()).toContain("Add your OpenRouter key to use the Assistant");
    await tearDown(root, host, fake);
    host = document.createElement("div");
    document.body.appendChild(host);
    fake = installFakeShell({
      assistant_status: () => {
        throw "loadFailed|store";
      },
    });
    routeTo("#/assistant");
    root = await renderInto(host, <AssistantPage />);
    await settle(() => text().includes("could not load"));
    expect(host.querySelector('.oe-empty[data-tone="error"]')).not.toBeNull();
  });
});

import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import * as gen from "../src/bridge/commands.gen";
import { NO_BROWSER_FALLBACK } from "../src/bridge/bridge";
import { installFakeShell } from "./fakeShell";
import { fromWeb } from "./paths";

const table = JSON.parse(readFileSync(fromWeb("../src/lib/command_table.json"), "utf8")) as {
  name: string;
  args: [string, string, string?][];
  result: string;
}[];

const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_m, c: string) => c.toUpperCase());
const wrappers = gen as unknown as Record<string, (args?: object, outside?: () => unknown) => Promise<unknown>>;

afterEach(() => {
  delete window.__VORLO_SHELL__;
});

describe("generated command wrappers", () => {
  it("cover every row of the table, with its keys and result form", () => {
    expect(Object.keys(gen.COMMAND_KEYS)).toEqual(table.map((r) => r.name));
    for (const row of table) {
      expect(gen.COMMAND_KEYS[row.name as gen.CommandName]).toEqual(row.args.map((a) => a[0]));
      expect(gen.COMMAND_RESULTS[row.name as gen.CommandName]).toBe(row.result);
      expect(typeof wrappers[camel(row.name)]).toBe("function");
    }
  });

  it("send exactly the row's keys in the row's order, and nothing else", async () => {
    const fake = installFakeShell();
    for (const row of table) {
      const args: Record<string, unknown> = { notARowKey: 1 };
      for (const [key] of [...row.args].reverse()) args[key] = `${key}-value`;
      await wrappers[camel(row.name)](args);
    }
    expect(fake.calls.map((c) => c.name)).toEqual(table.map((r) => r.name));
    fake.calls.forEach((call, i) => {
      expect(Object.keys(call.args)).toEqual(table[i].args.map((a) => a[0]));
    });
  });

  it("leave out keys given as undefined and keep null", async () => {
    const fake = installFakeShell();
    await gen.tradesStats({});
    await gen.strategyCycles({ id: "sb_abcdefghijkl", limit: null });
    expect(fake.calls).toEqual([
      { name: "trades_stats", args: {} },
      { name: "strategy_cycles", args: { id: "sb_abcdefghijkl", limit: null } },
    ]);
  });

  it("outside the shell reject, or resolve to the stand-in when given one", async () => {
    await expect(gen.botStatus()).rejects.toThrow(NO_BROWSER_FALLBACK);
    await expect(gen.appVersion({}, () => "dev")).resolves.toBe("dev");
  });
});

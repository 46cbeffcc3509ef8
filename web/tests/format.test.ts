// Display formats with the examples the app is specified by.
import { describe, expect, it } from "vitest";
import {
  formatAge,
  formatClockTime,
  formatDate,
  formatDateTime,
  formatDay,
  formatLatency,
  formatNumber,
  formatPercent,
  formatPnl,
  formatPrice,
  formatSignedPercent,
  formatSignedUsdt,
  formatUsdt,
  priceDigits,
  roundTo,
  toneOf,
} from "../src/lib/format";
import { columnCount, widthLevel } from "../src/lib/columns";
import { statusTone } from "../src/lib/status";

const EN = "en-US";

describe("prices", () => {
  it.each<[number, number, string]>([
    [1234.5, 0, "1,235"],
    [1000, 0, "1,000"],
    [999.99, 2, "999.99"],
    [1, 2, "1.00"],
    [0.5, 4, "0.5000"],
    [0.0123, 5, "0.01230"],
    [0.000012, 8, "0.00001200"],
    [0, 2, "0.00"],
    [-0.0000002, 10, "-0.0000002000"],
    [-0, 2, "0.00"],
    [1e-20, 16, "0.0000000000000000"],
  ])("%s has %s decimals and shows %s", (v, digits, text) => {
    expect(priceDigits(v)).toBe(digits);
    expect(formatPrice(v, EN)).toBe(text);
  });

  it.each([NaN, Infinity, null, undefined])("%s shows a dash", (v) => {
    expect(formatPrice(v as number, EN)).toBe("—");
    expect(priceDigits(v as number)).toBe(2);
  });
});

describe("signs, rounding and tones", () => {
  it.each<[number, number, number]>([
    [1.005, 2, 1],
    [2.5, 0, 3],
    [-2.5, 0, -2],
    [-0.001, 2, 0],
  ])("round %s to %s digits → %s", (v, d, r) => {
    expect(Object.is(roundTo(v, d), r)).toBe(true);
  });

  it("1.005 as a signed USDT amount shows +1.00 USDT", () => {
    expect(formatSignedUsdt(1.005, 2, EN)).toBe("+1.00 USDT");
  });

  it.each<[number | null, string, string]>([
    [-0.004, "0.00%", "flat"],
    [12.345, "+12.35%", "up"],
    [-3, "−3.00%", "down"],
    [null, "—", "flat"],
  ])("signed percent of %s is %s, tone %s", (v, text, tone) => {
    expect(formatSignedPercent(v, 2, EN).replace("-", "−")).toBe(text);
    expect(toneOf(v)).toBe(tone);
  });

  it("−0.001 as signed USDT shows a zero without sign and is flat", () => {
    expect(formatSignedUsdt(-0.001, 2, EN)).toBe("0.00 USDT");
    expect(formatPnl(-0.001, 2, "usdt", EN)).toEqual({ text: "0.00 USDT", tone: "flat" });
  });

  it.each<["usdt" | "percent" | "none", string]>([
    ["usdt", "+5.10 USDT"],
    ["percent", "+5.10%"],
    ["none", "+5.10"],
  ])("a P&L in %s reads %s", (unit, text) => {
    expect(formatPnl(5.1, 2, unit, EN)).toEqual({ text, tone: "up" });
  });

  it("a negative value that prints as zero has no minus; unsigned formats keep real minus signs", () => {
    expect(formatNumber(-0.0001, { maximumFractionDigits: 2 }, EN)).toBe("0");
    expect(formatNumber(-0, {}, EN)).toBe("0");
    expect(formatPercent(-1.234, 2, EN)).toBe("-1.23%");
    expect(formatUsdt(12, 2, EN)).toBe("12.00 USDT");
    expect(formatUsdt(NaN, 2, EN)).toBe("—");
  });
});

describe("ages, latencies and clock times", () => {
  it.each<[number, string]>([
    [-5, "0 sec"],
    [59.9, "59 sec"],
    [60, "1 min"],
    [3599, "59 min"],
    [3600, "1 hr"],
    [86_399, "23 hr"],
    [86_400 * 3 + 5, "3 days"],
  ])("age %s s → %s", (s, text) => {
    expect(formatAge(s, EN)).toBe(text);
  });

  it.each<[number, string]>([
    [999.6, "1,000 ms"],
    [120, "120 ms"],
    [1000, "1 sec"],
    [1540, "1.5 sec"],
  ])("latency %s ms → %s", (ms, text) => {
    expect(formatLatency(ms, EN)).toBe(text);
  });

  it("clock times: hours today, a date on other days, the year in other years", () => {
    const now = new Date(2026, 11, 31, 15, 0).getTime();
    expect(formatClockTime(new Date(2026, 11, 31, 9, 5).getTime(), now, EN)).toBe("09:05 AM");
    expect(formatClockTime(new Date(2026, 11, 30, 9, 5).getTime(), now, EN)).toBe("Dec 30, 09:05 AM");
    expect(formatClockTime(new Date(2025, 0, 2, 9, 5).getTime(), now, EN)).toBe("Jan 2, 2025, 09:05 AM");
    expect(formatClockTime(NaN, now, EN)).toBe("—");
  });
});

// One form of a date per language, whatever the page shows it on: the
// day, the short month and the year, never "02.01.2027" beside "2.1.2027".
describe("dates", () => {
  const JAN_2 = Date.UTC(2027, 0, 2, 12, 0);
  it.each<[string, string, string, string, string]>([
    ["en-US", "Jan 2, 2027", "Jan 2", "Sep 27, 2026", "Jan 2, 2027, 12:00 PM"],
    ["de-DE", "2. Jan. 2027", "2. Jan.", "27. Sept. 2026", "2. Jan. 2027, 12:00"],
    ["tr-TR", "2 Oca 2027", "2 Oca", "27 Eyl 2026", "2 Oca 2027 12:00"],
  ])("%s writes %j", (locale, date, day, iso, time) => {
    expect(formatDate(JAN_2, locale, { utc: true })).toBe(date);
    expect(formatDate(JAN_2, locale, { utc: true, year: false })).toBe(day);
    expect(formatDay("2026-09-27", locale)).toBe(iso);
    expect(formatDateTime(JAN_2, locale, { utc: true })).toBe(time);
  });

  it("writes a missing time as a dash and leaves a text that is no day as it is", () => {
    expect(formatDate(NaN)).toBe("—");
    expect(formatDateTime(undefined)).toBe("—");
    expect(formatDay("2026-11")).toBe("2026-11");
  });
});

describe("column counts and table levels", () => {
  it.each<[number, number, number, number, number]>([
    [7, 300, 90, 4, 3],
    [5, 700, 160, 8, 3],
    [0, 500, 100, 8, 1],
    [6, 0, 100, 8, 4],
    [3, 2000, 100, 8, 3],
    [4, 50, 100, 8, 1],
  ])("%s items in %s px of %s px with gap %s → %s columns", (n, w, m, g, cols) => {
    expect(columnCount(n, w, m, g)).toBe(cols);
  });

  it.each<[number | null, number]>([
    [null, 3],
    [900, 3],
    [899, 2],
    [640, 2],
    [600, 1],
  ])("a table %s px wide is level %s", (w, level) => {
    expect(widthLevel(w)).toBe(level);
  });

  it("status tones", () => {
    expect([statusTone("running"), statusTone("armed"), statusTone("budget"), statusTone("dead"), statusTone("locked")]).toEqual([
      "positive",
      "waiting",
      "warning",
      "negative",
      "none",
    ]);
  });
});

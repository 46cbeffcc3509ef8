// The shared number field: what it passes on, what it reports, and how it
// reads and rewrites the text in the user's language.
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { changeLanguage, i18n } from "../src/i18n";
import { NumberField } from "../src/ui/form/NumberField";
import { inEnglish, typeInto } from "./harness/page";

inEnglish();

let root: Root;
let host: HTMLDivElement;
let passed: number[];
let validity: boolean[];
let setOutside: (v: number) => void;
let setShown: (v: boolean) => void;

function Harness() {
  const [value, setValue] = useState(100);
  const [shown, show] = useState(true);
  setOutside = setValue;
  setShown = show;
  return shown ? (
    <NumberField
      label="Budget"
      value={value}
      max={1_000_000}
      onChange={(v) => {
        passed.push(v);
        setValue(v);
      }}
      onValidity={(v) => validity.push(v)}
      emptyText="Enter a budget"
      error={value < 10 ? "Minimum 10" : undefined}
    />
  ) : null;
}

beforeEach(async () => {
  passed = [];
  validity = [];
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={i18n}>
        <Harness />
      </I18nextProvider>,
    );
  });
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  await changeLanguage("en");
});

const input = () => host.querySelector("input")!;
const note = () => host.querySelector(".oe-field__error")?.textContent ?? null;
const reading = () => host.querySelector(".oe-field__read")?.textContent ?? null;

const type = (value: string) => typeInto(input(), value);
// What a screen reader says after the label: the elements aria-describedby names.
const description = () =>
  (input().getAttribute("aria-describedby") ?? "")
    .split(/\s+/)
    .filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent ?? "")
    .join(" ");

describe("number field", () => {
  it("passes valid values on at once and marks the rest, with the empty and invalid texts", async () => {
    expect(validity).toEqual([true]);
    await type("1,250.5");
    expect(passed).toEqual([1250.5]);
    await type("");
    expect(note()).toBe("Enter a budget");
    expect(input().getAttribute("aria-invalid")).toBe("true");
    // A text that is no number, and a number the field does not take, each with its own reason.
    await type("12,34,5");
    expect(note()).toBe("Not a number as English writes it: for example 1,234.5.");
    await type("2000000");
    expect(note()).toBe("At most 1,000,000.");
    await type("-3");
    expect(note()).toBe("Enter 0 or more.");
    await type("5");
    expect(note()).toBe("Minimum 10");
    expect(passed).toEqual([1250.5, 5]);
    expect(validity).toEqual([true, true, false, false, false, false, true]);
    expect(input().value).toBe("5");
  });

  it("rewrites the text for a value set from outside, and reports itself valid when it goes away", async () => {
    await type("abc");
    await act(async () => setOutside(42.5));
    expect(input().value).toBe("42.5");
    expect(note()).toBeNull();
    await type("x");
    await act(async () => setShown(false));
    expect(validity.at(-1)).toBe(true);
  });

  it("reads and writes German numbers in a German page", async () => {
    await act(async () => {
      await changeLanguage("de");
    });
    expect(input().value).toBe("100");
    await type("1.234,5");
    expect(passed).toEqual([1234.5]);
    await act(async () => setOutside(0.25));
    expect(input().value).toBe("0,25");
    await type("1,5");
    expect(passed).toEqual([1234.5, 1.5]);
    expect(reading()).toBeNull();
  });

  // What the field read is said under it when the text alone leaves doubt.
  it.each([
    ["de", "2.125", 2125, "Gelesen als 2125, eine ganze Zahl. Für eine Dezimalzahl 2,125 eingeben."],
    ["tr", "1.500", 1500, "1500 olarak okundu, tam sayı. Ondalık sayı için 1,500 yazın."],
    ["de", "1.5", 1.5, "Gelesen als 1,5"],
    ["en", "1,500", 1500, "Read as 1500, a whole number. For a decimal, type 1.500."],
    ["en", "2,5", 2.5, "Read as 2.5"],
    ["en", "2.5", 2.5, null],
  ])("in %s, %j is read as %s and says %j", async (lang, typed, value, said) => {
    await act(async () => {
      await changeLanguage(lang);
    });
    await type(typed);
    expect(passed.at(-1)).toBe(value);
    expect(reading()).toBe(said);
  });

  // The note is part of the field's description, beside the form's own error when there is one.
  it.each([
    ["de", "2.125", ["Gelesen als 2125, eine ganze Zahl. Für eine Dezimalzahl 2,125 eingeben."]],
    ["en", "2,5", ["Read as 2.5", "Minimum 10"]],
  ])("in %s, the description of %j says how it was read", async (lang, typed, said) => {
    await act(async () => {
      await changeLanguage(lang);
    });
    await type(typed);
    for (const s of said) expect(description()).toContain(s);
  });
});

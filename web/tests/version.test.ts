import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { PAGE_VERSION } from "../src/build.gen";
import { fromWeb } from "./paths";

const read = (path: string) => readFileSync(fromWeb(path), "utf8");
const cmakeVersion = /^\s*project\(\s*vorlo_bot\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(read("../CMakeLists.txt"))?.[1];

describe("the one version", () => {
  it("the page's build takes the version of the root CMakeLists.txt", () => {
    expect(cmakeVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(PAGE_VERSION).toBe(cmakeVersion);
  });

  it.each(["package.json", "package-lock.json", "../tests/e2e/package.json", "../tests/e2e/package-lock.json"])(
    "%s carries the same version",
    (path) => {
      const doc = JSON.parse(read(path)) as { version?: string; packages?: Record<string, { version?: string }> };
      expect(doc.version).toBe(cmakeVersion);
      if (doc.packages) expect(doc.packages[""]?.version).toBe(cmakeVersion);
    },
  );
});

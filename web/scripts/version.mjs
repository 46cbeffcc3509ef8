// Writes src/build.gen.ts with the application version, read from the one
// place it is written: the project() line of the root CMakeLists.txt.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const cmake = readFileSync(fileURLToPath(new URL("../../CMakeLists.txt", import.meta.url)), "utf8");
const m = /^\s*project\(\s*vorlo_bot\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake);
if (!m) {
  console.error("CMakeLists.txt: no project(vorlo_bot VERSION x.y.z ...) line");
  process.exit(1);
}
const out = fileURLToPath(new URL("../src/build.gen.ts", import.meta.url));
writeFileSync(
  out,
  `// Generated from the root CMakeLists.txt by scripts/version.mjs; do not edit.\nexport const PAGE_VERSION = ${JSON.stringify(m[1])};\n`,
);

// node gen_cpp.mjs TABLE.json OUT.cpp: writes the back end's copy of the
// command table as C++ rows.
import { writeFileSync } from "node:fs";
import { readTable } from "./read_table.mjs";

const [, , tablePath, outPath] = process.argv;
if (!tablePath || !outPath) {
  console.error("usage: node gen_cpp.mjs TABLE.json OUT.cpp");
  process.exit(2);
}
const rows = readTable(tablePath);
const str = (s) => JSON.stringify(s); // every text in the table is plain ASCII
for (const r of rows) {
  for (const t of [r.name, r.result, ...r.args.flatMap((a) => [a.key, a.type])]) {
    if (!/^[\x20-\x7e]*$/.test(t) || t.includes("\\")) throw new Error(`${r.name}: text ${str(t)} is not plain ASCII`);
  }
}

const lines = [];
lines.push("// Generated from src/lib/command_table.json; do not edit.");
lines.push('#include "lib/command_table.h"');
lines.push("");
lines.push("namespace vorlo {");
lines.push("");
lines.push("const cmd::Table& command_table() {");
lines.push("    using cmd::Mode;");
lines.push("    static const cmd::Table table(std::vector<cmd::CommandSpec>{");
for (const r of rows) {
  const args = r.args.map((a) => `{${str(a.key)}, ${str(a.type)}, ${a.optional}}`).join(", ");
  const mode = r.mode === "sync" ? "Mode::Sync" : "Mode::Async";
  lines.push(`        cmd::CommandSpec::row(${str(r.name)}, ${mode}, {${args}}, ${str(r.result)}, ${r.by}),`);
}
lines.push("    });");
lines.push("    return table;");
lines.push("}");
lines.push("");
lines.push("}  // namespace vorlo");
writeFileSync(outPath, lines.join("\n") + "\n");

// node gen_cpp.mjs TABLE.json RECORDS.json OUT.cpp: writes the back end's
// copy of the command table as C++ rows, and the records description as the
// text the contract test reads.
import { readFileSync, writeFileSync } from "node:fs";
import { readRecords } from "./read_records.mjs";
import { readTable } from "./read_table.mjs";

const [, , tablePath, recordsPath, outPath] = process.argv;
if (!tablePath || !recordsPath || !outPath) {
  console.error("usage: node gen_cpp.mjs TABLE.json RECORDS.json OUT.cpp");
  process.exit(2);
}
const rows = readTable(tablePath);
readRecords(recordsPath, rows);
const recordsText = readFileSync(recordsPath, "utf8");
const DELIM = ")records\"";
if (recordsText.includes(DELIM) || !/^[\x09\x0a\x20-\x7e]*$/.test(recordsText))
  throw new Error(`${recordsPath}: not plain ASCII text for a raw string`);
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
lines.push("std::string_view command_records_text() {");
lines.push(`    return R"records(${recordsText})records";`);
lines.push("}");
lines.push("");
lines.push("}  // namespace vorlo");
writeFileSync(outPath, lines.join("\n") + "\n");

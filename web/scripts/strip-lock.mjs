// Drops the "resolved" download URLs from package-lock.json so the lockfile
// names no registry host; `npm ci` resolves each package by name, version and
// integrity against whatever registry the machine is configured for.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const lockPath = fileURLToPath(new URL("../package-lock.json", import.meta.url));
const lock = JSON.parse(readFileSync(lockPath, "utf8"));
let dropped = 0;
for (const entry of Object.values(lock.packages ?? {})) {
  if (entry && typeof entry === "object" && "resolved" in entry) {
    delete entry.resolved;
    dropped += 1;
  }
}
writeFileSync(lockPath, JSON.stringify(lock, null, 2) + "\n");
console.log(`package-lock.json: ${dropped} resolved URL(s) removed`);

// Paths from the web package's folder (jsdom's URL is not the one node's fs takes).
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const fromWeb = (...parts: string[]) => resolve(WEB_DIR, ...parts);

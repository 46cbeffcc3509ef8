// The documents' small Markdown dialect: headings with optional ids, shot
// images, tables, notes, lists and paragraphs. Nothing else is read.

export type Block =
  | { type: "h1" | "h2" | "h3"; text: string; slug: string }
  | { type: "img"; alt: string; name: string }
  | { type: "table"; head: string[]; rows: string[][] }
  | { type: "note"; text: string }
  | { type: "ul" | "ol"; items: string[] }
  | { type: "p"; text: string };

const FOLD: Record<string, string> = { ç: "c", ğ: "g", ı: "i", ö: "o", ş: "s", ü: "u", â: "a", î: "i", û: "u" };

/** An anchor id: Turkish-aware lower case, letters folded to a–z, runs of anything else become "-". */
export function slugify(text: string): string {
  return text
    .toLocaleLowerCase("tr")
    .replace(/[çğıöşüâîû]/g, (c) => FOLD[c])
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const HEADING = /^(#{1,3})\s+(.+?)(?:\s*\{#([a-z0-9-]+)\})?$/;
const IMAGE = /^!\[([^\]]*)\]\(shot:([a-z0-9-]+)\)$/;
const SEPARATOR = /^\|?\s*:?-{2,}/;
const BULLET = /^[-*]\s+/;
const NUMBER = /^\d+\.\s+/;
const STARTS_BLOCK = /^(#{1,3}\s|\||>|!\[)/;

const cells = (line: string) =>
  line
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((c) => c.trim());

const isListItem = (line: string) => BULLET.test(line) || NUMBER.test(line);

export function parseDocument(text: string): Block[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n").map((l) => l.trim());
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (!line) {
      i += 1;
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      const type = (["h1", "h2", "h3"] as const)[h[1].length - 1];
      blocks.push({ type, text: h[2], slug: h[3] ?? slugify(h[2]) });
      i += 1;
      continue;
    }
    const img = IMAGE.exec(line);
    if (img) {
      blocks.push({ type: "img", alt: img[1], name: img[2] });
      i += 1;
      continue;
    }
    if (line.startsWith("|")) {
      const head = cells(line);
      i += 1;
      if (i < lines.length && SEPARATOR.test(lines[i])) i += 1;
      const rows: string[][] = [];
      while (i < lines.length && lines[i].startsWith("|")) rows.push(cells(lines[i++]));
      blocks.push({ type: "table", head, rows });
      continue;
    }
    if (line.startsWith(">")) {
      const parts: string[] = [];
      while (i < lines.length && lines[i].startsWith(">")) parts.push(lines[i++].replace(/^> ?/, ""));
      blocks.push({ type: "note", text: parts.join(" ") });
      continue;
    }
    const marker = BULLET.test(line) ? BULLET : NUMBER.test(line) ? NUMBER : null;
    if (marker) {
      const items: string[] = [];
      while (i < lines.length && marker.test(lines[i])) items.push(lines[i++].replace(marker, ""));
      blocks.push({ type: marker === BULLET ? "ul" : "ol", items });
      continue;
    }
    // The first line is taken whatever it looks like, so a malformed image or
    // heading still moves the parse on.
    const parts: string[] = [lines[i++]];
    while (i < lines.length && lines[i] && !STARTS_BLOCK.test(lines[i]) && !isListItem(lines[i])) parts.push(lines[i++]);
    blocks.push({ type: "p", text: parts.join(" ") });
  }
  return blocks;
}

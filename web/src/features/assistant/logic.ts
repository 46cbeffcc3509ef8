// The assistant page's pure parts: error texts, model filtering, the meta line
// of an answer, and which draft paths the page may open.
import { errorText, splitCode } from "../../bridge/errors";
import { countOfDetail, hasKey, t as translate } from "../../i18n";
import { formatNumber } from "../../lib/format";
import { parseHash } from "../../router/routes";
import type { ChatEntry, ModelInfo, ToolUse, Usage as ChatUsage } from "../../bridge/records.gen";

type T = (k: string, o?: Record<string, unknown>) => string;

export type { AssistantStatus, BotDraft, ChatEntry, ModelInfo, PromptVersion, ToolUse } from "../../bridge/records.gen";
export type { ChatUsage };

/** An assistant failure in words: its code's text with the detail, or the raw string. */
export function assistantErrorText(raw: string, t: T = translate): string {
  const { code, detail } = splitCode(raw);
  const key = `assistant.errors.${code}`;
  return /^[A-Za-z0-9_-]+$/.test(code) && hasKey(key) ? t(key, { detail, count: countOfDetail(detail) }) : raw;
}

/** A thrown value in words, with the action's default code when it carries none. */
export function failureText(err: unknown, fallbackCode: string, t: T = translate): string {
  return assistantErrorText(errorText(err, fallbackCode), t);
}

export const MODEL_LIMIT = 200;

/** The models the select offers: the search's matches (at most 200), the chosen one always among them, first when the filter would hide it. */
export function modelOptions(models: ModelInfo[], search: string, chosen: string | null): ModelInfo[] {
  const q = search.trim().toLowerCase();
  const hits = models.filter((m) => !q || m.id.toLowerCase().includes(q) || m.name.toLowerCase().includes(q)).slice(0, MODEL_LIMIT);
  if (!chosen || hits.some((m) => m.id === chosen)) return hits;
  const own = models.find((m) => m.id === chosen) ?? { id: chosen, name: chosen, contextLength: null, promptPerMtok: null, completionPerMtok: null };
  return [own, ...hits];
}

/** "Read: …" and "Refused: …" of an answer's tool uses. */
export function toolLists(tools: ToolUse[] | undefined): { read: string[]; refused: string[] } {
  const read: string[] = [];
  const refused: string[] = [];
  for (const u of tools ?? []) {
    if (u.outcome === "ok" || u.outcome === "draft") {
      if (!read.includes(u.name)) read.push(u.name);
    } else refused.push(`${u.name || "?"} (${u.outcome})`);
  }
  return { read, refused };
}

export function costText(usage: ChatUsage | null | undefined, t: T = translate): string {
  const c = usage?.costUsd;
  if (!usage || typeof c !== "number" || !Number.isFinite(c)) return t("assistant.meta.costUnknown");
  const cost = formatNumber(c, { minimumFractionDigits: 2, maximumFractionDigits: Math.abs(c) < 0.01 ? 5 : 4 });
  return t("assistant.meta.cost", { cost });
}

/** The meta line under an answer. */
export function metaLine(e: ChatEntry, t: T = translate): string {
  const parts = [e.model || "—"];
  if (e.usage) parts.push(t("assistant.meta.tokens", { count: e.usage.promptTokens, output: e.usage.completionTokens }));
  parts.push(costText(e.usage, t));
  const { read, refused } = toolLists(e.tools);
  if (read.length) parts.push(t("assistant.meta.read", { list: read.join(", ") }));
  if (refused.length) parts.push(t("assistant.meta.refused", { list: refused.join(", ") }));
  if (e.truncated) parts.push(t("assistant.meta.truncated"));
  return parts.join(" · ");
}

// A draft only ever opens the new-bot forms; any other path the model wrote is refused.
const DRAFT_ROUTES = new Set(["dcaNew", "gridNew", "botNew"]);

/** The in-app path a draft may open, or null when it names anything but a new-bot form. */
export function draftTarget(path: unknown): string | null {
  if (typeof path !== "string") return null;
  const p = path.startsWith("#") ? path.slice(1) : path;
  if (!p.startsWith("/") || p.startsWith("//") || /[\s\\]/.test(p)) return null;
  return DRAFT_ROUTES.has(parseHash(`#${p}`).id) ? p : null;
}

export const isMac = () => typeof navigator !== "undefined" && /Macintosh|Mac OS X/.test(navigator.userAgent ?? "");

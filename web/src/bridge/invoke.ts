// The body of every generated command wrapper.
import { shellCommand, shellCommandOr, type CommandArgs } from "./bridge";

export type { Rec } from "./records";

/**
 * Sends exactly the row's keys, in the row's order; a key left undefined is
 * not sent (the feature module decides between null and absent). With a
 * stand-in, a call outside the desktop shell resolves to it instead of
 * rejecting.
 */
export function runCommand<T>(
  name: string,
  keys: readonly string[],
  args: object,
  outside?: () => T,
): Promise<T> {
  const given = args as Record<string, unknown>;
  const sent: CommandArgs = {};
  for (const key of keys) {
    if (given[key] !== undefined) sent[key] = given[key];
  }
  const body = keys.length === 0 ? undefined : sent;
  return outside ? shellCommandOr<T>(name, body, outside) : shellCommand<T>(name, body);
}

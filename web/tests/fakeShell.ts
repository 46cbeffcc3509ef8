// An in-page stand-in for the desktop shell's marker object.
import type { ShellMarker } from "../src/shell/marker";

export interface FakeShell {
  calls: { name: string; args: object }[];
  listeners: Map<string, Set<(payload: unknown) => void>>;
  /** Answer per command: a value, or a function of the arguments; a thrown value becomes a rejection. */
  answers: Record<string, unknown>;
  emit(event: string, payload?: unknown): void;
  remove(): void;
}

export function installFakeShell(answers: Record<string, unknown> = {}): FakeShell {
  const fake: FakeShell = {
    calls: [],
    listeners: new Map(),
    answers,
    emit(event, payload) {
      for (const handler of [...(fake.listeners.get(event) ?? [])]) handler(payload);
    },
    remove() {
      delete window.__VORLO_SHELL__;
    },
  };
  const marker: ShellMarker = {
    async invoke(name, args) {
      fake.calls.push({ name, args });
      const answer = fake.answers[name];
      return typeof answer === "function" ? (answer as (a: object) => unknown)(args) : answer;
    },
    async listen(event, handler) {
      const set = fake.listeners.get(event) ?? new Set();
      set.add(handler);
      fake.listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__VORLO_SHELL__ = marker;
  return fake;
}

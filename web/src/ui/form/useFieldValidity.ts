// The fields of a form whose text is not an acceptable value: each field
// reports through its own stable callback; the form blocks saving while any
// is marked.
import { useCallback, useRef, useState } from "react";

export function useFieldValidity(): { invalid: ReadonlySet<string>; fieldValidity: (field: string) => (valid: boolean) => void; clear: () => void } {
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(new Set());
  const cache = useRef(new Map<string, (valid: boolean) => void>());
  const fieldValidity = useCallback((field: string) => {
    let fn = cache.current.get(field);
    if (!fn) {
      fn = (valid: boolean) =>
        setInvalid((s) => {
          if (valid === !s.has(field)) return s;
          const next = new Set(s);
          if (valid) next.delete(field);
          else next.add(field);
          return next;
        });
      cache.current.set(field, fn);
    }
    return fn;
  }, []);
  const clear = useCallback(() => setInvalid(new Set()), []);
  return { invalid, fieldValidity, clear };
}

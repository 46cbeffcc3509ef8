import { useCallback, useEffect, useRef, useSyncExternalStore, type AnchorHTMLAttributes, type MouseEvent } from "react";
import { addGuard, navState, navigate, subscribeNav, type Guard, type NavState } from "./router";

export function useRoute(): NavState {
  return useSyncExternalStore(subscribeNav, navState, navState);
}

/** A query parameter and its setter; the setter replaces the history entry. */
export function useQueryParam(name: string): [string | null, (value: string | null) => void] {
  const { route } = useRoute();
  const value = route.query.get(name);
  const set = useCallback(
    (next: string | null) => {
      const current = navState().route;
      const q = new URLSearchParams(current.query);
      if (next === null || next === "") q.delete(name);
      else q.set(name, next);
      const s = q.toString();
      navigate(s ? `${current.path}?${s}` : current.path, true);
    },
    [name],
  );
  return [value, set];
}

/** While `active`, `guard` is asked before every navigation. */
export function useNavigationGuard(active: boolean, guard: Guard): void {
  const latest = useRef(guard);
  useEffect(() => {
    latest.current = guard;
  });
  useEffect(() => {
    if (!active) return;
    return addGuard((retry) => latest.current(retry));
  }, [active]);
}

export interface LinkProps extends AnchorHTMLAttributes<HTMLAnchorElement> {
  to: string;
  replace?: boolean;
}

export function Link({ to, replace, onClick, ...rest }: LinkProps) {
  const path = to.startsWith("/") ? to : `/${to}`;
  const click = (e: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(e);
    if (e.defaultPrevented) return;
    e.preventDefault();
    navigate(path, replace);
  };
  return <a href={`#${path}`} onClick={click} {...rest} />;
}

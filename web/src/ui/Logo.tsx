export function Logo({ size = 32 }: { size?: number }) {
  return (
    <svg className="oe-logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <circle className="oe-logo__ring" cx="16" cy="16" r="12" fill="none" strokeWidth="3" />
      <circle className="oe-logo__dot" cx="16" cy="16" r="4" />
    </svg>
  );
}

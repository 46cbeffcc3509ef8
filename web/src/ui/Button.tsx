import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Icon, type IconName } from "./icons";
import { Tooltip, type Align, type Placement } from "./Tooltip";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "xs" | "sm" | "md";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Why the button is disabled: shown as its tooltip, and the button stays focusable to show it. */
  disabledReason?: ReactNode;
  tooltipPlacement?: Placement;
  tooltipAlign?: Align;
}

export function Button({
  variant = "primary",
  size = "md",
  type = "button",
  disabledReason,
  tooltipPlacement,
  tooltipAlign,
  className,
  ...rest
}: ButtonProps) {
  const cls = `oe-btn oe-btn--${variant} oe-btn--${size}${className ? ` ${className}` : ""}`;
  const button = <button type={type} className={cls} {...rest} />;
  if (rest.disabled && disabledReason)
    return (
      <Tooltip content={disabledReason} placement={tooltipPlacement} align={tooltipAlign} focusable>
        {button}
      </Tooltip>
    );
  return button;
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  label: string;
  icon: IconName;
  size?: "xs" | "sm" | "md";
  pressed?: boolean;
  active?: boolean;
  tooltipPlacement?: Placement;
  tooltipAlign?: Align;
  children?: ReactNode;
}

const ICON_SIZE = { xs: 14, sm: 16, md: 18 } as const;

/** An icon button: its label is its accessible name and its tooltip (below by default). */
export function IconButton({
  label,
  icon,
  size = "sm",
  pressed,
  active,
  tooltipPlacement = "bottom",
  tooltipAlign,
  className,
  type = "button",
  children,
  ...rest
}: IconButtonProps) {
  return (
    <Tooltip content={label} placement={tooltipPlacement} align={tooltipAlign}>
      <button
        type={type}
        className={`oe-iconbtn oe-iconbtn--${size}${className ? ` ${className}` : ""}`}
        aria-label={label}
        aria-pressed={pressed}
        data-active={active ? "true" : undefined}
        {...rest}
      >
        <Icon name={icon} size={ICON_SIZE[size]} />
        {children}
      </button>
    </Tooltip>
  );
}

import type { CSSProperties, ReactNode } from 'react';
import { cn } from './cn';

export type BadgeVariant = 'default' | 'success' | 'warning' | 'danger' | 'info';

export interface BadgeProps {
  variant?: BadgeVariant;
  children?: ReactNode;
  leadingIcon?: ReactNode;
  ariaLabel?: string;
  /** Announce changes politely (e.g. a count that updates). */
  liveStatus?: boolean;
  className?: string;
  style?: CSSProperties;
}

const BASE_STYLE: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: '0.25rem',
  padding: '0.125rem 0.5rem',
  fontSize: '0.75rem',
  fontWeight: 500,
  lineHeight: 1.4,
  borderRadius: 'var(--radius-md)',
  borderWidth: '1px',
  borderStyle: 'solid',
  whiteSpace: 'nowrap',
};

export const BADGE_VARIANT_STYLES: Record<BadgeVariant, CSSProperties> = {
  default: { color: 'var(--text-muted)', background: 'var(--surface-2)', borderColor: 'var(--border)' },
  success: { color: 'var(--success)', background: 'rgb(34 197 94 / 0.12)', borderColor: 'rgb(34 197 94 / 0.30)' },
  warning: { color: 'var(--warning)', background: 'rgb(217 119 6 / 0.14)', borderColor: 'rgb(217 119 6 / 0.32)' },
  danger: { color: 'var(--danger)', background: 'rgb(220 38 38 / 0.12)', borderColor: 'rgb(220 38 38 / 0.30)' },
  info: { color: 'var(--info)', background: 'rgb(2 132 199 / 0.12)', borderColor: 'rgb(2 132 199 / 0.30)' },
};

export function Badge({
  variant = 'default',
  children,
  leadingIcon,
  ariaLabel,
  liveStatus = false,
  className,
  style,
}: BadgeProps) {
  return (
    <span
      className={cn('velmora-badge', `velmora-badge-${variant}`, className)}
      data-variant={variant}
      aria-label={ariaLabel}
      role={liveStatus ? 'status' : undefined}
      aria-live={liveStatus ? 'polite' : undefined}
      style={{ ...BASE_STYLE, ...BADGE_VARIANT_STYLES[variant], ...style }}
    >
      {leadingIcon}
      {children}
    </span>
  );
}

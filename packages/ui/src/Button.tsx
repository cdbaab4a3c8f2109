import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { cn } from './cn';
import { resolveDensity, useDensity, type Density } from './density';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'destructive';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  density?: Density;
  /** Busy: announced to assistive technology and not pressable. */
  isLoading?: boolean;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-brand-600 text-white shadow-sm hover:bg-brand-700 active:bg-brand-800',
  secondary: 'border border-neutral-200 bg-white text-neutral-900 hover:bg-neutral-50',
  ghost: 'bg-transparent text-neutral-700 hover:bg-neutral-100',
  destructive: 'bg-danger text-white hover:opacity-90',
};

const SIZES: Record<Density, Record<ButtonSize, string>> = {
  comfort: { sm: 'h-9 px-3 text-sm', md: 'h-10 px-4 text-base', lg: 'h-11 px-5 text-lg' },
  pro: { sm: 'h-8 px-2.5 text-xs', md: 'h-9 px-3 text-sm', lg: 'h-10 px-4 text-base' },
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', size = 'md', density, isLoading = false, type = 'button', disabled, className, ...rest },
  ref,
) {
  const context = useDensity();
  return (
    <button
      ref={ref}
      // "button" unless asked: a button inside a form must not submit it by accident.
      type={type}
      disabled={disabled || isLoading}
      aria-busy={isLoading || undefined}
      data-variant={variant}
      className={cn(
        'inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md font-medium transition-colors',
        'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500',
        'disabled:pointer-events-none disabled:opacity-50',
        VARIANTS[variant],
        SIZES[resolveDensity(density, context.density)][size],
        className,
      )}
      {...rest}
    />
  );
});

import { forwardRef, useId, type OptionHTMLAttributes, type ReactNode, type SelectHTMLAttributes } from 'react';
import { cn } from './cn';
import { resolveDensity, useDensity, type Density } from './density';
import { CONTROL_CLASSES, describedBy, FieldFrame, hasText, type FieldTextProps } from './fieldParts';

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'size'>, FieldTextProps {
  /** A first, disabled entry with the value "", shown while nothing else is chosen. */
  placeholder?: ReactNode;
  density?: Density;
  frameClassName?: string;
}

const SIZES: Record<Density, string> = {
  comfort: 'h-10 px-3.5 text-base',
  pro: 'h-9 px-2.5 text-sm',
};

/**
 * The web view's own drop-down list: keyboard handling, option groups and accessibility
 * come from the platform.
 */
export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select(
  { label, hint, error, required, placeholder, density, id: givenId, className, frameClassName, children, ...rest },
  ref,
) {
  const generated = useId();
  const id = givenId ?? `select-${generated}`;
  const context = useDensity();
  const control = (
    <select
      ref={ref}
      id={id}
      required={required}
      aria-required={required || undefined}
      aria-invalid={hasText(error) || undefined}
      aria-describedby={describedBy(id, { hint, error })}
      className={cn(CONTROL_CLASSES, SIZES[resolveDensity(density, context.density)], hasText(error) && 'border-danger', className)}
      {...rest}
    >
      {hasText(placeholder) ? (
        <option value="" disabled>
          {placeholder}
        </option>
      ) : null}
      {children}
    </select>
  );
  if (!hasText(label) && !hasText(hint) && !hasText(error)) return control;
  return (
    <FieldFrame id={id} label={label} hint={hint} error={error} required={required} className={frameClassName}>
      {control}
    </FieldFrame>
  );
});

export function SelectItem(props: OptionHTMLAttributes<HTMLOptionElement> & { value: string }) {
  return <option {...props} />;
}

/** A labelled group of entries. */
export function SelectGroup({ label, children }: { label: string; children?: ReactNode }) {
  return <optgroup label={label}>{children}</optgroup>;
}

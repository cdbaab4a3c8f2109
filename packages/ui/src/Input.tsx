import { forwardRef, useId, type InputHTMLAttributes } from 'react';
import { cn } from './cn';
import { resolveDensity, useDensity, type Density } from './density';
import { CONTROL_CLASSES, describedBy, FieldFrame, hasText, type FieldTextProps } from './fieldParts';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'>, FieldTextProps {
  density?: Density;
  /** Classes of the frame around label, control and texts (the caller's `className` styles the control). */
  frameClassName?: string;
}

const SIZES: Record<Density, string> = {
  comfort: 'h-10 px-3.5 py-2.5 text-base',
  pro: 'h-8 px-2.5 py-1.5 text-sm',
};

/** A text box; with a label, hint or error it brings them along, wired to the control. */
export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { label, hint, error, required, density, id: givenId, type = 'text', className, frameClassName, ...rest },
  ref,
) {
  const generated = useId();
  const id = givenId ?? `input-${generated}`;
  const context = useDensity();
  const control = (
    <input
      ref={ref}
      id={id}
      type={type}
      required={required}
      aria-required={required || undefined}
      aria-invalid={hasText(error) || undefined}
      aria-describedby={describedBy(id, { hint, error })}
      className={cn(CONTROL_CLASSES, SIZES[resolveDensity(density, context.density)], hasText(error) && 'border-danger', className)}
      {...rest}
    />
  );
  if (!hasText(label) && !hasText(hint) && !hasText(error)) return control;
  return (
    <FieldFrame id={id} label={label} hint={hint} error={error} required={required} className={frameClassName}>
      {control}
    </FieldFrame>
  );
});

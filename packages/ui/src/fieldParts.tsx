import { useId, type ReactElement, type ReactNode } from 'react';
import { cn } from './cn';
import { resolveDensity, useDensity, type Density } from './density';

export interface FieldTextProps {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
}

export function hasText(node: ReactNode): boolean {
  return node !== undefined && node !== null && node !== false && node !== '';
}

/** Ids of the texts that describe a control: the error while there is one, else the hint. */
export function describedBy(id: string, { hint, error }: FieldTextProps): string | undefined {
  if (hasText(error)) return `${id}-error`;
  if (hasText(hint)) return `${id}-hint`;
  return undefined;
}

/** Label above, hint or error below; the control itself is the child. */
export function FieldFrame({
  id,
  label,
  hint,
  error,
  required,
  className,
  children,
}: FieldTextProps & { id: string; className?: string; children: ReactNode }) {
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      {hasText(label) ? (
        <label htmlFor={id} className="text-sm font-medium text-neutral-700">
          {label}
          {required ? <span aria-hidden="true"> *</span> : null}
        </label>
      ) : null}
      {children}
      {hasText(error) ? (
        <p id={`${id}-error`} role="alert" className="text-xs text-danger">
          {error}
        </p>
      ) : hasText(hint) ? (
        <p id={`${id}-hint`} className="text-xs text-neutral-500">
          {hint}
        </p>
      ) : null}
    </div>
  );
}

export const CONTROL_CLASSES =
  'w-full rounded-md border border-neutral-300 bg-white text-neutral-900 placeholder:text-neutral-500 ' +
  'focus:border-brand-500 focus:outline-none focus-visible:outline-2 focus-visible:outline-offset-2 ' +
  'focus-visible:outline-brand-500 disabled:cursor-not-allowed disabled:opacity-60';

/** The properties every form control of the kit takes besides its element's own. */
export interface FieldControlProps extends FieldTextProps {
  id?: string;
  density?: Density;
  className?: string;
  /** Classes of the frame around label, control and texts (`className` styles the control). */
  frameClassName?: string;
}

/**
 * What a form control shares with the others: its id, the attributes that tie it to its
 * texts, its classes, and the frame that brings label, hint and error along when there are any.
 * `rest` is what is left of the properties for the element itself.
 */
export function useFieldControl<P extends FieldControlProps>(idPrefix: string, props: P, sizes: Record<Density, string>) {
  const { id: givenId, label, hint, error, required, density, className, frameClassName, ...rest } = props;
  const generated = useId();
  const id = givenId ?? `${idPrefix}-${generated}`;
  const context = useDensity();
  const invalid = hasText(error);
  const controlProps = {
    id,
    required,
    'aria-required': required || undefined,
    'aria-invalid': invalid || undefined,
    'aria-describedby': describedBy(id, { hint, error }),
    className: cn(CONTROL_CLASSES, sizes[resolveDensity(density, context.density)], invalid && 'border-danger', className),
  };
  const frame = (control: ReactElement): ReactElement =>
    !hasText(label) && !hasText(hint) && !invalid ? (
      control
    ) : (
      <FieldFrame id={id} label={label} hint={hint} error={error} required={required} className={frameClassName}>
        {control}
      </FieldFrame>
    );
  return { controlProps, frame, rest };
}

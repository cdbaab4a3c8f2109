import { forwardRef, type InputHTMLAttributes } from 'react';
import type { Density } from './density';
import { useFieldControl, type FieldTextProps } from './fieldParts';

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
  { label, hint, error, required, density, id, type = 'text', className, frameClassName, ...rest },
  ref,
) {
  const { controlProps, frame } = useFieldControl({
    idPrefix: 'input',
    id,
    label,
    hint,
    error,
    required,
    density,
    sizes: SIZES,
    className,
    frameClassName,
  });
  return frame(<input ref={ref} type={type} {...controlProps} {...rest} />);
});

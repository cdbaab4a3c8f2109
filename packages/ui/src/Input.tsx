import { forwardRef, type InputHTMLAttributes } from 'react';
import type { Density } from './density';
import { useFieldControl, type FieldControlProps } from './fieldParts';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'>, FieldControlProps {}

const SIZES: Record<Density, string> = {
  comfort: 'h-10 px-3.5 py-2.5 text-base',
  pro: 'h-8 px-2.5 py-1.5 text-sm',
};

/** A text box; with a label, hint or error it brings them along, wired to the control. */
export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ type = 'text', ...props }, ref) {
  const { controlProps, frame, rest } = useFieldControl('input', props, SIZES);
  return frame(<input ref={ref} type={type} {...controlProps} {...rest} />);
});

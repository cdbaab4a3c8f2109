import { forwardRef, type OptionHTMLAttributes, type ReactNode, type SelectHTMLAttributes } from 'react';
import type { Density } from './density';
import { hasText, useFieldControl, type FieldControlProps } from './fieldParts';

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'size'>, FieldControlProps {
  /** A first, disabled entry with the value "", shown while nothing else is chosen. */
  placeholder?: ReactNode;
}

const SIZES: Record<Density, string> = {
  comfort: 'h-10 px-3.5 text-base',
  pro: 'h-9 px-2.5 text-sm',
};

/**
 * The web view's own drop-down list: keyboard handling, option groups and accessibility
 * come from the platform.
 */
export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select({ placeholder, children, ...props }, ref) {
  const { controlProps, frame, rest } = useFieldControl('select', props, SIZES);
  return frame(
    <select ref={ref} {...controlProps} {...rest}>
      {hasText(placeholder) ? (
        <option value="" disabled>
          {placeholder}
        </option>
      ) : null}
      {children}
    </select>,
  );
});

export function SelectItem(props: OptionHTMLAttributes<HTMLOptionElement> & { value: string }) {
  return <option {...props} />;
}

/** A labelled group of entries. */
export function SelectGroup({ label, children }: { label: string; children?: ReactNode }) {
  return <optgroup label={label}>{children}</optgroup>;
}

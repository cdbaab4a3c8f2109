import { useId, type ReactEventHandler } from 'react';
import { inputClass } from './KeyCard';

export interface PasswordFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  autoComplete: string;
  /** Shows the content in plain text; the toggle button appears when a setter is given. */
  shown?: boolean;
  onToggleShown?: () => void;
  required?: boolean;
  disabled?: boolean;
  invalid?: boolean;
  name?: string;
  onInvalid?: ReactEventHandler<HTMLInputElement>;
}

/** A password input with the optional show/hide button inside the field. */
export function PasswordField(props: PasswordFieldProps) {
  const id = useId();
  const { shown = false, onToggleShown } = props;
  return (
    <div className="mt-4">
      <label htmlFor={id} className="block text-sm font-medium text-neutral-700">
        {props.label}
      </label>
      <div className="relative">
        <input
          id={id}
          name={props.name}
          type={shown ? 'text' : 'password'}
          autoComplete={props.autoComplete}
          required={props.required}
          disabled={props.disabled}
          aria-invalid={props.invalid || undefined}
          onInvalid={props.onInvalid}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
          className={inputClass + (onToggleShown ? ' pr-16' : '')}
        />
        {onToggleShown && (
          <button
            type="button"
            tabIndex={-1}
            aria-label={shown ? 'Parolayı gizle' : 'Parolayı göster'}
            onClick={onToggleShown}
            className="absolute inset-y-0 right-2 my-auto h-7 rounded px-2 text-xs text-neutral-600 hover:bg-neutral-100"
          >
            {shown ? 'Gizle' : 'Göster'}
          </button>
        )}
      </div>
    </div>
  );
}

import { Button, Input } from '@velmora/ui';

export interface FolderFieldProps {
  id: string;
  label: string;
  /** The chosen folder, or null while none is chosen. */
  value: string | null;
  placeholder: string;
  pickLabel: string;
  onPick: () => void;
  disabled?: boolean;
  pickTestId?: string;
}

/** A folder chosen through the picker: the path is shown read-only, next to the button that opens it. */
export function FolderField({ id, label, value, placeholder, pickLabel, onPick, disabled, pickTestId }: FolderFieldProps) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-sm font-medium text-neutral-700">
        {label}
      </label>
      <div className="flex gap-2">
        <Input id={id} readOnly value={value ?? ''} placeholder={placeholder} className="min-w-0 flex-1 bg-neutral-50" />
        <Button variant="secondary" data-testid={pickTestId} disabled={disabled} onClick={onPick}>
          {pickLabel}
        </Button>
      </div>
    </div>
  );
}

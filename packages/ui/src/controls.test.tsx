import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { DensityContext } from './density';
import { Input } from './Input';
import { SegmentedControl } from './SegmentedControl';
import { Select, SelectGroup, SelectItem } from './Select';
import { Stepper, stepState } from './Stepper';

describe('Button', () => {
  it('does not submit a surrounding form unless asked, and is not pressable while busy', () => {
    const onSubmit = vi.fn((e: { preventDefault: () => void }) => e.preventDefault());
    const onClick = vi.fn();
    const { rerender } = render(
      <form onSubmit={onSubmit}>
        <Button onClick={onClick}>Devam</Button>
      </form>,
    );
    fireEvent.click(screen.getByRole('button'));
    expect(onClick).toHaveBeenCalledOnce();
    expect(onSubmit).not.toHaveBeenCalled();

    rerender(
      <form onSubmit={onSubmit}>
        <Button onClick={onClick} isLoading>
          …
        </Button>
      </form>,
    );
    const busy = screen.getByRole('button');
    expect(busy).toBeDisabled();
    expect(busy).toHaveAttribute('aria-busy', 'true');
  });

  it('lets the caller override its classes and follows the density context', () => {
    render(
      <DensityContext.Provider value={{ density: 'pro', setDensity: () => {} }}>
        <Button className="px-8">A</Button>
        <Button density="comfort">B</Button>
      </DensityContext.Provider>,
    );
    const [a, b] = screen.getAllByRole('button');
    expect(a!.className).toContain('px-8');
    expect(a!.className).not.toContain('px-3');
    expect(a!.className).toContain('h-9');
    expect(b!.className).toContain('h-10');
  });
});

describe('Input', () => {
  it('labels the control and describes it by the hint, or by the error while there is one', () => {
    const { rerender } = render(<Input label="Görev adı" hint="En fazla 200 karakter" required />);
    const box = screen.getByLabelText(/Görev adı/);
    expect(box).toHaveAttribute('aria-required', 'true');
    expect(box).toHaveAccessibleDescription('En fazla 200 karakter');
    expect(box).not.toHaveAttribute('aria-invalid');

    rerender(<Input label="Görev adı" hint="En fazla 200 karakter" error="Görev adı zorunlu" required />);
    expect(box).toHaveAttribute('aria-invalid', 'true');
    expect(box).toHaveAccessibleDescription('Görev adı zorunlu');
    expect(screen.getByRole('alert')).toHaveTextContent('Görev adı zorunlu');
    expect(screen.queryByText('En fazla 200 karakter')).toBeNull();
  });

  it('renders only the control without texts, keeping a given id', () => {
    const { container } = render(<Input id="cron" aria-label="Cron" defaultValue="0 0 22 * * *" />);
    expect(container.firstElementChild!.tagName).toBe('INPUT');
    expect(container.firstElementChild!.id).toBe('cron');
  });
});

describe('Select', () => {
  it('shows a disabled first entry and entries in labelled groups', () => {
    const onChange = vi.fn();
    render(
      <Select aria-label="Kayıtlı görünüm" placeholder="Kayıtlı görünüm" value="" onChange={(e) => onChange(e.target.value)}>
        <SelectGroup label="Önerilen">
          <SelectItem value="Tümü">Tümü</SelectItem>
          <SelectItem value="Kritik">Kritik</SelectItem>
        </SelectGroup>
        <SelectItem value="__new__">+ Yeni görünüm</SelectItem>
      </Select>,
    );
    const select = screen.getByRole('combobox', { name: 'Kayıtlı görünüm' }) as HTMLSelectElement;
    expect(select.options[0]!.disabled).toBe(true);
    expect(select.selectedOptions[0]!.textContent).toBe('Kayıtlı görünüm');
    const group = select.querySelector('optgroup')!;
    expect(group.label).toBe('Önerilen');
    expect([...group.querySelectorAll('option')].map((o) => o.value)).toEqual(['Tümü', 'Kritik']);
    fireEvent.change(select, { target: { value: 'Kritik' } });
    expect(onChange).toHaveBeenCalledWith('Kritik');
  });
});

describe('SegmentedControl', () => {
  it('presses exactly the chosen option and reports a new choice', () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        ariaLabel="Mod"
        options={[
          { value: 'simple', label: 'Basit' },
          { value: 'advanced', label: 'Gelişmiş' },
        ]}
        value="simple"
        onChange={onChange}
      />,
    );
    expect(screen.getByRole('button', { name: 'Basit' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'Gelişmiş' })).toHaveAttribute('aria-pressed', 'false');
    fireEvent.click(screen.getByRole('button', { name: 'Gelişmiş' }));
    expect(onChange).toHaveBeenCalledWith('advanced');
  });
});

describe('Stepper', () => {
  it('ticks the finished steps, numbers the current and later ones, and marks the current', () => {
    render(<Stepper steps={['Tür', 'Kaynak', 'Zamanlama', 'Özet & Onay']} current={3} />);
    const items = screen.getAllByRole('listitem');
    expect(items.map((li) => li.getAttribute('data-state'))).toEqual(['done', 'done', 'current', 'upcoming']);
    expect(items.map((li) => li.firstElementChild!.textContent)).toEqual(['✓', '✓', '3', '4']);
    expect(items[2]).toHaveAttribute('aria-current', 'step');
    expect(items[2]!.children[1]!.className).toContain('font-bold');
    // a line follows every step but the last, green after finished ones
    expect(items.map((li) => li.children[2]?.className.includes('bg-emerald-500') ?? null)).toEqual([true, true, false, null]);
    expect([1, 2, 3].map((s) => stepState(s, 1))).toEqual(['current', 'upcoming', 'upcoming']);
  });
});

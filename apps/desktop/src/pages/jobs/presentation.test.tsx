import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { backupJobTypeSchema } from '@velmora/shared';
import { CATALOGUES, translate, type DesktopLocale } from '../../i18n';
import {
  describeSchedule,
  formatBytes,
  KpiCard,
  lastRunBadge,
  statusBadge,
  sumBytes,
  TYPE_ICON,
  TypeChip,
  typeIconFor,
  typeLabel,
} from './presentation';

const tFor = (locale: DesktopLocale) => (key: string) => translate(CATALOGUES[locale], key);

describe('formatBytes', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['0', '0 B'],
    ['1023', '1023 B'],
    ['1024', '1.0 KB'],
    ['1536', '1.5 KB'],
    ['1048575', '1024.0 KB'],
    ['1048576', '1.0 MB'],
    ['45000000', '42.9 MB'],
    ['1073741824', '1.00 GB'],
    ['1250000000', '1.16 GB'],
    ['1099511627776', '1024.00 GB'],
    ['1234567890123456789012345', '1149780945967377.00 GB'],
    // not whole numbers: shown as they came
    ['12.5', '12.5'],
    ['-1', '-1'],
    [' 12', ' 12'],
    ['1e3', '1e3'],
    ['yok', 'yok'],
  ])('%j → %j', (value, shown) => {
    expect(formatBytes(value)).toBe(shown);
  });

  it('sums whole-number texts only', () => {
    expect(sumBytes(['1024', null, '2048', 'x', '1.5', 512, undefined, '0'])).toBe('3072');
    expect(sumBytes([])).toBe('0');
    expect(formatBytes(sumBytes(['99999999999999999999', '1']))).toBe('93132257461.55 GB');
  });
});

describe('describeSchedule', () => {
  it.each([
    ['0 0 22 * * *', 'Her gün 22:00'],
    ['0 0 21 * * *', 'Her gün 21:00'],
    ['0 30 21 * * *', 'Her gün 21:30'],
    ['0 0 23 * * *', 'Her gün 23:00'],
    ['0 0 20 * * *', 'Her gün 20:00'],
    ['0 0 19 * * *', 'Her gün 19:00'],
    ['0 0 2 * * *', 'Her gün 02:00'],
    ['0 0 8 * * 1', 'Her pazartesi 08:00'],
    ['0 0 */6 * * *', 'Her 6 saatte'],
    ['0 0 22 * * 1-5', 'Hafta içi 22:00'],
    // the wizard's quick picks have no label
    ['0 0 * * * *', '0 0 * * * *'],
    ['0 0 */4 * * *', '0 0 */4 * * *'],
    ['0 0 22 * * 1', '0 0 22 * * 1'],
    // matched by exact text: spacing is not normalised
    ['0  0 22 * * *', '0  0 22 * * *'],
    [' 0 0 22 * * *', ' 0 0 22 * * *'],
    // names of built-in object members are patterns like any other
    ['toString', 'toString'],
    ['constructor', 'constructor'],
  ])('cron %j → %j', (cron, label) => {
    expect(describeSchedule({ cron, timezone: 'Europe/Istanbul' })).toBe(label);
  });

  it.each([
    ['null', null],
    ['missing', undefined],
    ['a text', '0 0 22 * * *'],
    ['a list', ['0 0 22 * * *']],
    ['no cron', { timezone: 'Europe/Istanbul' }],
    ['an empty cron', { cron: '' }],
    ['a cron that is not text', { cron: 22 }],
  ])('a schedule that is %s shows "—"', (_, schedule) => {
    expect(describeSchedule(schedule)).toBe('—');
  });
});

describe('type chips', () => {
  it('cover every job type; an unknown type gets the folder chip', () => {
    for (const type of backupJobTypeSchema.options) expect(TYPE_ICON[type], type).toBeDefined();
    expect(typeIconFor('tape')).toBe(TYPE_ICON.folder);
    expect(typeIconFor(undefined)).toBe(TYPE_ICON.folder);
    expect(typeIconFor('hasOwnProperty')).toBe(TYPE_ICON.folder);
    expect(typeIconFor('logo')).toEqual({ symbol: 'L', bg: 'bg-pink-100', fg: 'text-pink-800' });
  });

  it('draw the symbol in the type colours and capitalise the type value', () => {
    render(<TypeChip type="imap" />);
    const chip = document.querySelector('[data-type-chip="imap"]')!;
    expect(chip.textContent).toBe('✉');
    expect(chip.className).toContain('bg-emerald-100');
    expect(chip.className).toContain('text-emerald-800');
    expect(['folder', 'disk_image', 'imap', ''].map(typeLabel)).toEqual(['Folder', 'Disk_image', 'Imap', '']);
  });
});

describe('job-status pill', () => {
  it.each([
    ['active', 'en', '● Active', 'bg-emerald-100 text-emerald-800'],
    ['paused', 'en', '● Paused', 'bg-neutral-200 text-neutral-700'],
    ['error', 'en', '● Error', 'bg-red-100 text-red-800'],
    ['draft', 'en', '● Draft', 'bg-amber-100 text-amber-800'],
    ['active', 'tr', '● Aktif', 'bg-emerald-100 text-emerald-800'],
    ['paused', 'tr', '● Duraklatıldı', 'bg-neutral-200 text-neutral-700'],
    ['archived', 'tr', '● archived', 'bg-neutral-100 text-neutral-600'],
    ['constructor', 'en', '● constructor', 'bg-neutral-100 text-neutral-600'],
  ] as const)('%s in %s reads %j', (status, locale, text, colours) => {
    const { container } = render(statusBadge(status, tFor(locale)));
    const pill = container.firstElementChild!;
    expect(pill.textContent).toBe(text);
    for (const cls of colours.split(' ')) expect(pill.className).toContain(cls);
    expect(pill.className).toContain('rounded-full');
  });
});

describe('last-run label', () => {
  it.each([
    ['success', 'en', 'Success', 'text-emerald-700'],
    ['warning', 'en', 'Warning', 'text-amber-700'],
    ['failed', 'en', 'Failed', 'text-red-700'],
    ['failed', 'tr', 'Başarısız', 'text-red-700'],
    // not the catalogue's run labels: anything else is shown as sent
    ['running', 'tr', 'running', 'text-neutral-600'],
    ['queued', 'en', 'queued', 'text-neutral-600'],
  ] as const)('%s in %s reads %j', (status, locale, text, colour) => {
    const { container } = render(lastRunBadge(status, tFor(locale)));
    expect(container.textContent).toBe(text);
    expect(container.firstElementChild!.className).toContain(colour);
  });

  it.each([null, undefined, ''])('is absent for %j', (status) => {
    expect(lastRunBadge(status, tFor('en'))).toBeNull();
  });
});

describe('KpiCard', () => {
  it('shows label, value and hint, and no hint line without one', () => {
    const { rerender, container } = render(<KpiCard label="Aktif Görev" value="3" hint="Yedek A" />);
    expect(screen.getByText('Aktif Görev')).toBeInTheDocument();
    expect(screen.getByText('3').className).toContain('font-bold');
    expect(screen.getByText('Yedek A')).toBeInTheDocument();
    rerender(<KpiCard label="Aktif Görev" value="3" />);
    expect(container.firstElementChild!.children).toHaveLength(2);
  });
});

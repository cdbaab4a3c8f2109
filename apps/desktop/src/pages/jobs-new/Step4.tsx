import type { ReactNode } from 'react';
import type { FormState } from './form';

function Box({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="rounded-lg border border-neutral-200 bg-white p-4">
      <h3 className="mb-2 text-sm font-semibold text-neutral-900">{title}</h3>
      {children}
    </div>
  );
}

function Rows({ rows }: { rows: readonly [string, string][] }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
      {rows.map(([label, value]) => (
        <div key={label} className="contents">
          <dt className="text-neutral-500">{label}</dt>
          <dd className="break-all text-neutral-900">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Step4({ form }: { form: FormState }) {
  const backupWindow = form.windowFrom !== '' && form.windowTo !== '' ? `${form.windowFrom} — ${form.windowTo}` : 'Yok';
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h2 className="text-xl font-semibold text-neutral-900">Görev özeti</h2>
        <p className="mt-1 text-sm text-neutral-500">Aşağıdakileri inceleyin ve "Görevi Oluştur" ile bitirin.</p>
      </div>
      <div className="grid grid-cols-2 gap-3" data-testid="summary">
        <Box title="Görev">
          <Rows
            rows={[
              ['Ad', form.name !== '' ? form.name : '—'],
              ['Tür', form.type ?? '—'],
              ['Kaynak', `${form.sources.length} adet`],
              ['Açıklama', '—'],
            ]}
          />
        </Box>
        <Box title="Zamanlama">
          <Rows
            rows={[
              ['Cron', form.cron],
              ['Saat dilimi', form.timezone],
              ['Pencere', backupWindow],
            ]}
          />
        </Box>
        <Box title="Saklama">
          <Rows
            rows={[
              ['Son N snap', String(form.retentionKeepLatest)],
              ['Günlük', `${form.retentionKeepDaily} gün`],
            ]}
          />
        </Box>
        <Box title="✓ Şifreleme">
          <p className="text-sm text-neutral-700">
            Veriler bilgisayarınızda <strong>AES-256-GCM</strong> ile şifrelenir, sunucu plaintext görmez. Anahtar master
            parolanızdan <strong>Argon2id</strong> ile türetilir.
          </p>
        </Box>
      </div>
    </div>
  );
}

import type { ReactNode } from 'react';
import { NarrowPage } from '../../components/layout/NarrowPage';
import { useT } from '../../i18n';
import { useSnapshotUsage } from '../../lib/api/snapshots';
import { useAuthStore } from '../../store/auth';
import { formatBytes, sumBytes } from '../jobs/presentation';
import { SUPPORT_CONTACTS, type SupportContacts, type SupportLink } from './supportContacts';

const NS = 'desktop.settings';

function Card({ title, testId, children }: { title: string; testId: string; children?: ReactNode }) {
  return (
    <section className="rounded-lg border border-neutral-200 bg-white p-5" data-testid={testId}>
      <h2 className="text-base font-semibold text-neutral-900">{title}</h2>
      <div className="mt-3 flex flex-col gap-2 text-sm">{children}</div>
    </section>
  );
}

function Row({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-baseline justify-between gap-2">
      <span className="text-neutral-600">{label}</span>
      <span className="text-right text-neutral-900">{children}</span>
    </div>
  );
}

function UsageCard() {
  const t = useT();
  const usage = useSnapshotUsage();
  const records = usage.data?.data ?? [];
  const total = sumBytes(records.map((s) => s.size_compressed));
  let figure: ReactNode;
  if (usage.isLoading) {
    figure = <p className="text-neutral-500">…</p>;
  } else if (total === '0') {
    figure = <p className="text-neutral-600">{t(`${NS}.usageEmpty`)}</p>;
  } else {
    figure = (
      <p data-testid="settings-usage-total">
        <span className="text-2xl font-semibold tabular-nums text-neutral-900">{formatBytes(total)}</span>{' '}
        <span className="text-neutral-500">{`(${records.length} snapshot)`}</span>
      </p>
    );
  }
  return (
    <Card title={t(`${NS}.usageTitle`)} testId="settings-usage">
      {figure}
      <p className="text-xs text-neutral-500">{t(`${NS}.usageNote`)}</p>
    </Card>
  );
}

function ContactLink({ link, newWindow }: { link: SupportLink | null; newWindow?: boolean }) {
  if (link === null) return <>—</>;
  return (
    <a
      href={link.href}
      className="text-brand-700 underline-offset-2 hover:underline"
      {...(newWindow ? { target: '_blank', rel: 'noreferrer' } : {})}
    >
      {link.text}
    </a>
  );
}

export function SupportCard({ contacts }: { contacts: SupportContacts }) {
  const t = useT();
  const user = useAuthStore((s) => s.user);
  const account = useAuthStore((s) => s.account);
  return (
    <Card title={t(`${NS}.supportTitle`)} testId="settings-support">
      <Row label={t(`${NS}.supportEmail`)}>
        <ContactLink link={contacts.email} />
      </Row>
      <Row label={t(`${NS}.supportWhatsapp`)}>{t(`${NS}.supportWhatsappValue`)}</Row>
      <Row label={t(`${NS}.supportForm`)}>
        <ContactLink link={contacts.form} newWindow />
      </Row>
      {user?.email ? (
        <p className="mt-1 text-xs text-neutral-500" data-testid="settings-signed-in">
          {`${user.email} · ${account?.account_type || '—'}`}
        </p>
      ) : null}
    </Card>
  );
}

export function Settings() {
  const t = useT();
  return (
    <NarrowPage title={t(`${NS}.title`)} subtitle={t(`${NS}.subtitle`)}>
      <UsageCard />

      <Card title={t(`${NS}.securityTitle`)} testId="settings-security">
        <Row label={t(`${NS}.securityMasterKeyLabel`)}>—</Row>
        <Row label={t(`${NS}.securityRecoveryLabel`)}>
          <span className="text-emerald-700">{`✓ ${t(`${NS}.securityRecoveryOk`)}`}</span>
        </Row>
      </Card>

      <SupportCard contacts={SUPPORT_CONTACTS} />

      <Card title={t(`${NS}.byosTitle`)} testId="settings-byos">
        <p className="text-neutral-700">{t(`${NS}.byosBody`)}</p>
      </Card>
    </NarrowPage>
  );
}

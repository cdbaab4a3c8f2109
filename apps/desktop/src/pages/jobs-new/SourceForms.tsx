// The step-2 forms that add one source each. Their boxes live only while step 2 is shown.
import { useState } from 'react';
import { Button, Input, Select, SelectItem } from '@velmora/ui';
import type { DatabaseEngine, ErpPresetId, SourceInput } from '@velmora/shared';
import { DEFAULT_IMAP_HOST, WIZARD_ERP_PRESETS } from './settings';

export interface SourceFormProps {
  onAdd: (source: SourceInput) => void;
}

const filled = (text: string) => text.trim() !== '';

export function FolderSourceForm({ onAdd }: SourceFormProps) {
  const [path, setPath] = useState('');
  return (
    <div className="flex items-end gap-2">
      <Input
        aria-label="Klasör yolu"
        name="folderPath"
        placeholder="C:\Users\Ofis\Documents"
        value={path}
        onChange={(e) => setPath(e.target.value)}
        className="flex-1"
      />
      <Button
        variant="secondary"
        disabled={!filled(path)}
        onClick={() => {
          onAdd({ kind: 'folder', path: path.trim() });
          setPath('');
        }}
      >
        + Ekle
      </Button>
    </div>
  );
}

export function ErpSourceForm({ presetId, onAdd }: SourceFormProps & { presetId: ErpPresetId }) {
  const preset = WIZARD_ERP_PRESETS[presetId];
  const [installPath, setInstallPath] = useState(preset.defaultInstallPath);
  const [database, setDatabase] = useState('');
  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-2 gap-3">
        <Input label="Kurulum yolu" name="installPath" value={installPath} onChange={(e) => setInstallPath(e.target.value)} />
        <Input
          label="Veritabanı adı"
          name="database"
          placeholder="Örn: LOGO_PROD veya GO_FIRMA"
          value={database}
          onChange={(e) => setDatabase(e.target.value)}
        />
      </div>
      <div>
        {/* Both boxes keep their text, so the same source can be added again on purpose. */}
        <Button
          variant="secondary"
          disabled={!filled(installPath) || !filled(database)}
          onClick={() => onAdd({ kind: presetId, installPath: installPath.trim(), database: database.trim() })}
        >
          + Bu kaynağı ekle
        </Button>
      </div>
      <p className="rounded-md bg-neutral-50 p-3 text-xs text-neutral-600">
        {'ℹ '}
        <strong>{preset.productName}</strong>
        {': '}
        {preset.shortDescription}
        <br />
        {preset.database.notes}
      </p>
    </div>
  );
}

const ENGINES: readonly [DatabaseEngine, string][] = [
  ['postgres', 'PostgreSQL'],
  ['mysql', 'MySQL / MariaDB'],
  ['mssql', 'MSSQL'],
  ['sqlite', 'SQLite'],
];

export function DatabaseSourceForm({ onAdd }: SourceFormProps) {
  const [engine, setEngine] = useState<DatabaseEngine>('postgres');
  const [host, setHost] = useState('localhost');
  const [database, setDatabase] = useState('');
  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-3 gap-3">
        <Select label="Motor" name="engine" value={engine} onChange={(e) => setEngine(e.target.value as DatabaseEngine)}>
          {ENGINES.map(([value, label]) => (
            <SelectItem key={value} value={value}>
              {label}
            </SelectItem>
          ))}
        </Select>
        <Input label="Sunucu" name="host" value={host} onChange={(e) => setHost(e.target.value)} />
        <Input label="Veritabanı adı" name="database" value={database} onChange={(e) => setDatabase(e.target.value)} />
      </div>
      <div>
        <Button
          variant="secondary"
          disabled={!filled(database)}
          onClick={() => onAdd({ kind: engine, host: host.trim(), database: database.trim() })}
        >
          + Ekle
        </Button>
      </div>
    </div>
  );
}

export function ImapSourceForm({ onAdd }: SourceFormProps) {
  const [host, setHost] = useState(DEFAULT_IMAP_HOST);
  const [address, setAddress] = useState('');
  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-2 gap-3">
        <Input label="IMAP sunucu" name="imapHost" value={host} onChange={(e) => setHost(e.target.value)} />
        <Input label="E-posta adresi" name="imapUser" type="email" value={address} onChange={(e) => setAddress(e.target.value)} />
      </div>
      <div>
        {/* The address is checked by the creation rules when the job is submitted. */}
        <Button
          variant="secondary"
          disabled={!filled(host) || !filled(address)}
          onClick={() => onAdd({ kind: 'imap', host: host.trim(), username: address.trim(), port: 993, ssl: true })}
        >
          + Ekle
        </Button>
      </div>
    </div>
  );
}

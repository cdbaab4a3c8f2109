import { useState } from 'react';
import { Button, Input } from '@velmora/ui';
import { FolderField } from '../../components/folders/FolderField';
import { NarrowPage } from '../../components/layout/NarrowPage';
import { useT } from '../../i18n';
import { pickDirectory } from '../../lib/desktopShell';
import { isDesktopShell } from '../../lib/env';
import { useNavStore } from '../../store/nav';
import { errorText } from '../../lib/errorText';

const NS = 'desktop.backup';
/** Shown in a plain browser, where no folder picker exists. */
const PREVIEW_FOLDER = '/Users/Demo/Belgeler';

/** Optional tags of the backup; they stay on this page. */
export interface TagsForm {
  musavirId: string;
  mukellefId: string;
  documentYear: string;
}

const NO_TAGS: TagsForm = { musavirId: '', mukellefId: '', documentYear: '' };

export function BackupNew() {
  const t = useT();
  const navigate = useNavStore((s) => s.navigate);
  const [folder, setFolder] = useState<string | null>(null);
  const [tags, setTags] = useState<TagsForm>(NO_TAGS);
  const [error, setError] = useState<string | null>(null);
  // This version has no backup of its own to run from here, so Start only says so.
  const [started, setStarted] = useState(false);

  const setTag = (key: keyof TagsForm, value: string) => setTags((current) => ({ ...current, [key]: value }));

  const pickFolder = async () => {
    setError(null);
    if (!isDesktopShell()) {
      setError(t(`${NS}.errorBrowserOnly`));
      setFolder(PREVIEW_FOLDER);
      return;
    }
    try {
      const picked = await pickDirectory({ title: t(`${NS}.pickerTitle`) });
      if (picked) setFolder(picked);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const start = () => {
    setError(null);
    setStarted(true);
  };

  return (
    <NarrowPage title={t(`${NS}.title`)} subtitle={t(`${NS}.subtitle`)}>
      <FolderField
        id="backup-folder"
        label={t(`${NS}.folderLabel`)}
        value={folder}
        placeholder={t(`${NS}.folderPlaceholder`)}
        pickLabel={t(`${NS}.pickFolder`)}
        pickTestId="backup-pick-folder"
        onPick={() => void pickFolder()}
      />

      <div className="grid grid-cols-3 gap-4">
        <Input
          name="musavirId"
          label={t(`${NS}.musavirIdLabel`)}
          value={tags.musavirId}
          onChange={(event) => setTag('musavirId', event.target.value)}
        />
        <Input
          name="mukellefId"
          label={t(`${NS}.mukellefIdLabel`)}
          value={tags.mukellefId}
          onChange={(event) => setTag('mukellefId', event.target.value)}
        />
        <Input
          name="documentYear"
          type="number"
          min={1900}
          max={2200}
          label={t(`${NS}.documentYearLabel`)}
          value={tags.documentYear}
          onChange={(event) => setTag('documentYear', event.target.value)}
        />
      </div>

      {error !== null ? (
        <p className="text-sm text-danger" role="alert">
          {error}
        </p>
      ) : null}

      {started ? (
        <p
          className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900"
          role="status"
          data-testid="backup-not-performed"
        >
          {t(`${NS}.notPerformed`, { jobs: t('desktop.jobs.title') })}
        </p>
      ) : null}

      <div className="flex gap-2">
        <Button data-testid="backup-start" disabled={folder === null} onClick={start}>
          {t(`${NS}.start`)}
        </Button>
        <Button variant="ghost" onClick={() => navigate('dashboard')}>
          {t(`${NS}.cancel`)}
        </Button>
      </div>
    </NarrowPage>
  );
}

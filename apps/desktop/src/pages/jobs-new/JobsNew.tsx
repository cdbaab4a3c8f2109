import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { Button, SegmentedControl, Stepper } from '@velmora/ui';
import { ValidationError, type BackupJobType, type IndustryHint } from '@velmora/shared';
import { useT } from '../../i18n';
import { useCreateBackupJob } from '../../lib/api/backupJobs';
import { useNavigation } from '../../store/nav';
import { buildBody, canAdvance, chooseType, INITIAL, LAST_STEP, type FormState, type Mode, type SetField, type Step } from './form';
import { Step1 } from './Step1';
import { Step2 } from './Step2';
import { Step3 } from './Step3';
import { Step4 } from './Step4';
import { shownErrorText } from '../../lib/errorText';
import { ruleIssuesText } from './messages';

const STEP_KEYS = ['type', 'source', 'schedule', 'summary'] as const;

/** A key held down on the main button repeats; only a fresh press counts. */
function ignoreHeldKey(event: KeyboardEvent<HTMLButtonElement>) {
  if (event.repeat) event.preventDefault();
}

/**
 * The main button's label, or "…" over it while the job is being sent. The label keeps its room
 * (unseen), so the button keeps its width and the footer, laid out from the right, does not slide
 * "Cancel" under a pointer that is still pressing.
 */
function PendingLabel({ pending, children }: { pending: boolean; children: ReactNode }) {
  return (
    <span className="relative">
      <span aria-hidden={pending || undefined} className={pending ? 'invisible' : undefined}>
        {children}
      </span>
      {pending ? <span className="absolute inset-0 flex items-center justify-center">…</span> : null}
    </span>
  );
}

/** Creates one backup job in four steps: type, sources, schedule, summary. */
export function JobsNew() {
  const t = useT();
  const { navigate } = useNavigation();
  const [form, setForm] = useState<FormState>(INITIAL);
  const [step, setStep] = useState<Step>(1);
  const [mode, setMode] = useState<Mode>('simple');
  // An error belongs to the step it was raised on: leaving that step drops it.
  const [error, setError] = useState<{ step: Step; text: string } | null>(null);
  const create = useCreateBackupJob();
  // Set at the press itself: a press in the same moment, before the footer shows the request
  // as pending, must neither send a second job nor leave the step.
  const submitting = useRef(false);
  // Until the answer, the footer takes no presses: its buttons are off, and stay where they are.
  const [pending, setPending] = useState(false);
  // An answer that comes after the user left must not take them anywhere.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const set: SetField = (key, value) => setForm((f) => ({ ...f, [key]: value }));
  const pickType = (type: BackupJobType) => setForm((f) => chooseType(f, type));
  const pickHint = (hint: IndustryHint) => setForm((f) => chooseType(f, hint.pickType, hint.presetName));

  const goTo = (to: Step) => {
    setError((e) => (e?.step === step ? null : e));
    setStep(to);
  };

  const submit = async () => {
    if (submitting.current) return;
    const built = buildBody(form);
    if (!built.ok) {
      setError({ step: LAST_STEP, text: built.message });
      return;
    }
    submitting.current = true;
    setPending(true);
    try {
      await create.mutateAsync(built.body);
      if (shown.current) navigate('jobs');
    } catch (e) {
      setError({ step: LAST_STEP, text: e instanceof ValidationError ? ruleIssuesText(e.issues, t) : shownErrorText(e, t) });
    } finally {
      submitting.current = false;
      setPending(false);
    }
  };

  const next = (event: MouseEvent<HTMLButtonElement>) => {
    if (step === LAST_STEP) {
      // The second click of a double click is no decision to create the job: the rest of a
      // double click on "Next" that brought the summary up, or of one on this button whose
      // first press already had its (failed) answer.
      if (event.detail > 1) return;
      void submit();
      return;
    }
    if (canAdvance(step, form)) goTo((step + 1) as Step);
  };

  const back = () => {
    if (submitting.current) return;
    if (step === 1) navigate('jobs');
    else goTo((step - 1) as Step);
  };

  const cancel = () => {
    if (!submitting.current) navigate('jobs');
  };

  return (
    <section className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-6">
      <Stepper steps={STEP_KEYS.map((key) => t(`desktop.jobs.wizard.steps.${key}`))} current={step}>
        <SegmentedControl
          options={[
            { value: 'simple', label: t('desktop.jobs.wizard.modeSimple') },
            { value: 'advanced', label: t('desktop.jobs.wizard.modeAdvanced') },
          ]}
          value={mode}
          onChange={setMode}
        />
      </Stepper>

      <div className="rounded-xl border border-neutral-200 bg-white p-6">
        {step === 1 ? <Step1 form={form} onChooseType={pickType} onPickHint={pickHint} /> : null}
        {step === 2 ? <Step2 form={form} set={set} mode={mode} /> : null}
        {step === 3 ? <Step3 form={form} set={set} mode={mode} /> : null}
        {step === 4 ? <Step4 form={form} /> : null}
        {error !== null && error.step === step ? (
          <div role="alert" data-testid="wizard-error" className="mt-4 whitespace-pre-line rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700">
            {error.text}
          </div>
        ) : null}
      </div>

      {/* Nothing here to select: a press that the off buttons let through lands on the footer
          itself, and the rest of a double click would mark the label as selected text. */}
      <footer className="flex select-none items-center justify-between">
        <Button variant="ghost" disabled={pending} onClick={back}>
          {'← '}
          {t('desktop.jobs.wizard.back')}
        </Button>
        <div className="flex gap-2">
          <Button variant="secondary" disabled={pending} onClick={cancel}>
            {t('desktop.jobs.wizard.cancel')}
          </Button>
          <Button
            data-testid="wizard-next"
            // A refused pattern keeps the button off; its reason shows under the box.
            isLoading={pending}
            disabled={step === 3 && !canAdvance(step, form)}
            onClick={next}
            onKeyDown={ignoreHeldKey}
          >
            {step === LAST_STEP ? (
              <PendingLabel pending={pending}>{t('desktop.jobs.wizard.save')}</PendingLabel>
            ) : (
              `${t('desktop.jobs.wizard.next')} →`
            )}
          </Button>
        </div>
      </footer>
    </section>
  );
}

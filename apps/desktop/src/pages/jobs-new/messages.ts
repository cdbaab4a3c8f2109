// What the wizard says when the schedule pattern or the creation rules refuse the form, in the
// interface's language.
import { cronPatternProblem, describeIssues, type CronPatternProblem, type ValidationIssue } from '@velmora/shared';
import type { TranslateFn } from '../../i18n';

/** The longest pattern the service stores. */
export const CRON_MAX_LENGTH = 100;

export type ScheduleProblem = CronPatternProblem | { code: 'tooLong' };

/** Why the pattern cannot be sent as typed: refused by the host's scheduler, or too long to store. */
export function scheduleProblem(cron: string): ScheduleProblem | null {
  return cronPatternProblem(cron) ?? (cron.length > CRON_MAX_LENGTH ? { code: 'tooLong' } : null);
}

/** One line saying why; none for an empty box, which holds the step without a word. */
export function scheduleProblemText(problem: ScheduleProblem, t: TranslateFn): string | null {
  switch (problem.code) {
    case 'empty':
      return null;
    case 'tooLong':
      return t('desktop.jobs.wizard.cronProblem.tooLong');
    case 'fieldCount':
      return t('desktop.jobs.wizard.cronProblem.fieldCount', { count: problem.count });
    default:
      return t(`desktop.jobs.wizard.cronProblem.${problem.code}`, {
        field: t(`desktop.jobs.wizard.cronField.${problem.field}`),
        part: problem.part,
        low: problem.low,
        high: problem.high,
      });
  }
}

// The creation rules' limits that the wizard's own boxes can break, by key path.
const RULE_KEYS: readonly [(path: readonly (string | number)[]) => boolean, string][] = [
  [(p) => p.length === 1 && p[0] === 'sources', 'sources'],
  [(p) => p.length === 1 && p[0] === 'name', 'name'],
  [(p) => p.length === 2 && p[0] === 'schedule' && p[1] === 'cron', 'cron'],
  [(p) => p.length === 2 && p[0] === 'schedule' && p[1] === 'timezone', 'timezone'],
  [(p) => p.length === 3 && p[0] === 'schedule' && p[1] === 'window', 'windowTime'],
  [(p) => p.length === 2 && p[0] === 'bandwidth', 'bandwidth'],
  // Of the wizard's sources only a mail source has a user name: its e-mail address box.
  [(p) => p.length === 3 && p[0] === 'sources' && p[2] === 'username', 'email'],
];

/**
 * The rule check's refusal as lines for the error box: a limit of the wizard's as a plain
 * sentence (once, however many of its fields broke it), anything else as the check wrote it.
 */
export function ruleIssuesText(issues: readonly ValidationIssue[], t: TranslateFn): string {
  const lines = issues.map((issue) => {
    const rule = RULE_KEYS.find(([matches]) => matches(issue.path));
    return rule !== undefined ? t(`desktop.jobs.wizard.rules.${rule[1]}`) : describeIssues([issue]);
  });
  return [...new Set(lines)].join('\n');
}

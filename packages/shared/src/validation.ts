import { z } from './zod';

/** One reason a value failed its record: where (key path) and why. */
export interface ValidationIssue {
  path: (string | number)[];
  message: string;
}

/** Raised by the throwing form; carries the issue list. */
export class ValidationError extends Error {
  readonly issues: ValidationIssue[];

  constructor(issues: ValidationIssue[]) {
    super(describeIssues(issues));
    this.name = 'ValidationError';
    this.issues = issues;
  }
}

export type CheckResult<T> =
  | { success: true; data: T }
  | { success: false; issues: ValidationIssue[] };

/** "sources.0.path: Too small ..." — one line per issue, readable in an error box. */
export function describeIssues(issues: readonly ValidationIssue[]): string {
  return issues
    .map((issue) => (issue.path.length > 0 ? `${issue.path.join('.')}: ${issue.message}` : issue.message))
    .join('\n');
}

function toIssues(error: z.ZodError): ValidationIssue[] {
  return error.issues.map((issue) => ({
    path: issue.path.map((key) => (typeof key === 'symbol' ? String(key) : key)),
    message: issue.message,
  }));
}

/** Throwing form: the validated value (defaults filled, extra keys dropped) or a ValidationError. */
export function validateRecord<S extends z.ZodType>(schema: S, value: unknown): z.output<S> {
  const result = schema.safeParse(value);
  if (!result.success) throw new ValidationError(toIssues(result.error));
  return result.data;
}

/** Checking form: the validated value or the issue list, never a throw. */
export function checkRecord<S extends z.ZodType>(schema: S, value: unknown): CheckResult<z.output<S>> {
  const result = schema.safeParse(value);
  return result.success ? { success: true, data: result.data } : { success: false, issues: toIssues(result.error) };
}

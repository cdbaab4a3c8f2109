import { describe, expect, it } from 'vitest';
import { checkRecord, createBackupJobBodySchema, loginBodySchema, validateRecord, ValidationError } from '../src/index';

const job = { name: 'Belgeler', type: 'folder', sources: [{ kind: 'folder', path: 'C:\\' }], schedule: { cron: '0 0 22 * * *' } };

describe('throwing and checking forms', () => {
  it('the throwing form returns the validated value with defaults', () => {
    const body = validateRecord(createBackupJobBodySchema, { ...job, extra: 1 });
    expect(body).toMatchObject({ enabled: true, status: 'active', schedule: { timezone: 'Europe/Istanbul' } });
    expect(body).not.toHaveProperty('extra');
  });

  it('the throwing form raises a ValidationError carrying every issue with its path', () => {
    let caught: unknown;
    try {
      validateRecord(createBackupJobBodySchema, { ...job, name: '', sources: [] });
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(ValidationError);
    const issues = (caught as ValidationError).issues;
    expect(issues.map((issue) => issue.path)).toEqual([['name'], ['sources']]);
    expect((caught as ValidationError).message).toMatch(/^name: .+\nsources: .+$/);
  });

  it('the checking form returns the issue list instead of throwing', () => {
    const result = checkRecord(loginBodySchema, { email: 'a@example.com', password: 'x', totp_code: '123456', backup_code: 'abcd' });
    expect(result).toEqual({
      success: false,
      issues: [{ path: ['backup_code'], message: 'totp_code ve backup_code aynı anda gönderilemez' }],
    });
    expect(checkRecord(loginBodySchema, { email: 'a@example.com', password: 'x' })).toEqual({
      success: true,
      data: { email: 'a@example.com', password: 'x' },
    });
  });
});

import { z } from './zod';
import { emailSchema, passwordInputSchema, totpBackupCodeSchema, totpCodeSchema, ulidIdSchema } from './common';

export const loginBodySchema = z
  .object({
    email: emailSchema,
    password: passwordInputSchema,
    totp_code: totpCodeSchema.optional(),
    backup_code: totpBackupCodeSchema.optional(),
  })
  .superRefine((body, ctx) => {
    if (body.totp_code !== undefined && body.backup_code !== undefined) {
      ctx.addIssue({
        code: 'custom',
        path: ['backup_code'],
        message: 'totp_code ve backup_code aynı anda gönderilemez',
      });
    }
  });
export type LoginBody = z.infer<typeof loginBodySchema>;

export const userRoleSchema = z.enum(['owner', 'admin', 'member']);
export type UserRole = z.infer<typeof userRoleSchema>;

export const accountTypeSchema = z.enum(['individual', 'business', 'accountant', 'enterprise']);
export type AccountType = z.infer<typeof accountTypeSchema>;

export const densityModeSchema = z.enum(['comfort', 'pro']);
export type DensityMode = z.infer<typeof densityModeSchema>;

export const userOutSchema = z.object({
  id: ulidIdSchema,
  email: z.string(),
  name: z.string(),
  role: userRoleSchema,
  totp_enabled: z.boolean(),
});
export type UserOut = z.infer<typeof userOutSchema>;

export const accountOutSchema = z.object({
  id: ulidIdSchema,
  account_type: accountTypeSchema,
  display_name: z.string(),
  density_mode: densityModeSchema,
  locale: z.string(),
});
export type AccountOut = z.infer<typeof accountOutSchema>;

export const loginResponseSchema = z.object({
  access_token: z.string(),
  expires_in: z.number(),
  user: userOutSchema,
  account: accountOutSchema,
  is_admin: z.boolean(),
  refresh_token: z.string().optional(),
});
export type LoginResponse = z.infer<typeof loginResponseSchema>;

import { loginBodySchema } from '@velmora/shared';
import { ServiceError } from '../errors';
import { parseWith, type Route } from '../router';
import { passwordMatches } from '../state';

const invalidCredentials = () =>
  new ServiceError(401, 'AUTH_INVALID_CREDENTIALS', 'E-posta veya parola hatalı', 'Invalid e-mail or password');

export const authRoutes: Route[] = [
  {
    method: 'POST',
    pattern: '/v1/auth/login',
    auth: false,
    handle: ({ body, state }) => {
      const input = parseWith(loginBodySchema, body, 'body');
      const member = state.memberByEmail(input.email);
      if (!member || !passwordMatches(member, input.password)) throw invalidCredentials();
      if (member.totpCode !== null) {
        if (input.totp_code === undefined) {
          throw new ServiceError(
            401,
            'AUTH_2FA_REQUIRED',
            'İki faktörlü doğrulama kodu gerekli',
            'Two-factor code required',
          );
        }
        if (input.totp_code !== member.totpCode) {
          throw new ServiceError(401, 'AUTH_2FA_INVALID', 'Doğrulama kodu hatalı', 'Invalid two-factor code');
        }
      }
      const { token, expiresIn } = state.openSession(member);
      return {
        status: 200,
        body: {
          access_token: token,
          expires_in: expiresIn,
          user: member.user,
          account: member.account,
          is_admin: member.isAdmin,
        },
      };
    },
  },
];

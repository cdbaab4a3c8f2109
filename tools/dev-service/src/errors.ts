/** An error the service answers with its error envelope. */
export class ServiceError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly messageEn?: string,
    readonly details?: Record<string, unknown>,
  ) {
    super(message);
    this.name = 'ServiceError';
  }
}

export type ErrorEnvelope = {
  error: {
    code: string;
    message: string;
    message_en?: string;
    details?: Record<string, unknown>;
    request_id: string;
    timestamp: string;
  };
};

export function envelope(err: ServiceError, requestId: string, now: Date): ErrorEnvelope {
  return {
    error: {
      code: err.code,
      message: err.message,
      ...(err.messageEn !== undefined ? { message_en: err.messageEn } : {}),
      ...(err.details !== undefined ? { details: err.details } : {}),
      request_id: requestId,
      timestamp: now.toISOString(),
    },
  };
}

type Issue = { path: PropertyKey[]; message: string };

/** 400 for a body, query or path parameter that fails its record. */
export function validationError(where: 'body' | 'query' | 'params', issues: readonly Issue[]): ServiceError {
  return new ServiceError(400, 'VALIDATION_ERROR', 'İstek doğrulanamadı', 'Request validation failed', {
    location: where,
    issues: issues.map((i) => ({ path: i.path.map(String).join('.'), message: i.message })),
  });
}

export const unauthorized = (): ServiceError =>
  new ServiceError(401, 'AUTH_UNAUTHORIZED', 'Oturum geçersiz', 'Authentication required');

export const notFound = (code: string, what: string): ServiceError =>
  new ServiceError(404, code, `${what} bulunamadı`, `${what} not found`);

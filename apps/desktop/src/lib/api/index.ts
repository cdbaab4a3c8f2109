export { apiFetch, DesktopApiError, errorResponseSchema, type HttpMethod, type RequestOptions } from './client';
export { login } from './auth';
export {
  getAccountMasterKdf,
  getAccountMasterKdfParams,
  getMasterUnsealStatus,
  recordMasterUnsealAttempt,
  setAccountMasterKdf,
} from './masterKey';
export { buildJobQuery, buildQuery } from './query';
export * from './backupJobs';
export * from './snapshots';
export * from './restoreRequests';
export * from './notifications';

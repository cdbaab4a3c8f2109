// zod's jitless switch must be set before any schema module runs.
import './zod';

export * from './validation';
export * from './common';
export * from './auth';
export * from './masterKey';
export * from './recoveryKey';
export * from './snapshots';
export * from './backupJobs';
export * from './runs';
export * from './restoreRequests';
export * from './notifications';
export * from './presets';
export * from './cronPattern';
export * from './i18n/index';

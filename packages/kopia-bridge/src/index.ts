// Errors, schemas and command lines. The executor is imported from '@velmora/kopia-bridge/exec'
// so that the interface loads it only when Kopia is first needed.
export * from './types';
export {
  createRepository,
  connectRepository,
  disconnectRepository,
  repositoryStatus,
  parseKopiaJson,
  locationArgs,
  type RepositoryAccess,
  type RepositoryRef,
} from './repo';
export type { SidecarExecutorOptions, SidecarRunner, SidecarExecuteOutput } from './exec';

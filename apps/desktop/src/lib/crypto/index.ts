export * from './argon2';
export * from './kopia';
export * from './recovery';

export * from './bytes';
export * from './master-key.browser';
export * from './aead.browser';
export * from './recovery-key.browser';
export * from './kopia-key';
export * from './master-key-client.browser';

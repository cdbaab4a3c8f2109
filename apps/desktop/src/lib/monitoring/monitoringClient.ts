// The monitoring client's operations that this program uses. Imported only on demand, so the
// client's code is a document of its own that a build without a monitoring key never loads.
export { captureException, captureMessage, init } from '@sentry/browser';

/**
 * Time allowed to a test that renders and clicks through a screen. On a busy machine this takes
 * seconds, and Vitest's default of 5 s fails such tests for no fault of theirs.
 */
export const UI_TEST_TIMEOUT_MS = 30_000;

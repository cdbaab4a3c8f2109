// The time limits of the end-to-end tests, in one place: the config's, and those of every wait
// in the harness and the tests. Waits are for conditions and end only a little before the
// limit of the test that runs them, so a busy machine makes a test slower, never failed.

/** How long one test may take. */
export const E2E_TEST_LIMIT_MS = 120_000;

/** How long one hook may take: those of a file start the program and may sign in. */
export const E2E_HOOK_LIMIT_MS = 180_000;

/**
 * How long a wait for a condition keeps trying (the driver's waits, the harness's `waitFor`,
 * a page script's own deadline): short of a test's limit, so that one that gives up still says
 * what it waited for and what the window shows.
 */
export const E2E_WAIT_MS = E2E_TEST_LIMIT_MS - 10_000;

/** A page script's own deadline: before the driver's script time-out (a wait's limit), so the
 * script still reports what it found. */
export const E2E_PAGE_WAIT_MS = E2E_WAIT_MS - 5_000;

// The time limits of the unit tests, in one place: every project's config and the Testing
// Library set-up take them from here.

/** How long one test or hook may take: only a hung one reaches it, however busy the machine. */
export const UNIT_TEST_LIMIT_MS = 60_000;

/**
 * How long a wait for a condition (findBy*, waitFor, vi.waitFor) keeps trying: to just short
 * of the test's limit, so that one that gives up still says what it waited for.
 */
export const UNIT_WAIT_MS = UNIT_TEST_LIMIT_MS - 5_000;

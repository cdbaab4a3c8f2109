import { beforeEach, describe, expect, it } from 'vitest';
import { useNavStore, type NavOptions, type Route } from './nav';

describe('navigate', () => {
  beforeEach(() => useNavStore.setState({ route: 'job-detail', selectedJobId: 'previous' }));

  it('starts on setup without a job', () => {
    const fresh = useNavStore.getInitialState();
    expect(fresh.route).toBe('setup');
    expect(fresh.selectedJobId).toBeNull();
  });

  it.each<[Route, NavOptions | undefined, string | null]>([
    ['job-detail', { jobId: 'job-1' }, 'job-1'],
    ['job-detail', undefined, null],
    ['job-detail', {}, null],
    ['jobs', { jobId: 'job-1' }, null],
    ['dashboard', undefined, null],
    ['setup', { jobId: 'x' }, null],
  ])('%s with %j keeps job %s', (route, options, expected) => {
    useNavStore.getState().navigate(route, options);
    expect(useNavStore.getState().route).toBe(route);
    expect(useNavStore.getState().selectedJobId).toBe(expected);
  });

  it('notifies even when nothing changed', () => {
    useNavStore.getState().navigate('jobs');
    let calls = 0;
    const unsubscribe = useNavStore.subscribe(() => (calls += 1));
    useNavStore.getState().navigate('jobs');
    unsubscribe();
    expect(calls).toBe(1);
  });
});

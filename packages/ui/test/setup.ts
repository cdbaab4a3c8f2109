import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

import { UNIT_WAIT_MS } from '../../../vitest.limits';

afterEach(() => cleanup());

// findBy*/waitFor wait for a condition; on a busy machine the default second is too short.
configure({ asyncUtilTimeout: UNIT_WAIT_MS });

// The page's content-security policy forbids eval, so zod must never compile validators with
// `new Function`. Every schema module imports `z` from here, which guarantees the switch is set
// before the first schema is built, whatever order the modules load in.
import { z } from 'zod';

z.config({ jitless: true });

export { z };

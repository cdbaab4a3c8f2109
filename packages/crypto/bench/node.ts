import { benchArgon2 } from './argon2-bench';

const runs = Number(process.argv[2] ?? 5);
console.log(JSON.stringify(await benchArgon2(runs, `node ${process.version}`)));

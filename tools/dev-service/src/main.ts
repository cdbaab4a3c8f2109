import { startDevService } from './server';

const port = Number(process.env.DEV_SERVICE_PORT ?? 3001);
const service = await startDevService({ port });
const c = service.credentials;
console.log(`Velmora dev-service listening on ${service.baseUrl}`);
console.log(`  demo account:       ${c.email} / ${c.password}   (no master key yet: the set-up wizard runs)`);
console.log(`  two-factor account: ${c.twoFactorEmail} / ${c.twoFactorPassword}   code ${c.totpCode}`);
console.log(`  test control API:   ${service.origin}/__control/ (see tools/dev-service/README.md)`);

const stop = () => {
  service.close().finally(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

// Update-signing tool:
//   tsx src/signUpdate.ts keygen <folder>            writes update-signing.key (secret, PEM)
//                                                    and update-signing.pub; keeps existing ones
//   tsx src/signUpdate.ts sign <secret key> <file> <version> [<arch>]
//                                                    writes <file>.minisig for that release
//                                                    (arch: this machine's, e.g. x86_64)
//   tsx src/signUpdate.ts pubkey <secret key>        prints the public key line (the build setting)
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { generateSigningKey, publicKeyFile, publicKeyLine, secretKeyPem, signFile, signingKeyFromPem } from './updateSigning';

function usage(): never {
  console.error('usage: signUpdate.ts keygen <folder> | sign <secret key> <file> <version> [<arch>] | pubkey <secret key>');
  process.exit(2);
}

const [command, first, second, third, fourth] = process.argv.slice(2);
try {
  if (command === 'keygen' && first) {
    const secretFile = path.join(first, 'update-signing.key');
    mkdirSync(first, { recursive: true });
    if (!existsSync(secretFile)) {
      const key = generateSigningKey();
      writeFileSync(secretFile, secretKeyPem(key), { mode: 0o600 });
      writeFileSync(path.join(first, 'update-signing.pub'), publicKeyFile(key));
    }
    console.log(publicKeyLine(signingKeyFromPem(readFileSync(secretFile, 'utf8'))));
  } else if (command === 'sign' && first && second && third) {
    const key = signingKeyFromPem(readFileSync(first, 'utf8'));
    writeFileSync(`${second}.minisig`, signFile(key, readFileSync(second), { version: third, arch: fourth }));
  } else if (command === 'pubkey' && first) {
    console.log(publicKeyLine(signingKeyFromPem(readFileSync(first, 'utf8'))));
  } else {
    usage();
  }
} catch (e) {
  console.error(`signUpdate: ${(e as Error).message}`);
  process.exit(1);
}

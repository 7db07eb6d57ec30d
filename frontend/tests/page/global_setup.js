// Page tests look at the pages as they ship: build dist/ first (a no-op when
// nothing changed), unless a test run points at another build.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export default function setup() {
  if (process.env.MURMALINE_DIST_DIR) return;
  const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts/build-frontend');
  execFileSync(script, { stdio: 'inherit' });
}

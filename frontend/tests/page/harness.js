// Opens the built pages in headless Chromium, served from dist/ under the
// shells' content security policy, with the fake bridge in place.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installFakeBridge } from './fake_bridge.js';
import { defaultAnswers } from './fixtures.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST = process.env.MURMALINE_DIST_DIR ?? path.resolve(here, '../../../dist');
export const SCREENSHOT_DIR = process.env.MURMALINE_SCREENSHOT_DIR ?? path.join(tmpdir(), 'murmaline-frontend-screenshots');
const ORIGIN = 'http://murmaline.test';

export const WINDOW_SIZES = { main: { width: 980, height: 720 }, badge: { width: 220, height: 60 } };

// The policy the shells send with every page.
export const POLICY = [
  "default-src 'self'",
  "img-src 'self' data: blob:",
  "style-src 'self' 'unsafe-inline'",
  "script-src 'self'",
  "connect-src 'self'",
  "font-src 'self' data:",
  "media-src 'self' data: blob:",
].join('; ') + ';';

// Files the tests add to the page's own origin, so that the policy lets them run.
const TEST_FILES = { '/__test__/axe.min.js': path.resolve(here, '../../node_modules/axe-core/axe.min.js') };

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json' };

function chromiumPath() {
  if (process.env.MURMALINE_CHROMIUM) return process.env.MURMALINE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // Not this one.
    }
  }
  throw new Error('chromium not found on PATH (set MURMALINE_CHROMIUM)');
}

export async function launchBrowser() {
  if (!existsSync(path.join(DIST, 'index.html'))) throw new Error(`no built front end in ${DIST}; run scripts/build-frontend`);
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// Opens index.html as the window `label`. Answers the page, the problems it
// reported (console errors, policy violations, uncaught exceptions) and
// helpers for the fake bridge.
export async function openPage(browser, { label = 'main', answers = {}, storage = {}, bridge = true, dialogs = true, contextOptions = {} } = {}) {
  // A fixed time zone: the pages show the back end's moments in local time.
  const context = await browser.newContext({ viewport: WINDOW_SIZES[label] ?? WINDOW_SIZES.main, locale: 'fr-FR', timezoneId: 'Europe/Paris', ...contextOptions });
  const problems = [];
  const offline = [];
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) {
      offline.push(url.href);
      return route.abort();
    }
    const file = TEST_FILES[url.pathname] ?? path.join(DIST, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!(url.pathname in TEST_FILES) && (!file.startsWith(DIST) || !existsSync(file))) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({
      status: 200,
      headers: { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'content-security-policy': POLICY },
      body: readFileSync(file),
    });
  });
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.addInitScript(({ items }) => {
    for (const [key, value] of Object.entries(items)) window.localStorage.setItem(key, value);
  }, { items: storage });
  if (bridge) await page.addInitScript(installFakeBridge, { label, dialogs, answers: { ...defaultAnswers(), ...answers } });
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForFunction(() => document.getElementById('app')?.childElementCount > 0);

  const fake = {
    calls: (command) => page.evaluate((name) => window.__fake.calls.filter((call) => !name || call.command === name), command),
    emit: (event, payload) => page.evaluate(([name, value]) => window.__fake.emit(name, value), [event, payload]),
    setAnswer: (command, entry) => page.evaluate(([name, value]) => window.__fake.setAnswer(name, value), [command, entry]),
    release: (command, entry) => page.evaluate(([name, value]) => window.__fake.release(name, value), [command, entry]),
    heldCount: (command) => page.evaluate((name) => window.__fake.heldCount(name), command),
    waitForCall: (command, count = 1) => page.waitForFunction(([name, n]) => window.__fake.calls.filter((call) => call.command === name).length >= n, [command, count]),
    lastArgs: async (command) => {
      const calls = await fake.calls(command);
      return calls.length > 0 ? calls[calls.length - 1].args : undefined;
    },
  };
  return { page, context, problems, offline, fake };
}

// The page's visible text of the first element matching `selector`.
export function text(page, selector) {
  return page.locator(selector).first().innerText();
}

export async function screenshot(page, name, options = {}) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file, omitBackground: true, ...options });
  return file;
}

// The WCAG 2.2 A and AA rules of axe-core over the page (or the part under
// `include`): answers the critical and serious violations, one line each
// with the elements at fault, so that a failing test says what to fix.
export async function axeViolations(page, include) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ url: '/__test__/axe.min.js' });
  const violations = await page.evaluate(async (selector) => {
    const result = await window.axe.run(selector ? { include: [selector] } : document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      nodes: violation.nodes.map((node) => `${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`),
    }));
  }, include ?? null);
  return violations
    .filter((violation) => violation.impact === 'critical' || violation.impact === 'serious')
    .map((violation) => `${violation.id} (${violation.impact}): ${violation.nodes.slice(0, 4).join(' | ')}`);
}

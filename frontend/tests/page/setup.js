// One headless Chromium per test file; every page a test opens is closed
// after it, and must have run without console errors, policy violations or
// requests leaving the page.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { launchBrowser, openPage } from './harness.js';

export function usePages() {
  let browser;
  let opened = [];
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    for (const { context, problems, offline } of opened) {
      await context.close();
      expect(problems, 'console errors and policy violations').toEqual([]);
      expect(offline, 'requests outside the page').toEqual([]);
    }
    opened = [];
  });
  return async function open(options) {
    const handle = await openPage(browser, options);
    opened.push(handle);
    return handle;
  };
}

// Page-test harness: the fake Google service, the real marovane binary and
// Debian's Chromium, wired together.
//
//   const h = await startHarness({ seed, home });   // seed: fake Drive content; fakeArgs, env: more settings
//   const page = await h.newPage();                 // opened on the app, console watched
//   ...
//   await h.close();                                // fails the test on page errors
//
// Environment: MAROVANE_BINARY and FAKE_GOOGLE_BINARY (scripts/test.sh sets
// both; they default to build/dev).
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
export const BINARY = process.env.MAROVANE_BINARY || path.join(root, 'build/dev/marovane');
export const FAKE_BINARY = process.env.FAKE_GOOGLE_BINARY || path.join(root, 'build/dev/tests/fake/fake_google');
export const ARTIFACTS = process.env.MAROVANE_ARTIFACTS || path.join(here, 'artifacts');

// Waits for the first output line that matches re; rejects when the process
// ends first (a start-up failure, never a timing assumption).
function waitForLine(proc, stream, re, what) {
  return new Promise((resolve, reject) => {
    let buf = '';
    let log = '';
    const onData = (d) => {
      buf += d.toString();
      log += d.toString();
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        const m = line.match(re);
        if (m) {
          stream.off('data', onData);
          resolve(m);
          return;
        }
      }
    };
    stream.on('data', onData);
    proc.once('exit', (code) => reject(new Error(`${what} ended (${code}) before starting:\n${log}`)));
    proc.once('error', (e) => reject(new Error(`${what}: ${e.message}`)));
  });
}

function stopProcess(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    proc.once('exit', resolve);
    proc.kill('SIGKILL');
  });
}

// extraArgs: more command-line options of the fake (for example --rate).
export async function startFake(seed, extraArgs = []) {
  const args = [...extraArgs];
  let seedDir = null;
  if (seed) {
    seedDir = mkdtempSync(path.join(tmpdir(), 'marovane-seed-'));
    const file = path.join(seedDir, 'seed.json');
    writeFileSync(file, JSON.stringify(seed));
    args.push('--seed', file);
  }
  const proc = spawn(FAKE_BINARY, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const m = await waitForLine(proc, proc.stdout, /fake_google listening on (\S+)/, 'fake_google');
  proc.stdout.resume();
  return {
    url: m[1],
    proc,
    async stop() {
      await stopProcess(proc);
      if (seedDir) rmSync(seedDir, { recursive: true, force: true });
    },
  };
}

// Starts the real binary (opts.binary, else BINARY) against the fake, with
// HOME as given (a temporary folder by default). Returns { url, port, home,
// proc, log(), stop() }.
export async function startApp(fake, opts = {}) {
  const home = opts.home || mkdtempSync(path.join(tmpdir(), 'marovane-home-'));
  const env = {
    PATH: process.env.PATH || '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    TZ: process.env.TZ || 'UTC',
    HOME: home,
    APPDATA: path.join(home, 'AppData'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    MAROVANE_NO_WINDOW: '1',
    MAROVANE_LAUNCHER: '/bin/true',  // never start a real browser or file manager
    MAROVANE_AUTH_URL: fake.url + '/o/oauth2/v2/auth',
    MAROVANE_TOKEN_URL: fake.url + '/token',
    MAROVANE_DRIVE_API: fake.url,
    MAROVANE_UPDATE_URL: fake.url,  // the fake serves the update manifest of a seed
    MAROVANE_OAUTH_CLIENT_ID: 'test-client',
    MAROVANE_OAUTH_CLIENT_SECRET: 'test-secret',
    ...(opts.env || {}),
  };
  const proc = spawn(opts.binary || BINARY, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log += d.toString(); });
  const m = await waitForLine(proc, proc.stderr,
    /Server hoạt động tại: ((http:\/\/127\.0\.0\.1:(\d+))\/#k=([A-Za-z0-9_-]+))/, 'marovane');
  return {
    url: m[2],
    pageURL: m[1],  // the address the program opens: its page key in the fragment
    key: m[4],
    port: Number(m[3]),
    home,
    proc,
    log: () => log,
    async stop() {
      await stopProcess(proc);
    },
  };
}

// Signs the app in through the fake's consent page, as the user's browser
// would: the app's sign-in address redirects to the app's callback. account:
// another Google account than the fake's own, as Google's login_hint picks it.
export async function signIn(app, account) {
  const r = await apiFetch(app, '/api/login', { method: 'POST' });
  if (!r.ok) throw new Error('sign-in request failed: ' + r.status + ' ' + (await r.text()));
  const { auth_url: authURL } = await r.json();
  const hint = account ? '&login_hint=' + encodeURIComponent(account) : '';
  const done = await fetch(authURL + hint, { redirect: 'follow' });
  if (!done.ok) throw new Error('sign-in callback failed: ' + done.status + ' ' + (await done.text()));
}

// fetch() of the app's API as its page makes it: with the page key.
export function apiFetch(app, path, init = {}) {
  return fetch(app.url + path, { ...init, headers: { ...(init.headers || {}), 'X-Marovane-Page-Key': app.key } });
}

// Playwright gives every launch a fresh temporary profile (--user-data-dir)
// of its own and removes it on close.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// One fake, one binary, one browser. newPage() opens the app in a fresh
// context and records console errors and uncaught exceptions; close() throws
// when any were seen.
export async function startHarness(opts = {}) {
  const ownHome = !opts.home;
  const fake = await startFake(opts.seed, opts.fakeArgs);
  let app;
  let b;
  try {
    app = await startApp(fake, opts);
    b = await launchBrowser();
  } catch (e) {
    if (app) await app.stop();
    await fake.stop();
    throw e;
  }
  const problems = [];
  const contexts = [];
  const h = {
    fake,
    app,
    browser: b.browser,
    problems,
    url: app.url,
    pageURL: app.pageURL,
    home: app.home,
    async newPage(size = { width: 1400, height: 900 }, { goto = true } = {}) {
      const ctx = await b.browser.newContext({ viewport: size, locale: 'vi-VN', timezoneId: 'UTC' });
      contexts.push(ctx);
      const page = await ctx.newPage();
      // Error replies the page handles on purpose still make Chromium log
      // "Failed to load resource"; those are the server's answers, not faults
      // of the page, and the tests check their handling directly.
      page.on('console', (m) => {
        if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push('console: ' + m.text());
      });
      page.on('pageerror', (e) => problems.push('page error: ' + e.message));
      if (goto) await page.goto(app.pageURL);
      return page;
    },
    // newPage, then waits for the local pane's first listing.
    async openApp(size) {
      const page = await h.newPage(size);
      await page.waitForFunction(() => Core.S.local.path !== '');
      return page;
    },
    signIn: (account) => signIn(app, account),
    // Signs in, opens the app and waits for the Drive pane's first listing.
    async openSignedIn(size) {
      await h.signIn();
      const page = await h.openApp(size);
      await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0);
      return page;
    },
    // Restarts the binary on the same home (a new port, so new storage).
    async restartApp() {
      await app.stop();
      app = await startApp(fake, { ...opts, home: app.home });
      h.app = app;
      h.url = app.url;
      h.pageURL = app.pageURL;
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await b.close();
      await app.stop();
      await fake.stop();
      if (ownHome) rmSync(app.home, { recursive: true, force: true });
      if (problems.length) throw new Error('the page reported errors:\n' + problems.join('\n'));
    },
  };
  return h;
}

// Makes a folder tree under base: { 'a.txt': 'text', 'sub': { 'b.txt': '' } }.
export function makeTree(base, tree) {
  mkdirSync(base, { recursive: true });
  for (const [name, v] of Object.entries(tree)) {
    const p = path.join(base, name);
    if (typeof v === 'string') writeFileSync(p, v);
    else makeTree(p, v);
  }
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png') });
}

// Names of the rows of a pane's list, in display order.
export function rowNames(page, side) {
  return page.$$eval(`#${side}List .row .nm`, (els) => els.map((e) => e.textContent));
}

export function selectedNames(page, side) {
  return page.$$eval(`#${side}List .row.sel .nm`, (els) => els.map((e) => e.textContent));
}

// When the program stops answering the page says so and goes quiet; when
// Google cannot be reached every message the user reads is Vietnamese.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

async function harness(opts) {
  const home = mkdtempSync(path.join(tmpdir(), 'marovane-off-'));
  makeTree(path.join(home, 'Downloads'), { 'a.txt': 'a' });
  const h = await startHarness({ home, ...opts });
  cleanups.push(async () => {
    try {
      await h.close();
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
  return h;
}

const bannerShown = (page) => page.evaluate(() => !document.getElementById('offlineBar').classList.contains('hidden'));

test('a stalled program brings the banner, and it goes when the program answers again', async () => {
  const h = await harness({});
  const page = await h.openApp();
  h.app.proc.kill('SIGSTOP');
  try {
    await page.waitForFunction(() => !document.getElementById('offlineBar').classList.contains('hidden'), null, { timeout: 20000 });
    assert.equal(await page.textContent('#sbText'), 'Mất kết nối với Marovane');
  } finally {
    h.app.proc.kill('SIGCONT');
  }
  await page.waitForFunction(() => document.getElementById('offlineBar').classList.contains('hidden'), null, { timeout: 10000 });
  assert.equal(await page.textContent('#sbText'), 'Sẵn sàng');
});

test('the banner appears within 2 s of the program ending, and the page stops asking', async () => {
  const h = await harness({});
  const page = await h.openApp();
  await page.evaluate(() => Transfers.showQueue(true));
  await h.app.stop();
  const ended = Date.now();
  await page.waitForFunction(() => !document.getElementById('offlineBar').classList.contains('hidden'), null, { timeout: 2000 });
  assert.ok(Date.now() - ended <= 2000);
  assert.equal(await page.textContent('#offlineBar b'), 'Mất kết nối với Marovane');
  assert.equal(await page.title(), 'Marovane');
  assert.equal(await page.$eval('#sbDot', (d) => d.classList.contains('on')), false);
  await screenshot(page, 'offline-banner');
  const r = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(r.violations.map((v) => v.id), [], 'axe with the banner');
  // One probe at a time while away: within 3 s only a handful of requests.
  let asked = 0;
  const count = (req) => { if (req.url().includes('/api/')) asked++; };
  page.on('request', count);
  await page.waitForTimeout(3000);
  page.off('request', count);
  assert.ok(asked <= 8, 'requests while away: ' + asked);
  assert.equal(await bannerShown(page), true);
});

test('with Google unreachable no English reaches the page; the technical detail waits in the tooltip', async () => {
  // A port nothing listens on: every Drive request fails to connect.
  const h = await harness({ env: { MAROVANE_DRIVE_API: 'http://127.0.0.1:9' } });
  await h.signIn();
  const page = await h.openApp();
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.error !== '');
  await page.evaluate(() => Transfers.showQueue(true));
  await page.evaluate(() => Actions.downloadSelected([{ id: 'x1', name: 'tệp.bin', size: 10 }]));
  const row = page.locator('#qList .q-row', { hasText: 'tệp.bin' });
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) => (r.getAttribute('title') || '').length > 0));
  const english = /Failed|Couldn't|connect to|port \d+|after \d+ ms|Connection|Could not|timed out|resolve/i;
  const body = await page.evaluate(() => document.body.innerText);
  assert.ok(!english.test(body), body.match(english) && body.match(english)[0]);
  assert.ok((await page.textContent('#driveEmpty')).includes('Không kết nối được tới máy chủ'));
  const tip = await row.getAttribute('title');
  assert.ok(english.test(tip), 'the detail stays in the tooltip: ' + tip);
  assert.ok(!english.test(await row.locator('.q-status').textContent()));
  assert.ok(/Lỗi mạng khi gọi Google Drive: .*port 9\b/.test(h.app.log()), 'the detail is logged');
  await screenshot(page, 'drive-unreachable');
});

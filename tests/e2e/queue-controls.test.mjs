// The queue's own controls against the real program: retry every failed
// entry, pause and resume one entry, move one to the front; failed entries
// kept across a restart and counted in the restore prompt; an open tab that
// finds the program again after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const seed = {
  files: [
    { id: 'a', name: 'một.txt', content: 'một' },
    { id: 'b', name: 'hai.txt', content: 'hai' },
    { id: 'c', name: 'ba.txt', content: 'ba' },
    { id: 'x1', name: 'hỏng một.txt', content: 'x1' },
    { id: 'x2', name: 'hỏng hai.txt', content: 'x2' },
    { id: 'gone', name: 'mất hẳn.txt', content: 'gone' },
  ],
  faults: [
    // Refused once: the entries fail, and a retry goes through.
    { method: 'GET', pathPrefix: '/drive/v3/files/x1', queryContains: 'alt=media', status: 403, times: 1 },
    { method: 'GET', pathPrefix: '/drive/v3/files/x2', queryContains: 'alt=media', status: 403, times: 1 },
    // Refused every time: the entry stays failed.
    { method: 'GET', pathPrefix: '/drive/v3/files/gone', queryContains: 'alt=media', status: 403, times: -1 },
  ],
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-qc-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {});
  // One page key for every run, so a tab open across a restart keeps working.
  h = await startHarness({ seed, home, env: { MAROVANE_PAGE_KEY: 'khoa-trang-thu' } });
  page = await h.openSignedIn();
  await page.evaluate(() => Transfers.showQueue(true));
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const download = (names) => page.evaluate((n) => Actions.downloadSelected(Core.S.drive.items.filter((e) => n.includes(e.name))), names);
const row = (name) => page.locator('#qList .q-row', { has: page.locator('.q-name', { hasText: name }) });
const rowNames = () => page.$$eval('#qList .q-row', (rs) => rs.map((r) => r.querySelector('.q-name').textContent));

function waitStatuses(want) {
  return page.waitForFunction((w) => {
    const got = {};
    for (const r of document.querySelectorAll('#qList .q-row')) got[r.querySelector('.q-name').textContent] = r.querySelector('.q-status').textContent;
    return Object.entries(w).every(([k, v]) => (v instanceof Array ? got[k] && got[k].startsWith(v[0]) : got[k] === v));
  }, want);
}

async function settled() {
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !Transfers.pending());
}

async function clearQueue() {
  await page.evaluate(() => Core.api('/api/transfer/cancel', { method: 'POST' }));
  await page.waitForFunction(() => !Transfers.activeCount());
  await page.click('#qClear');
  await page.waitForSelector('#qList .q-empty');
}

test('"Thử lại tất cả lỗi" appears with failed entries and retries only them', async () => {
  await download(['hỏng một.txt', 'hỏng hai.txt', 'một.txt']);
  await waitStatuses({ 'hỏng một.txt': ['Lỗi: '], 'hỏng hai.txt': ['Lỗi: '], 'một.txt': 'Hoàn tất' });
  await page.waitForSelector('#qRetryFailed:not(.hidden)');
  assert.equal(await page.textContent('#qRetryFailed'), 'Thử lại tất cả lỗi');
  assert.equal(await page.textContent('#qFilters button[data-group="failed"]'), 'Lỗi 2');
  const asked = page.waitForRequest((r) => r.url().includes('/api/transfer/retry'));
  await page.click('#qRetryFailed');
  assert.equal(new URL((await asked).url()).search, '?status=failed');
  await waitStatuses({ 'hỏng một.txt': 'Hoàn tất', 'hỏng hai.txt': 'Hoàn tất', 'một.txt': 'Hoàn tất' });
  assert.equal(await page.isVisible('#qRetryFailed'), false);
  assert.equal(readFileSync(path.join(downloads, 'hỏng hai.txt'), 'utf8'), 'x2');
  await clearQueue();
});

test('one entry paused on its own stays behind while the rest run; another moves to the front; each resumes on its own', async () => {
  // The first test left một.txt on disk: an identical file would be skipped, not fetched.
  rmSync(path.join(downloads, 'một.txt'), { force: true });
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');
  await download(['một.txt', 'hai.txt', 'ba.txt']);
  await waitStatuses({ 'một.txt': 'Đang chờ', 'hai.txt': 'Đang chờ', 'ba.txt': 'Đang chờ' });
  const order = await rowNames();
  const last = order[2];

  // The last waiting entry goes to the front.
  await row(last).locator('button[data-act="front"]').click();
  await settled();
  assert.equal((await rowNames())[0], last);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 3);
  assert.equal((await rowNames())[0], last, 'the program keeps the new order');
  await page.evaluate(() => Transfers.showQueue(true));

  // The first is paused on its own: it says so, and offers to resume.
  const first = order[0];
  await row(first).locator('button[data-act="hold"]').click();
  await waitStatuses({ [first]: 'Để sau: Đã tạm dừng' });
  await settled();
  assert.equal(await row(first).locator('button[data-act="retry"]').getAttribute('aria-label'), 'Tiếp tục tải ' + first);
  const axe = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(axe.violations.map((v) => v.id), [], 'axe with a held entry');
  await screenshot(page, 'queue-held-entry');

  await page.click('#qPause');
  await waitStatuses({ [order[1]]: 'Hoàn tất', [last]: 'Hoàn tất' });
  assert.equal(await page.textContent(`#qList .q-row:has(.q-name:text-is("${first}")) .q-status`), 'Để sau: Đã tạm dừng');
  assert.equal(existsSync(path.join(downloads, first)), false);
  await row(first).locator('button[data-act="retry"]').click();
  await waitStatuses({ [first]: 'Hoàn tất' });
  await clearQueue();
});

test('a failed entry is shown again after a restart and counted in the restore prompt, which offers to retry it', async () => {
  await download(['mất hẳn.txt']);
  await waitStatuses({ 'mất hẳn.txt': ['Lỗi: '] });
  const saved = path.join(home, 'AppData', 'Marovane', 'transfers.json');
  // Saved once it has failed (the saver runs every two seconds).
  await waitFor(() => existsSync(saved) && /"name":"mất hẳn\.txt"[^}]*"status":"failed"/.test(readFileSync(saved, 'utf8')));
  await page.context().close();
  await h.restartApp();
  page = await h.openApp();
  await page.waitForSelector('.restore-dlg');
  assert.match(await page.textContent('.restore-dlg .dlg-msg'), /\b1 mục lỗi\b/);
  await waitStatuses({ 'mất hẳn.txt': ['Lỗi: '] });
  const asked = page.waitForRequest((r) => r.url().includes('/api/transfer/retry'));
  await page.locator('.restore-dlg button', { hasText: 'Thử lại tất cả lỗi' }).click();
  assert.equal(new URL((await asked).url()).search, '?status=failed');
  await waitStatuses({ 'mất hẳn.txt': ['Lỗi: '] });
  await clearQueue();
});

test('an open tab finds the program again after it restarts on the same address', async () => {
  const port = h.app.port;
  await h.app.stop();
  await page.waitForSelector('#offlineBar:not(.hidden)');
  await h.restartApp();
  assert.equal(h.app.port, port, 'the program takes its last port again');
  await page.waitForSelector('#offlineBar.hidden', { state: 'attached' });
  await page.waitForFunction(() => document.getElementById('sbText').textContent === 'Sẵn sàng');
  assert.equal(await page.isVisible('#keyGate'), false);
});

// Waits for a condition of the file system, checked between short pauses.
async function waitFor(cond) {
  while (!cond()) await new Promise((r) => setTimeout(r, 50));
}

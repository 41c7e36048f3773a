// The queue and the Google account: after "Ngắt kết nối" the waiting
// entries are held and say so (not that Google ended the sign-in); when
// another account signs in, the page asks what to do with the entries of
// the first one, which never run against the other account's Drive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const FIRST = 'an@example.com';
const OTHER = 'binh@example.com';
const DISCONNECTED = 'Đã ngắt kết nối Google — hãy kết nối lại để tiếp tục';
const ASK = 'Các mục đang chờ thuộc tài khoản ' + FIRST + '. Giữ lại chờ tài khoản đó hay bỏ chúng?';
const HELD_FOR_FIRST = 'Để sau: Thuộc tài khoản ' + FIRST + ' — chờ tài khoản đó kết nối lại';

const seed = {
  user: { name: 'An', email: FIRST },
  files: [
    { id: 'k1', name: 'giữ 1.txt', content: 'một' },
    { id: 'k2', name: 'giữ 2.txt', content: 'hai' },
    { id: 'd1', name: 'bỏ đi.txt', content: 'ba' },
  ],
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-acc-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {});
  h = await startHarness({ seed, home });
  page = await h.openSignedIn();
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await page.waitForFunction((p) => Core.S.local.path === p, downloads);
  await page.evaluate(() => Transfers.showQueue(true));
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

function waitStatuses(want) {
  return page.waitForFunction((w) => {
    const got = {};
    for (const r of document.querySelectorAll('#qList .q-row')) got[r.querySelector('.q-name').textContent] = r.querySelector('.q-status').textContent;
    return Object.entries(w).every(([k, v]) => got[k] === v);
  }, want);
}

const shown = (id) => page.evaluate((i) => !document.getElementById(i).classList.contains('hidden'), id);

// Queued while the queue is paused, so that they are still waiting when the
// sign-in goes; then "Ngắt kết nối", confirmed.
async function queueThenDisconnect(names) {
  await page.evaluate(() => Account.refreshStatus());
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0);
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');
  await page.evaluate((n) => Actions.downloadSelected(Core.S.drive.items.filter((e) => n.includes(e.name))), names);
  await waitStatuses(Object.fromEntries(names.map((n) => [n, 'Đang chờ'])));
  await page.click('#accountBtn');
  await page.locator('.menu .menu-item', { hasText: 'Ngắt kết nối' }).click();
  await page.locator('.overlay .danger-btn').click();
  await waitStatuses(Object.fromEntries(names.map((n) => [n, 'Để sau: ' + DISCONNECTED])));
  await page.waitForSelector('#signedOutBar:not(.hidden)');
  assert.equal(await page.textContent('#signedOutText'), DISCONNECTED);
  await page.click('#qPause');  // resumed: still nothing runs without a sign-in
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tạm dừng tất cả');
}

test('after "Ngắt kết nối" the entries say so; another account is asked about them; "Giữ lại" keeps them for their own', async () => {
  const names = ['giữ 1.txt', 'giữ 2.txt'];
  await queueThenDisconnect(names);

  await h.signIn(OTHER);
  await page.waitForSelector('#accountBar:not(.hidden)');
  assert.equal(await page.textContent('#accountAsk'), ASK);
  await waitStatuses(Object.fromEntries(names.map((n) => [n, HELD_FOR_FIRST])));
  await page.waitForFunction(() => document.getElementById('signedOutBar').classList.contains('hidden'));
  const axe = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(axe.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')), []);
  await screenshot(page, 'queue-other-account');

  await page.click('#accountKeep');
  assert.equal(await shown('accountBar'), false, 'the question goes at once');
  // Polls after the answer leave it answered, and the entries held.
  for (let i = 0; i < 3; i++) await page.waitForResponse((r) => r.url().includes('/api/transfer/queue'));
  assert.equal(await shown('accountBar'), false);
  await waitStatuses(Object.fromEntries(names.map((n) => [n, HELD_FOR_FIRST])));
  assert.equal(existsSync(path.join(downloads, 'giữ 1.txt')), false);

  // Their own account again: they go on.
  await h.signIn();
  await waitStatuses(Object.fromEntries(names.map((n) => [n, 'Hoàn tất'])));
  assert.equal(readFileSync(path.join(downloads, 'giữ 2.txt'), 'utf8'), 'hai');
  assert.equal(await shown('accountBar'), false);
  await page.click('#qClear');
});

test('"Bỏ các mục này" cancels the entries of the other account', async () => {
  await queueThenDisconnect(['bỏ đi.txt']);
  await h.signIn(OTHER);
  await page.waitForSelector('#accountBar:not(.hidden)');
  await page.click('#accountDiscard');
  await waitStatuses({ 'bỏ đi.txt': 'Đã huỷ' });
  assert.equal(await shown('accountBar'), false);
  assert.equal(existsSync(path.join(downloads, 'bỏ đi.txt')), false);
});

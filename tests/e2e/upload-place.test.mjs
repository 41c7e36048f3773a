// Where an upload goes: its row names the Drive folder as the pane showed it
// ("Drive của tôi/Ảnh/2024"), and the Drive pane lists a file that lands in
// the folder on screen while the rest of the batch still runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames, screenshot } from './harness.mjs';

const seed = {
  files: [
    { id: 'anh', name: 'Ảnh', folder: true },
    { id: 'y2024', name: '2024', folder: true, parent: 'anh' },
    { id: 'old', name: 'cũ.jpg', parent: 'y2024', size: 10 },
  ],
};

let h;
let page;
let home;
let source;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-up-'));
  source = path.join(home, 'Gửi đi');
  // The large file moves at the fake's pace for half a minute: the batch is
  // still running when the small one lands.
  makeTree(source, { 'nhỏ.txt': 'n'.repeat(2000), 'lớn.bin': 'l'.repeat(3 * 1024 * 1024) });
  h = await startHarness({ seed, home, fakeArgs: ['--rate', '100000'] });
  page = await h.openSignedIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const queueRow = (name) => page.locator('#qList .q-row', { has: page.locator('.q-name', { hasText: name }) });

test('an upload into a subfolder names its Drive path, and the pane shows the file once it lands', async () => {
  for (const name of ['Ảnh', '2024']) {
    await page.locator('#driveList .row', { hasText: name }).dblclick();
    await page.waitForFunction((n) => !Core.S.drive.loading && Core.S.drive.crumbs.at(-1)?.name === n, name);
  }
  assert.deepEqual(await rowNames(page, 'drive'), ['cũ.jpg']);
  await page.evaluate((p) => Panes.loadLocal(p), source);
  await page.waitForFunction((p) => Core.S.local.path === p, source);
  await page.locator('#localList .row', { hasText: 'lớn.bin' }).click();
  await page.locator('#localList .row', { hasText: 'nhỏ.txt' }).click({ modifiers: ['Control'] });
  await page.click('#btnUpload');

  const dest = 'Drive của tôi/Ảnh/2024';
  for (const name of ['nhỏ.txt', 'lớn.bin']) {
    await queueRow(name).waitFor();
    assert.equal(await queueRow(name).locator('.q-dest').textContent(), dest, name);
    assert.equal(await queueRow(name).locator('.q-dest').getAttribute('title'), dest, name);
  }
  // No refresh pressed: the small file appears while the large one runs.
  await page.waitForFunction(() => [...document.querySelectorAll('#driveList .row .nm')].some((e) => e.textContent === 'nhỏ.txt'));
  assert.equal(await queueRow('lớn.bin').locator('.q-status').textContent(), 'Đang truyền');
  assert.equal(await queueRow('nhỏ.txt').locator('.q-status').textContent(), 'Hoàn tất');
  await screenshot(page, 'upload-destination');
  await queueRow('lớn.bin').locator('button[data-act="cancel"]').click();
  await page.waitForFunction(() => Transfers.activeCount() === 0);
});

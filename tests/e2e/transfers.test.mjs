// The queue panel against a real queue: downloads of a fake Drive folder,
// the queue controls, a failure and its retry, the resize handle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const BIG = 300 * 1024;
const MIB = 1024 * 1024;
const seed = {
  files: [
    { id: 'trip', name: 'Ảnh chuyến đi', folder: true },
    { id: 'p1', name: 'bãi biển.jpg', parent: 'trip', size: 2000 },
    { id: 'p2', name: 'núi <cao>.png', parent: 'trip', size: 3000 },
    { id: 'p3', name: 'ghi chú.txt', parent: 'trip', content: 'xin chào' },
    { id: 'r1', name: 'báo cáo.pdf', size: BIG },
    { id: 'r2', name: 'bảng tính.xlsx', size: 4096 },
    { id: 'r3', name: 'lỗi tạm.zip', size: 5000 },
    { id: 'r4', name: 'để huỷ.mp4', size: 6000 },
    { id: 'many', name: 'Nhiều tệp', folder: true },
    ...Array.from({ length: 401 }, (_, i) => ({ id: 'm' + i, name: 'tệp ' + i + '.txt', parent: 'many', content: 'x' })),
    { id: 'held', name: 'đang chạy.bin', size: MIB },
  ],
  faults: [
    // The first download of r3 is refused; the retry goes through.
    { method: 'GET', pathPrefix: '/drive/v3/files/r3', queryContains: 'alt=media', status: 403, times: 1 },
    // These two stop half-way and stay running until the service ends.
    { method: 'GET', pathPrefix: '/drive/v3/files/held', queryContains: 'alt=media', holdAfter: MIB / 4 },
    { method: 'PUT', pathPrefix: '/upload/drive/v3/files', uploadData: true, cutRequestAfter: 1, holdCut: true },
  ],
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-q-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {});
  h = await startHarness({ seed, home });
  page = await h.openSignedIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// Status texts of the rows, by name.
function rowStatuses() {
  return page.$$eval('#qList .q-row', (rows) =>
    Object.fromEntries(rows.map((r) => [r.querySelector('.q-name').textContent, r.querySelector('.q-status').textContent])));
}

function waitStatuses(want) {
  return page.waitForFunction((w) => {
    const got = {};
    for (const r of document.querySelectorAll('#qList .q-row')) got[r.querySelector('.q-name').textContent] = r.querySelector('.q-status').textContent;
    return Object.entries(w).every(([k, v]) => got[k] === v);
  }, want);
}

async function rightClickDrive(name) {
  await page.locator('#driveList .row', { hasText: name }).click({ button: 'right' });
}

test('a Drive folder downloaded by menu fills the panel and ends complete on disk', async () => {
  await rightClickDrive('Ảnh chuyến đi');
  await page.locator('.menu-item', { hasText: 'Tải thư mục về máy' }).click();
  await page.waitForSelector('#toast.show >> text=Đã thêm 1 mục vào hàng đợi tải xuống');
  assert.equal(await page.isVisible('#queue'), true);
  assert.equal(await page.getAttribute('#sbShowQueue', 'class').then((c) => c.includes('hidden')), true);

  await waitStatuses({ 'bãi biển.jpg': 'Hoàn tất', 'núi <cao>.png': 'Hoàn tất', 'ghi chú.txt': 'Hoàn tất' });
  await page.waitForFunction(() => document.getElementById('sbText').textContent === 'Sẵn sàng');
  assert.equal(await page.textContent('#qSummary'), '3/3 xong');
  assert.equal(await page.isVisible('#transferBadge'), false);
  assert.equal(readFileSync(path.join(downloads, 'Ảnh chuyến đi', 'ghi chú.txt'), 'utf8'), 'xin chào');
  // A name with markup characters is shown as text, not parsed.
  assert.equal(await page.locator('#qList .q-row .q-name', { hasText: 'núi <cao>.png' }).count(), 1);
  const row = page.locator('#qList .q-row', { hasText: 'ghi chú.txt' });
  assert.equal(await row.locator('.q-fill').evaluate((e) => parseFloat(e.style.width)), 100);
  assert.equal(await row.locator('button[data-act="cancel"]').getAttribute('title'), 'Xoá khỏi danh sách');

  await page.click('#qClear');
  await page.waitForSelector('#qList .q-empty');
  assert.equal(await page.textContent('#qSummary'), '');
});

test('pause holds new entries, cancel and retry act per row, resume finishes the rest', async () => {
  await page.click('#qClear');
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');

  // Select the four loose files and queue them with the toolbar button.
  const names = ['báo cáo.pdf', 'bảng tính.xlsx', 'lỗi tạm.zip', 'để huỷ.mp4'];
  await page.locator('#driveList .row', { hasText: names[0] }).click();
  for (const n of names.slice(1)) await page.locator('#driveList .row', { hasText: n }).click({ modifiers: ['Control'] });
  await page.click('#btnDownload');
  await page.waitForSelector('#toast.show >> text=Đã thêm 4 mục vào hàng đợi tải xuống');
  await waitStatuses(Object.fromEntries(names.map((n) => [n, 'Đang chờ'])));
  assert.equal(await page.textContent('#sbText'), 'Tác vụ đang tạm dừng');
  assert.equal(await page.textContent('#transferBadge'), '4');

  // x on a waiting entry cancels it; a second x removes it.
  const doomed = page.locator('#qList .q-row', { hasText: 'để huỷ.mp4' });
  assert.equal(await doomed.locator('button[data-act="cancel"]').getAttribute('title'), 'Huỷ tác vụ');
  await doomed.locator('button[data-act="cancel"]').click();
  await waitStatuses({ 'để huỷ.mp4': 'Đã huỷ' });
  assert.equal(await page.textContent('#transferBadge'), '3');

  await page.click('#qPause');
  await waitStatuses({ 'báo cáo.pdf': 'Hoàn tất', 'bảng tính.xlsx': 'Hoàn tất' });
  const failed = page.locator('#qList .q-row', { hasText: 'lỗi tạm.zip' });
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-status')].some((s) => s.textContent.startsWith('Lỗi: ')));
  const msg = await failed.getAttribute('title');
  assert.ok(msg.length > 0);
  assert.equal(await failed.locator('.q-status').textContent(), 'Lỗi: ' + msg);
  assert.equal(await page.isVisible('#transferBadge'), false);
  // A failed entry is counted where it cannot be missed.
  assert.equal(await page.textContent('#qSummary'), '2/4 xong · 1 lỗi');
  assert.equal(await page.textContent('#sbText'), 'Sẵn sàng · 1 lỗi');

  // Rows are grouped by rank: the failed entry before the ended ones.
  const order = await page.$$eval('#qList .q-row .q-status', (s) => s.map((e) => e.textContent.split(':')[0]));
  assert.equal(order[0], 'Lỗi');
  assert.deepEqual(order.slice(1).sort(), ['Hoàn tất', 'Hoàn tất', 'Đã huỷ'].sort());

  // Queued while paused, the folder again: its files are already on disk.
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'Ảnh chuyến đi')));
  await waitStatuses({ 'bãi biển.jpg': 'Đang chờ', 'núi <cao>.png': 'Đang chờ', 'ghi chú.txt': 'Đang chờ' });
  await page.evaluate(() => {
    document.getElementById('toast').classList.remove('show');
    Transfers.setQueueHeight(330);
  });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('toast')).visibility === 'hidden');
  await screenshot(page, 'queue-mixed');
  await page.click('#qPause');
  await waitStatuses({ 'bãi biển.jpg': 'Đã có sẵn', 'núi <cao>.png': 'Đã có sẵn', 'ghi chú.txt': 'Đã có sẵn' });

  // Removed from the list, the row stays until the pointer leaves the list,
  // so the row below does not slide under it.
  await doomed.locator('button[data-act="cancel"]').click();
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row.q-gone .q-name')].some((e) => e.textContent === 'để huỷ.mp4'));
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => ![...document.querySelectorAll('#qList .q-name')].some((e) => e.textContent === 'để huỷ.mp4'));

  assert.equal(await failed.locator('button[data-act="retry"]').getAttribute('title'), 'Thử lại từ chỗ đã dừng');
  await failed.locator('button[data-act="retry"]').click();
  await waitStatuses({ 'lỗi tạm.zip': 'Hoàn tất' });
  assert.equal(existsSync(path.join(downloads, 'lỗi tạm.zip')), true);
  assert.equal(await page.textContent('#qSummary'), '6/6 xong');
});

test('401 entries: every one is in the list, drawn as it scrolls into sight; "Huỷ tất cả" asks first and cancels them', async () => {
  await page.click('#qClear');
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'Nhiều tệp')));
  await page.waitForFunction(() => document.getElementById('transferBadge').textContent === '401');
  assert.equal(await page.getAttribute('#qList .q-row:first-child', 'aria-setsize'), '401');
  assert.ok(await page.locator('#qList .q-row').count() < 60);
  await page.$eval('#qList', (l) => { l.scrollTop = l.scrollHeight; });
  await page.waitForSelector('#qList .q-row[aria-posinset="401"]');
  assert.equal(await page.locator('#qList .q-more').count(), 0);

  await page.click('#qCancelAll');
  await page.locator('.overlay .ghost', { hasText: 'Không' }).click();
  await page.click('#qCancelAll');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Huỷ mọi tác vụ đang chờ và đang chạy?');
  await page.locator('.overlay .danger-btn', { hasText: 'Huỷ tất cả' }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-status')].every((s) => s.textContent === 'Đã huỷ'));
  await page.waitForFunction(() => Transfers.activeCount() === 0 && !Transfers.pending());
  assert.equal(await page.isVisible('#transferBadge'), false);
  await page.click('#qClear');
  await page.waitForSelector('#qList .q-empty');
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tạm dừng tất cả');
  assert.equal(await page.textContent('#sbText'), 'Sẵn sàng');
});

test('the resize handle keeps the panel between 90 px and the window less 260 px, and stores it', async () => {
  const handle = await page.locator('#qResize').boundingBox();
  const x = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  const height = () => page.$eval('#queue', (e) => Math.round(e.getBoundingClientRect().height));

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 2000, { steps: 2 });
  await page.mouse.up();
  assert.equal(await height(), 90);
  assert.equal(await page.evaluate(() => localStorage.getItem('queue-height')), '90');

  await page.mouse.move(x, y + 100);
  const top = (await page.locator('#qResize').boundingBox()).y + 4;
  await page.mouse.move(x, top);
  await page.mouse.down();
  await page.mouse.move(x, top - 5000, { steps: 2 });
  await page.mouse.up();
  assert.equal(await height(), 900 - 260);

  // A stored height larger than the window allows is cut at load.
  await page.evaluate(() => localStorage.setItem('queue-height', '5000'));
  await page.reload();
  await page.waitForFunction(() => Core.S.local.path !== '');
  await page.evaluate(() => Transfers.showQueue(true));
  assert.equal(await height(), 900 - 260);
});

// Last: the two held transfers keep a worker each until the harness stops.
test('while transfers move, the row, badge and status bar show them', async () => {
  makeTree(downloads, { 'tải lên.bin': 'u'.repeat(4 * MIB) });
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await page.locator('#localList .row', { hasText: 'tải lên.bin' }).click();
  await page.click('#btnUpload');
  await page.waitForFunction(() => /^Đang tải lên \(\d+%\) · còn 1 file/.test(document.getElementById('sbText').textContent));
  assert.equal(await page.$eval('#sbDot', (d) => d.classList.contains('on')), true);
  const up = page.locator('#qList .q-row', { hasText: 'tải lên.bin' });
  assert.equal(await up.locator('.q-dir').textContent(), 'Tải lên');
  assert.equal(await up.locator('.q-status').textContent(), 'Đang truyền');

  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'đang chạy.bin')));
  const row = page.locator('#qList .q-row', { hasText: 'đang chạy.bin' });
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) =>
    r.querySelector('.q-name').textContent === 'đang chạy.bin' && r.querySelector('.q-size').textContent === '256,0 KB / 1,0 MB'));
  assert.equal(await row.locator('.q-status').textContent(), 'Đang truyền');
  assert.equal(await row.locator('.q-fill').evaluate((e) => parseFloat(e.style.width)), 25);
  assert.equal(await row.locator('button[data-act="cancel"]').getAttribute('title'), 'Huỷ tác vụ');
  await page.waitForFunction(() => /^Đang truyền file \(\d+%\) · còn 2 file/.test(document.getElementById('sbText').textContent));
  assert.equal(await page.textContent('#transferBadge'), '2');
});

// Pane actions in the page: the Drive operations with their dialogs, the
// context menus, the refusals without a destination, and drag and drop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames } from './harness.mjs';

const seed = {
  files: [
    { id: 'docA', name: 'kế hoạch.txt', content: 'một hai ba' },
    { id: 'docB', name: 'tạm.bin', size: 10 },
    { id: 'gdoc', name: 'Ghi chép', mimeType: 'application/vnd.google-apps.document' },
    { id: 'sh1', name: 'Thư mục được chia sẻ', folder: true, sharedWithMe: true },
  ],
  drives: [{ id: 'team1', name: 'Nhóm thiết kế' }],
};

// The page names the file manager as the platform does (the binary's "os").
const FILE_MANAGER = process.platform === 'win32' ? 'File Explorer' : 'Trình quản lý tệp';

let h;
let page;
let home;
let downloads;
const apiCalls = [];
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-act-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, { 'ảnh.png': 'PNGDATA', 'hai.txt': 'hai', sub: { 'ba.txt': 'ba' } });
  h = await startHarness({ seed, home });
  await h.signIn();
  page = await h.openApp();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
  // Requests that change something (the queue poll and listings are GETs).
  page.on('request', (r) => { if (r.method() === 'POST') apiCalls.push(new URL(r.url()).pathname); });
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0);
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const driveRow = (name) => page.locator('#driveList .row', { hasText: name });
const localRow = (name) => page.locator('#localList .row', { hasText: name });
const toastIs = (text) => page.waitForFunction((t) => document.getElementById('toast').classList.contains('show') &&
  document.getElementById('toastText').textContent === t, text);
const menuItem = (label) => page.locator('.menu-item', { hasText: label });

test('new folder, rename and move to trash go through their dialogs and reload the pane', async () => {
  await page.click('#btnMkdir');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Tạo thư mục trên Drive');
  await page.fill('.overlay .dlg-input', '  Dự án <mới>  ');
  await page.locator('.overlay .primary', { hasText: 'Tạo' }).click();
  await toastIs('Đã tạo thư mục Dự án <mới>');
  await driveRow('Dự án <mới>').waitFor();

  // Renaming to the same name sends nothing.
  await driveRow('Dự án <mới>').click({ button: 'right' });
  await menuItem('Đổi tên…').click();
  assert.equal(await page.inputValue('.overlay .dlg-input'), 'Dự án <mới>');
  apiCalls.length = 0;
  await page.locator('.overlay .primary', { hasText: 'Lưu' }).click();
  await page.waitForSelector('.overlay', { state: 'detached' });
  assert.deepEqual(apiCalls.filter((c) => c.includes('rename')), []);

  await driveRow('Dự án <mới>').click({ button: 'right' });
  await menuItem('Đổi tên…').click();
  await page.fill('.overlay .dlg-input', 'Dự án 2026');
  await page.keyboard.press('Enter');
  await driveRow('Dự án 2026').waitFor();
  assert.equal(await driveRow('Dự án <mới>').count(), 0);

  await driveRow('Dự án 2026').click({ button: 'right' });
  await menuItem('Chuyển vào thùng rác').click();
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Chuyển "Dự án 2026" vào thùng rác?');
  await page.locator('.overlay .danger-btn', { hasText: 'Chuyển vào thùng rác' }).click();
  await toastIs('Đã chuyển 1 mục vào thùng rác');
  await driveRow('Dự án 2026').waitFor({ state: 'detached' });
});

test('Shift+Delete asks with "Huỷ" focused; Escape cancels, Enter on the red button deletes for good', async () => {
  await driveRow('tạm.bin').click();
  await page.keyboard.press('Shift+Delete');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Xoá vĩnh viễn "tạm.bin"?');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Huỷ');
  apiCalls.length = 0;
  await page.keyboard.press('Escape');
  await page.waitForSelector('.overlay', { state: 'detached' });
  assert.deepEqual(apiCalls.filter((c) => c.includes('delete')), []);

  await page.focus('#driveList');
  await page.keyboard.press('Shift+Delete');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await toastIs('Đã xoá vĩnh viễn 1 mục');
  await driveRow('tạm.bin').waitFor({ state: 'detached' });
});

test('share asks, then puts the link on the clipboard', async () => {
  await driveRow('kế hoạch.txt').click({ button: 'right' });
  await menuItem('Sao chép link chia sẻ').click();
  assert.equal(await page.textContent('.overlay .dlg-msg'), 'Bất kỳ ai có link đều xem được "kế hoạch.txt".');
  await page.locator('.overlay .primary', { hasText: 'Tạo & sao chép link' }).click();
  await toastIs('Đã sao chép link chia sẻ: kế hoạch.txt');
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(link, /docA/);
});

test('the Drive menu follows the selection; on the shared drives list only the Delete key still works', async () => {
  await driveRow('kế hoạch.txt').click();
  await driveRow('Ghi chép').click({ modifiers: ['Control'] });
  await driveRow('Ghi chép').click({ button: 'right' });
  const labels = await page.$$eval('.menu .menu-item', (b) => b.map((x) => [x.textContent, x.disabled]));
  assert.deepEqual(labels, [['Tải 2 mục về máy', false], ['Chuyển vào thùng rác', false], ['Xoá vĩnh viễn…', false]]);
  await page.keyboard.press('Escape');

  await page.click('.side-btn[data-loc="team"]');
  await driveRow('Nhóm thiết kế').click({ button: 'right' });
  const team = await page.$$eval('.menu .menu-item', (b) => Object.fromEntries(b.map((x) => [x.textContent, x.disabled])));
  assert.deepEqual(team, {
    'Mở thư mục': false, 'Sao chép link chia sẻ': false, 'Tải thư mục về máy': false,
    'Đổi tên…': true, 'Chuyển vào thùng rác': true, 'Xoá vĩnh viễn…': true,
  });
  await driveRow('Nhóm thiết kế').click();
  await page.keyboard.press('Delete');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Chuyển "Nhóm thiết kế" vào thùng rác?');
  await page.keyboard.press('Escape');
  await page.click('.side-btn[data-loc="my"]');
  await driveRow('kế hoạch.txt').waitFor();
});

test('the local menu offers opening, upload of the uploadable entries and reveal of one entry', async () => {
  const menu = () => page.$$eval('.menu .menu-item', (b) => b.map((x) => [x.textContent, x.disabled]));
  await localRow('sub').click({ button: 'right' });
  assert.deepEqual(await menu(), [['Mở thư mục', false], ['Tải lên Google Drive', false], ['Hiện trong ' + FILE_MANAGER, false]]);
  await page.keyboard.press('Escape');
  await localRow('ảnh.png').click();
  await localRow('hai.txt').click({ modifiers: ['Control'] });
  await localRow('hai.txt').click({ button: 'right' });
  assert.deepEqual(await menu(), [['Tải 2 mục lên Google Drive', false], ['Hiện trong ' + FILE_MANAGER, true]]);
  await page.keyboard.press('Escape');

  await localRow('hai.txt').click();
  await localRow('hai.txt').click({ button: 'right' });
  const reveal = page.waitForRequest((r) => r.url().includes('/api/local/reveal'));
  await menuItem('Hiện trong ' + FILE_MANAGER).click();
  assert.equal(new URL((await reveal).url()).searchParams.get('path'), path.join(downloads, 'hai.txt'));
});

test('transfers refuse without a destination folder and send nothing', async () => {
  await page.click('.side-btn[data-loc="shared"]');
  await driveRow('Thư mục được chia sẻ').waitFor();
  await localRow('hai.txt').click();
  apiCalls.length = 0;
  await page.keyboard.press('Control+U');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Chưa chọn thư mục Drive');
  await page.keyboard.press('Enter');
  await page.click('.side-btn[data-loc="my"]');
  await driveRow('kế hoạch.txt').click();

  await page.click('#btnThisPC');
  await page.waitForFunction(() => Core.S.local.path === '::drives');
  await page.focus('#driveList');
  await page.keyboard.press('Control+Shift+D');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Chưa chọn nơi lưu');
  await page.keyboard.press('Enter');
  assert.deepEqual(apiCalls.filter((c) => c.includes('/api/transfer/')), []);
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await localRow('hai.txt').waitFor();
});

test('dragging Drive rows onto the local pane downloads them; local rows onto the Drive pane upload', async () => {
  await driveRow('kế hoạch.txt').dragTo(page.locator('#localList'));
  await toastIs('Đã thêm 1 mục vào hàng đợi tải xuống');
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) =>
    r.querySelector('.q-name').textContent === 'kế hoạch.txt' && r.querySelector('.q-status').textContent === 'Hoàn tất'));
  assert.equal(readFileSync(path.join(downloads, 'kế hoạch.txt'), 'utf8'), 'một hai ba');
  // A finished batch may reload the local pane; a drag begun during that reload loses its row.
  await page.evaluate(() => Panes.loadLocal());

  // Local rows dropped on their own pane do nothing.
  apiCalls.length = 0;
  await localRow('hai.txt').dragTo(page.locator('#localList'));
  assert.deepEqual(apiCalls.filter((c) => c.includes('/api/transfer/')), []);

  await localRow('sub').dragTo(page.locator('#driveList'));
  await toastIs('Đã thêm 1 mục vào hàng đợi tải lên');
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) =>
    r.querySelector('.q-name').textContent === 'ba.txt' && r.querySelector('.q-status').textContent === 'Hoàn tất'));
  await page.click('#btnDriveRefresh');
  await driveRow('sub').waitFor();
});

test('a dropped Drive link opens the link dialog on the local pane only; files dropped there point to the Drive pane', async () => {
  const drop = (target, data) => page.evaluate(([t, d]) => {
    const dt = new DataTransfer();
    if (d.text) dt.setData('text/plain', d.text);
    if (d.file) dt.items.add(new File(['x'], d.file));
    document.querySelector(t).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [target, data]);
  const link = 'https://drive.google.com/file/d/docA/view';
  await drop('#driveList', { text: link });
  assert.equal(await page.locator('.overlay').count(), 0);
  await drop('#localList', { text: link + '\nsecond line' });
  assert.equal(await page.inputValue('#lkInput'), link);
  await page.keyboard.press('Escape');
  apiCalls.length = 0;
  await drop('#localList', { file: 'từ máy.txt' });
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Thả vào khung Google Drive để tải lên');
  assert.match(await page.textContent('.overlay .dlg-msg'), new RegExp('từ ' + FILE_MANAGER + ' vào khung "Google Drive"'));
  await page.keyboard.press('Enter');
  assert.deepEqual(await rowNames(page, 'local').then((n) => n.includes('từ máy.txt')), false);
  assert.deepEqual(apiCalls.filter((c) => c.includes('/api/transfer/')), []);
});

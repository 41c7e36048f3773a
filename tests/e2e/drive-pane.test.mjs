// The Drive pane and the account against the fake Google service: the
// not-connected state, sign-in through the consent redirect, locations and
// crumbs, stale replies, the error state, toolbar rules and disconnect.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames, selectedNames, screenshot } from './harness.mjs';

const GDOC = 'application/vnd.google-apps.document';
const seed = {
  files: [
    { id: 'fA', name: 'Tài liệu', folder: true },
    { id: 'fB', name: 'Ảnh', folder: true },
    { id: 'r1', name: 'báo cáo 10.pdf', parent: 'fA', size: 3000 },
    { id: 'r2', name: 'báo cáo 2.pdf', parent: 'fA', size: 1000 },
    { id: 'p1', name: 'biển.jpg', parent: 'fB', size: 2048 },
    { id: 'g1', name: 'Ghi chú', mimeType: GDOC },
    { id: 'n1', name: 'khoá.bin', size: 10, canDownload: false },
    { id: 'v1', name: 'phim.mp4', size: 5 * 1024 * 1024, modifiedTime: '2025-06-01T08:30:00.000Z' },
    { id: 's1', name: 'Nhóm', folder: true, parent: 'other', sharedWithMe: true },
    { id: 's2', name: 'chia sẻ.txt', parent: 's1', size: 5 },
    { id: 'd1', name: 'd.txt', parent: 'D1', size: 7 },
  ],
  drives: [{ id: 'D1', name: 'Kho chung' }],
  user: { name: 'Người Dùng Thử', email: 'nguoidung@example.com' },
  quota: { limit: 16106127360, usage: 1073741824 },
};

let h;
let page;
let home;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-home-'));
  makeTree(path.join(home, 'Downloads'), { 'tải lên.txt': 'abc', 'thư mục': {} });
  h = await startHarness({ home, seed });
  page = await h.openApp();
});

after(async () => {
  if (h) await h.close();
  rmSync(home, { recursive: true, force: true });
});

const driveRow = (name) => page.locator('#driveList .row', { has: page.locator(`.nm[title="${name}"]`) });
const localRow = (name) => page.locator('#localList .row', { has: page.locator(`.nm[title="${name}"]`) });

async function driveShows(names) {
  await page.waitForFunction((n) => !Core.S.drive.loading &&
    JSON.stringify([...document.querySelectorAll('#driveList .row .nm')].map((e) => e.textContent)) === JSON.stringify(n), names);
}

async function crumbs() {
  return page.$$eval('#driveCrumbs .crumb', (els) => els.map((e) => e.textContent + (e.classList.contains('cur') ? '*' : '')));
}

test('before sign-in the Drive pane invites to connect and its controls are off', async () => {
  await screenshot(page, 'not-connected-1400x900');
  const empty = page.locator('#driveEmpty');
  assert.equal(await empty.locator('.e-h').textContent(), 'Kết nối không gian của anh');
  assert.equal(await empty.locator('.e-t').textContent(), 'Đăng nhập Google Drive để duyệt file\nvà tải lên chỉ bằng một lần kéo thả.');
  assert.equal(await empty.locator('button').textContent(), 'Kết nối Google Drive');
  assert.equal(await page.locator('#driveFootL').textContent(), '—');
  for (const id of ['sortDrive', 'btnDriveRefresh', 'driveSearch', 'btnLink', 'btnMkdir', 'btnDownload', 'btnUpload']) {
    assert.ok(await page.locator('#' + id).isDisabled(), id);
  }
  assert.equal(await page.locator('.side-btn.active[data-loc]').count(), 0);
  assert.equal(await page.locator('#accEmail').textContent(), 'Kết nối Google Drive');
  assert.equal(await page.locator('#sideVersion').textContent(), 'v0.2.7');
  // A selected local file alone does not enable upload.
  await localRow('tải lên.txt').click();
  assert.ok(await page.locator('#btnUpload').isDisabled());
  assert.equal(await page.locator('#btnUpload').getAttribute('title'), 'Tải 1 mục lên thư mục Drive đang mở');
});

test('signing in from the empty Drive pane connects once and shows My Drive, the account and its quota', async () => {
  const login = page.waitForResponse((r) => r.url().endsWith('/api/login'));
  await page.locator('#driveEmpty button').click();
  const { auth_url: authURL } = await (await login).json();
  // The page shows the toast once it has handled the reply, a moment after it arrives.
  await page.waitForFunction(() => Core.byId('toastText').textContent === 'Đã mở trang đăng nhập Google trong trình duyệt');
  // The user's browser: the consent page redirects to the app's callback.
  const consent = await fetch(authURL, { redirect: 'follow' });
  assert.equal(consent.status, 200);
  await page.waitForFunction(() => Core.byId('toastText').textContent === 'Đã kết nối Google Drive');
  await driveShows(['Ảnh', 'Tài liệu', 'Ghi chú', 'khoá.bin', 'phim.mp4']);
  // The account details come from their own reply, which may land after the listing.
  await page.waitForFunction(() => Core.byId('accEmail').textContent === 'nguoidung@example.com' && Core.byId('sbQuota').textContent !== '');
  assert.equal(await page.locator('#accountBtn').getAttribute('title'), 'Người Dùng Thử · Quản lý kết nối');
  assert.ok(await page.locator('#accountBtn.on').isVisible());
  assert.equal(await page.locator('#sbQuota').textContent(), 'Drive: 1,0 GB / 15,0 GB');
  assert.deepEqual(await crumbs(), ['Drive của tôi*']);
  assert.equal(await page.locator('.side-btn.active').getAttribute('data-loc'), 'my');
  assert.equal(await page.locator('#driveFootL').textContent(), '5 mục');
  assert.equal(await driveRow('Ghi chú').locator('.c-size').textContent(), 'Google Docs');
  // A Google document downloads as its export: a row like any other.
  assert.ok(!(await driveRow('Ghi chú').evaluate((r) => r.classList.contains('dim'))));
  assert.equal(await driveRow('phim.mp4').locator('.c-date').textContent(), '01/06/25 08:30');
  assert.equal(await driveRow('Tài liệu').locator('.c-size').textContent(), '—');
  // Later replies that stay connected do not reload the pane.
  const lists = [];
  page.on('request', (r) => { if (r.url().includes('/api/drive/list')) lists.push(r.url()); });
  await page.evaluate(() => Promise.all([Account.refreshStatus(), Account.refreshStatus()]));
  assert.deepEqual(lists, []);
});

test('folders open into crumbs; back and crumbs return; Backspace keeps the search, the back button clears it', async () => {
  await driveRow('Tài liệu').dblclick();
  await driveShows(['báo cáo 2.pdf', 'báo cáo 10.pdf']);
  assert.deepEqual(await crumbs(), ['Drive của tôi', 'Tài liệu*']);
  await page.locator('#driveSearch').fill('10');
  await driveShows(['báo cáo 10.pdf']);
  await page.locator('#driveList').focus();
  await page.keyboard.press('Backspace');
  await driveShows([]);  // the kept search "10" filters the parent
  assert.equal(await page.locator('#driveEmpty').textContent(), 'Không tìm thấy mục phù hợp');
  assert.equal(await page.locator('#driveSearch').inputValue(), '10');
  await page.locator('#driveSearch').fill('');
  await driveRow('Ảnh').locator('.open-btn').click();
  await driveShows(['biển.jpg']);
  await page.locator('#driveSearch').fill('x');
  await page.locator('#driveCrumbs .crumb-back').click();
  await driveShows(['Ảnh', 'Tài liệu', 'Ghi chú', 'khoá.bin', 'phim.mp4']);
  assert.equal(await page.locator('#driveSearch').inputValue(), '');
  assert.ok(await page.locator('#driveCrumbs .crumb-back').isDisabled());
});

test('shared and team locations: top levels take no uploads or new folders, folders inside do', async () => {
  await page.locator('#localList').focus();
  await localRow('tải lên.txt').click();
  assert.ok(!(await page.locator('#btnUpload').isDisabled()));
  assert.ok(!(await page.locator('#btnMkdir').isDisabled()));

  await page.locator('.side-btn[data-loc="shared"]').click();
  await driveShows(['Nhóm']);
  assert.deepEqual(await crumbs(), ['Được chia sẻ*']);
  assert.equal(await page.locator('.side-btn.active').getAttribute('data-loc'), 'shared');
  assert.ok(await page.locator('#btnUpload').isDisabled());
  assert.ok(await page.locator('#btnMkdir').isDisabled());
  await driveRow('Nhóm').dblclick();
  await driveShows(['chia sẻ.txt']);
  assert.ok(!(await page.locator('#btnUpload').isDisabled()));
  assert.ok(!(await page.locator('#btnMkdir').isDisabled()));
  assert.equal(await page.evaluate(() => Panes.driveFolderID()), 's1');

  await page.locator('.side-btn[data-loc="team"]').click();
  await driveShows(['Kho chung']);
  assert.ok(await page.locator('#btnMkdir').isDisabled());
  await driveRow('Kho chung').dblclick();
  await driveShows(['d.txt']);
  assert.deepEqual(await crumbs(), ['Bộ nhớ dùng chung', 'Kho chung*']);
  await page.locator('#driveCrumbs .crumb', { hasText: 'Bộ nhớ dùng chung' }).click();
  await driveShows(['Kho chung']);
  await page.locator('.side-btn[data-loc="my"]').click();
  await driveShows(['Ảnh', 'Tài liệu', 'Ghi chú', 'khoá.bin', 'phim.mp4']);
});

test('the download button needs a downloadable Drive entry and an open local folder', async () => {
  const dl = page.locator('#btnDownload');
  await driveRow('khoá.bin').click();
  assert.ok(await dl.isDisabled(), 'a blocked file is not downloadable');
  await driveRow('Ghi chú').click({ modifiers: ['Control'] });
  assert.ok(!(await dl.isDisabled()), 'a Google document downloads as its export');
  await driveRow('phim.mp4').click({ modifiers: ['Control'] });
  const local = await page.evaluate(() => Core.S.local.path);
  assert.equal(await dl.getAttribute('title'), 'Tải 2 mục về ' + local);
  assert.equal(await page.locator('#driveFootL').textContent(), '3 mục đã chọn: 5,0 MB');
  await page.locator('#btnThisPC').click();
  await page.waitForFunction(() => Core.S.local.path === '::drives');
  assert.ok(await dl.isDisabled());
  assert.equal(await dl.getAttribute('title'), 'Mở một thư mục trên máy để làm nơi lưu');
  await page.evaluate((p) => Panes.loadLocal(p), local);
  await page.waitForFunction((p) => Core.S.local.path === p, local);
});

test('a Drive reply for folder A is dropped when folder B was opened meanwhile', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route((u) => u.pathname === '/api/drive/list' && u.searchParams.get('folder_id') === 'fA', async (route) => {
    await held;
    await route.continue();
  });
  await page.evaluate(() => { Core.S.drive.crumbs = [{ id: 'fA', name: 'Tài liệu' }]; window.slowLoad = Panes.loadDrive(); });
  assert.equal(await page.locator('#driveEmpty').textContent(), 'Đang tải…');
  await page.locator('#driveCrumbs .crumb', { hasText: 'Drive của tôi' }).click();
  await driveShows(['Ảnh', 'Tài liệu', 'Ghi chú', 'khoá.bin', 'phim.mp4']);
  await driveRow('Ảnh').dblclick();
  await driveShows(['biển.jpg']);
  release();
  await page.evaluate(() => window.slowLoad);
  assert.deepEqual(await rowNames(page, 'drive'), ['biển.jpg']);
  assert.deepEqual(await crumbs(), ['Drive của tôi', 'Ảnh*']);
  await page.unroute(() => true);
});

test('a failed listing shows the error state with the message and "Thử lại"', async () => {
  await page.route('**/api/drive/list?*', (route) => route.fulfill({
    status: 502, contentType: 'text/plain; charset=utf-8', body: 'Google Drive đang bận, thử lại sau.\n' }), { times: 1 });
  await page.locator('#btnDriveRefresh').click();
  const empty = page.locator('#driveEmpty');
  await empty.locator('.e-h', { hasText: 'Chưa tải được thư mục' }).waitFor();
  assert.equal(await empty.locator('.e-t').textContent(), 'Google Drive đang bận, thử lại sau.');
  assert.deepEqual(await rowNames(page, 'drive'), []);
  await empty.locator('button', { hasText: 'Thử lại' }).click();
  await driveShows(['biển.jpg']);
  await screenshot(page, 'drive-1400x900');
});

test('a listing refused for an ended sign-in makes the page check the account, by the reply\'s kind and not its wording', async () => {
  await page.evaluate(() => {
    window.accountChecks = 0;
    const real = Account.refreshStatus;
    Account.refreshStatus = () => { window.accountChecks++; return real(); };
  });
  const cases = [
    { headers: {}, body: 'Phiên đăng nhập hết hạn. Vui lòng đăng nhập lại.', checks: 0 },
    { headers: { 'X-Error-Kind': 'signed-out' }, body: 'Google từ chối gia hạn phiên.', checks: 1 },
  ];
  for (const c of cases) {
    await page.route('**/api/drive/list?*', (route) => route.fulfill({
      status: 502, contentType: 'text/plain; charset=utf-8', headers: c.headers, body: c.body + '\n' }), { times: 1 });
    await page.locator('#btnDriveRefresh').click();
    await page.locator('#driveEmpty .e-t', { hasText: c.body }).waitFor();
    assert.equal(await page.evaluate(() => window.accountChecks), c.checks, c.body);
  }
  await page.locator('#driveEmpty button', { hasText: 'Thử lại' }).click();
  await driveShows(['biển.jpg']);
});

test('at 900×700 the sidebar narrows and the page does not scroll', async () => {
  const small = await h.newPage({ width: 900, height: 700 });
  await small.waitForFunction(() => Core.S.connected && !Core.S.drive.loading && Core.S.drive.items.length > 0 && Core.S.local.items.length > 0);
  assert.equal(await small.locator('.sidebar').evaluate((e) => e.getBoundingClientRect().width), 64);
  assert.ok(!(await small.locator('#btnCoffee').isVisible()));
  assert.ok(!(await small.locator('.brand-name').isVisible()));
  const overflow = await small.evaluate(() => [document.documentElement.scrollWidth - innerWidth,
    document.documentElement.scrollHeight - innerHeight, document.body.scrollHeight - innerHeight]);
  assert.deepEqual(overflow, [0, 0, 0]);
  await screenshot(small, 'drive-900x700');
  await small.close();
});

test('disconnecting after confirmation returns to the not-connected state and keeps the location', async () => {
  await page.locator('.side-btn[data-loc="shared"]').click();
  await driveShows(['Nhóm']);
  await page.locator('#accountBtn').click();
  const menu = page.locator('.menu');
  assert.deepEqual(await menu.locator('.menu-item').allTextContents(),
    ['Làm mới Google Drive', 'Mở Google Drive trên web', 'Ngắt kết nối']);
  // The opening click did not close it; a cancelled confirmation sends nothing.
  const sent = [];
  page.on('request', (r) => { if (r.url().includes('/api/disconnect')) sent.push(r.method()); });
  await menu.locator('.menu-item', { hasText: 'Ngắt kết nối' }).click();
  await page.locator('.overlay .dlg-title', { hasText: 'Ngắt kết nối Google Drive?' }).waitFor();
  await page.keyboard.press('Escape');
  assert.deepEqual(sent, []);
  await page.locator('#accountBtn').click();
  await page.locator('.menu .menu-item', { hasText: 'Ngắt kết nối' }).click();
  await page.locator('.overlay .danger-btn').click();
  await page.locator('#driveEmpty .e-h', { hasText: 'Kết nối không gian của anh' }).waitFor();
  assert.deepEqual(sent, ['POST']);
  assert.equal(await page.locator('#accEmail').textContent(), 'Kết nối Google Drive');
  assert.equal(await page.locator('#sbQuota').textContent(), '');
  assert.equal(await page.locator('#driveFootL').textContent(), '—');
  assert.deepEqual(await page.evaluate(() => [Core.S.location, Core.S.drive.crumbs.length, Core.S.drive.items.length]), ['shared', 0, 0]);
  assert.equal(await page.locator('.side-btn.active[data-loc]').count(), 0);
  assert.ok(await page.locator('#driveSearch').isDisabled());
});

test('stored sign-in at start: the first status reply connects and loads My Drive', async () => {
  await h.signIn();
  await h.restartApp();
  const p = await h.openApp();
  await p.waitForFunction(() => Core.S.connected && !Core.S.drive.loading && Core.S.drive.items.length === 5);
  // The account's name comes with its own reply, beside the listing.
  await p.waitForFunction(() => document.getElementById('accEmail').textContent === 'nguoidung@example.com');
  assert.deepEqual(await p.$$eval('#driveCrumbs .crumb', (els) => els.map((e) => e.textContent)), ['Drive của tôi']);
  await p.close();
});

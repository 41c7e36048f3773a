// What a user of this platform reads and finds: the platform's own words,
// Vietnamese in a face that carries it, accent-insensitive search in both
// panes, the Drive-wide search, the sign-in address in case no browser
// opened, the disconnect warning and opening a local file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames, selectedNames, screenshot } from './harness.mjs';

const seed = {
  files: [
    { id: 'fA', name: 'Tài liệu', folder: true },
    { id: 'fB', name: 'Ảnh', folder: true },
    { id: 'r1', name: 'Báo cáo quý.pdf', parent: 'fA', size: 3000 },
    { id: 'r2', name: 'báo giá.xlsx', parent: 'fB', size: 1000 },
    { id: 'r3', name: 'anh trai.jpg', size: 10 },
    { id: 'held', name: 'đang tải.bin', size: 1024 * 1024 },
  ],
  faults: [{ method: 'GET', pathPrefix: '/drive/v3/files/held', queryContains: 'alt=media', holdAfter: 64 * 1024 }],
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-wd-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, { 'Tài liệu cũ': {}, 'Ảnh nhà': {}, 'ghi chú.txt': 'x', 'Thư nghiệm': {} });
  h = await startHarness({ home, seed });
  page = await h.openApp();
  await page.waitForFunction(() => Core.S.os !== '');
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('while a sign-in is awaited the page shows its address, with a copy button', async () => {
  await page.click('#driveEmpty [data-act="login"]');
  const link = page.locator('#signInLink');
  await link.waitFor();
  const href = await link.getAttribute('href');
  assert.ok(href.startsWith(h.fake.url + '/o/oauth2/v2/auth?'), href);
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.equal(await page.getAttribute('#driveEmpty [data-act="copy-signin"]', 'title'), 'Sao chép địa chỉ đăng nhập');
  await h.signIn();
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0);
  assert.equal(await link.count(), 0);
});

test('texts that name the platform follow the status reply', async () => {
  const os = await page.evaluate(() => Core.S.os);
  assert.equal(os, process.platform === 'win32' ? 'windows' : 'linux');
  await page.locator('#localList .row', { hasText: 'ghi chú.txt' }).click({ button: 'right' });
  assert.equal(await page.locator('.menu-item', { hasText: 'Hiện trong Trình quản lý tệp' }).count(), 1);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+L');
  await page.waitForSelector('.link-dlg');
  const text = await page.textContent('.link-dlg');
  assert.ok(text.includes('Thư mục Tải về'));
  assert.ok(!/Windows|File Explorer|ổ D:/.test(text), text);
  await page.keyboard.press('Escape');
});

test('Vietnamese paths in monospace cells come from one face: every letter as wide as the next', async () => {
  const widths = await page.evaluate(() => {
    const probe = (text) => {
      const s = document.createElement('span');
      s.className = 'mono';
      s.style.fontSize = '20px';
      s.style.whiteSpace = 'pre';
      s.textContent = text;
      document.body.appendChild(s);
      const w = s.getBoundingClientRect().width;
      s.remove();
      return w;
    };
    const viet = 'Thư nghiệm ảnh đẹp Ưu Ời';
    return { viet: probe(viet), plain: probe('x'.repeat(viet.length)) };
  });
  assert.ok(Math.abs(widths.viet - widths.plain) < 0.5, JSON.stringify(widths));
  await page.locator('#localList .row', { hasText: 'Thư nghiệm' }).dblclick();
  await page.waitForFunction(() => Core.S.local.path.endsWith('Thư nghiệm'));
  await page.evaluate(() => Transfers.showQueue(true));
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'đang tải.bin')));
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-dest')].some((d) => d.textContent.includes('Thư nghiệm')));
  await screenshot(page, 'vietnamese-paths');
});

test('the disconnect confirmation says how many transfers will stop', async () => {
  await page.waitForFunction(() => Transfers.activeCount() === 1);
  await page.click('#accountBtn');
  await page.locator('.menu-item', { hasText: 'Ngắt kết nối' }).click();
  const msg = await page.textContent('.overlay .dlg-msg');
  assert.ok(msg.includes('Đang có 1 tác vụ truyền chưa xong; chúng sẽ dừng lại khi ngắt kết nối.'), msg);
  await page.locator('.overlay .ghost', { hasText: 'Huỷ' }).click();
  await page.evaluate(() => Core.api('/api/transfer/cancel', { method: 'POST' }));
});

test('search ignores tone marks and letter case in both panes', async () => {
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await page.waitForFunction((p) => Core.S.local.path === p, downloads);
  for (const [side, text, want] of [
    ['local', 'tai lieu', ['Tài liệu cũ']],
    ['local', 'anh', ['Ảnh nhà']],
    ['drive', 'TAI LIEU', ['Tài liệu']],
    ['drive', 'anh', ['Ảnh', 'anh trai.jpg']],
  ]) {
    await page.fill('#' + side + 'Search', text);
    assert.deepEqual(await rowNames(page, side), want, side + ' ' + text);
  }
  await page.fill('#localSearch', '');
});

test('Enter in the Drive search looks through the whole Drive; a hit opens in its folder', async () => {
  await page.fill('#driveSearch', 'báo');
  assert.equal(await page.isVisible('#driveSearchAll'), true);
  assert.equal(await page.textContent('#driveSearchAll'), 'Tìm trong toàn bộ Drive');
  await page.press('#driveSearch', 'Enter');
  await page.waitForFunction(() => Core.S.drive.found && !Core.S.drive.loading);
  assert.deepEqual((await rowNames(page, 'drive')).sort(), ['Báo cáo quý.pdf', 'báo giá.xlsx'].sort());
  const folders = await page.$$eval('#driveList .row', (rs) => Object.fromEntries(rs.map((r) => [r.querySelector('.nm').textContent, r.querySelector('.in-folder').textContent])));
  assert.deepEqual(folders, { 'Báo cáo quý.pdf': 'Tài liệu', 'báo giá.xlsx': 'Ảnh' });
  assert.ok((await page.textContent('#driveCrumbs .crumb.cur')).includes('báo'));

  await page.locator('#driveList .row', { hasText: 'báo giá.xlsx' }).dblclick();
  await page.waitForFunction(() => !Core.S.drive.found && Core.S.drive.crumbs.length === 1 && !Core.S.drive.loading &&
    document.querySelector('#driveList .row.sel'));
  assert.deepEqual(await page.evaluate(() => Core.S.drive.crumbs), [{ id: 'fB', name: 'Ảnh' }]);
  assert.deepEqual(await selectedNames(page, 'drive'), ['báo giá.xlsx']);
  assert.equal(await page.inputValue('#driveSearch'), '');
});

test('a double click on a local file opens it with its own program', async () => {
  const opened = page.waitForResponse((r) => r.url().includes('/api/local/open'));
  await page.locator('#localList .row', { hasText: 'ghi chú.txt' }).dblclick();
  const r = await opened;
  assert.equal(r.status(), 200);
  assert.equal(new URL(r.url()).searchParams.get('path'), path.join(downloads, 'ghi chú.txt'));
});

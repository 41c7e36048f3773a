// The local pane on real temporary folders: order, sort, search, selection,
// keys, breadcrumbs and the Computer view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames, selectedNames } from './harness.mjs';

let h;
let page;
let home;
let downloads;
const day = (n) => new Date(Date.UTC(2024, 2, n, 12, 0, 0));

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-home-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {
    alpha: { 'inner.txt': 'x' },
    Zeta: {},
    'file10.txt': 'a'.repeat(10),
    'file2.txt': 'b'.repeat(2000),
    'anh.txt': 'c'.repeat(500),
    'Ảnh.txt': 'd'.repeat(500),
  });
  makeTree(path.join(home, 'Documents'), {});
  const times = { alpha: 1, Zeta: 2, 'file10.txt': 5, 'file2.txt': 3, 'anh.txt': 4, 'Ảnh.txt': 6 };
  for (const [n, d] of Object.entries(times)) utimesSync(path.join(downloads, n), day(d), day(d));
  h = await startHarness({ home });
  page = await h.openApp();
});

after(async () => {
  if (h) await h.close();
  rmSync(home, { recursive: true, force: true });
});

async function reset() {
  await page.evaluate(() => {
    Core.S.local.sort = { key: 'name', asc: true, foldersFirst: true };
    localStorage.removeItem('sort-local');
    Core.S.local.sel.clear();
    Core.S.local.anchor = null;
  });
  await page.locator('#localSearch').fill('');
  await openFolder(downloads);
}

async function openFolder(p) {
  await page.evaluate((x) => Panes.loadLocal(x), p);
  await page.waitForFunction((x) => Core.S.local.path === x, p);
}

const row = (name) => page.locator('#localList .row', { has: page.locator(`.nm[title="${name}"]`) });

test('the default folder is Downloads, listed with folders first and names in Vietnamese numeric order', async () => {
  assert.equal(await page.evaluate(() => Core.S.local.path), downloads);
  await reset();
  // anh and Ảnh compare equal at base strength and keep the server's order.
  assert.deepEqual(await rowNames(page, 'local'), ['alpha', 'Zeta', 'anh.txt', 'Ảnh.txt', 'file2.txt', 'file10.txt']);
  assert.equal(await page.locator('#localFootL').textContent(), '6 mục');
  assert.match(await page.locator('#localFootR').textContent(), /^\d+(,\d)? [KMGT]?B trống$/);
  const crumbs = await page.$$eval('#localCrumbs .crumb', (els) => els.map((e) => [e.textContent, e.classList.contains('cur')]));
  assert.deepEqual(crumbs[0], ['Máy tính', false]);
  assert.deepEqual(crumbs[crumbs.length - 1], ['Downloads', true]);
  assert.equal(crumbs.length, 1 + downloads.split('/').filter(Boolean).length);
});

test('column heads: a new key starts newest or largest first, a second click flips it; ties go by name', async () => {
  await reset();
  await page.locator('.cols[data-side="local"] [data-sort="modified"]').click();
  assert.equal(await page.locator('.cols[data-side="local"] [data-sort="modified"]').textContent(), 'Ngày sửa ↓');
  assert.equal(await page.locator('.cols[data-side="local"] [data-sort="name"]').textContent(), 'Tên');
  assert.deepEqual(await rowNames(page, 'local'), ['Zeta', 'alpha', 'Ảnh.txt', 'file10.txt', 'anh.txt', 'file2.txt']);
  await page.locator('.cols[data-side="local"] [data-sort="modified"]').click();
  assert.deepEqual(await rowNames(page, 'local'), ['alpha', 'Zeta', 'file2.txt', 'anh.txt', 'file10.txt', 'Ảnh.txt']);
  await page.locator('.cols[data-side="local"] [data-sort="size"]').click();
  // Equal sizes (anh, Ảnh: 500) keep name order A to Z even though sizes go down.
  assert.deepEqual(await rowNames(page, 'local'), ['alpha', 'Zeta', 'file2.txt', 'anh.txt', 'Ảnh.txt', 'file10.txt']);
  assert.equal(await page.locator('#sortLocal').textContent(), 'Dung lượng');
});

test('the sort menu mixes folders with files and reverses names; the choice survives a reload', async () => {
  await reset();
  await page.locator('#sortLocal').click();
  const menu = page.locator('.menu');
  const box = await menu.boundingBox();
  const btn = await page.locator('#sortLocal').boundingBox();
  assert.equal(Math.round(box.x), Math.round(btn.x));
  assert.equal(Math.round(box.y), Math.round(btn.y + btn.height + 4));
  const ticked = await menu.locator('.menu-item[data-checked="true"]').allTextContents();
  assert.deepEqual(ticked, ['Tên', 'A → Z', 'Trên cùng']);
  await menu.locator('.menu-item', { hasText: 'Z → A' }).click();
  assert.equal(await page.locator('.menu').count(), 0);
  // Folders first, descending: folders Z to A, then files Z to A.
  assert.deepEqual(await rowNames(page, 'local'), ['Zeta', 'alpha', 'file10.txt', 'file2.txt', 'anh.txt', 'Ảnh.txt']);
  await page.locator('#sortLocal').click();
  await page.locator('.menu .menu-item', { hasText: 'Xếp lẫn với file' }).click();
  assert.deepEqual(await rowNames(page, 'local'), ['Zeta', 'file10.txt', 'file2.txt', 'anh.txt', 'Ảnh.txt', 'alpha']);

  await page.reload();
  await page.waitForFunction(() => Core.S.local.path !== '');
  assert.deepEqual(await page.evaluate(() => Core.S.local.sort), { key: 'name', asc: false, foldersFirst: false });
  assert.deepEqual(await rowNames(page, 'local'), ['Zeta', 'file10.txt', 'file2.txt', 'anh.txt', 'Ảnh.txt', 'alpha']);
  assert.equal(await page.locator('.cols[data-side="local"] [data-sort="name"]').textContent(), 'Tên ↓');
});

test('a stored sort record with an unknown key or that is not JSON gives name, ascending, folders first', async () => {
  for (const stored of ['{"key":"type","asc":false,"foldersFirst":false}', 'không phải JSON']) {
    await page.evaluate((v) => localStorage.setItem('sort-local', v), stored);
    await page.reload();
    await page.waitForFunction(() => Core.S.local.path !== '');
    assert.deepEqual(await page.evaluate(() => Core.S.local.sort), { key: 'name', asc: true, foldersFirst: true }, stored);
  }
});

test('search filters at once; Ctrl+A selects only the matches and the footer counts only visible ones', async () => {
  await reset();
  await page.locator('#localSearch').fill('FILE');
  assert.deepEqual(await rowNames(page, 'local'), ['file2.txt', 'file10.txt']);
  assert.equal(await page.locator('#localFootL').textContent(), '2 mục');
  await page.locator('#localList').focus();
  await page.keyboard.press('Control+A');
  assert.deepEqual(await selectedNames(page, 'local'), ['file2.txt', 'file10.txt']);
  assert.equal(await page.locator('#localFootL').textContent(), '2 mục đã chọn: 2,0 KB');
  await page.locator('#localSearch').fill('file1');
  assert.equal(await page.locator('#localFootL').textContent(), '1 mục đã chọn: 10 B');
  await page.locator('#localSearch').fill('zzz');
  assert.equal(await page.locator('#localEmpty').textContent(), 'Không tìm thấy mục phù hợp');
  await page.locator('#localSearch').fill('');
  assert.deepEqual(await selectedNames(page, 'local'), ['file2.txt', 'file10.txt']);
});

test('click, Ctrl+click and Shift+click select; a click on the empty area clears', async () => {
  await reset();
  await row('anh.txt').click();
  assert.deepEqual(await selectedNames(page, 'local'), ['anh.txt']);
  await row('file10.txt').click({ modifiers: ['Shift'] });
  assert.deepEqual(await selectedNames(page, 'local'), ['anh.txt', 'Ảnh.txt', 'file2.txt', 'file10.txt']);
  assert.equal(await page.locator('#localFootL').textContent(), '4 mục đã chọn: 2,9 KB');
  await row('Ảnh.txt').click({ modifiers: ['Control'] });
  assert.deepEqual(await selectedNames(page, 'local'), ['anh.txt', 'file2.txt', 'file10.txt']);
  // Shift+Ctrl adds the range from the new anchor (Ảnh.txt) without clearing.
  await row('alpha').click({ modifiers: ['Control', 'Shift'] });
  assert.deepEqual(await selectedNames(page, 'local'), ['alpha', 'Zeta', 'anh.txt', 'Ảnh.txt', 'file2.txt', 'file10.txt']);
  const listBox = await page.locator('#localList').boundingBox();
  await page.mouse.click(listBox.x + listBox.width / 2, listBox.y + listBox.height - 10);
  assert.deepEqual(await selectedNames(page, 'local'), []);
  assert.equal(await page.locator('#localFootL').textContent(), '6 mục');
});

test('Shift+click after the anchor was filtered out leaves nothing selected', async () => {
  await reset();
  await row('anh.txt').click();
  await page.locator('#localSearch').fill('file');
  await row('file10.txt').click({ modifiers: ['Shift'] });
  assert.deepEqual(await selectedNames(page, 'local'), []);
  assert.deepEqual(await page.evaluate(() => [...Core.S.local.sel]), []);
});

test('arrow keys move from the anchor, Shift extends, Enter opens, Backspace goes up', async () => {
  await reset();
  await page.locator('#localList').focus();
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await selectedNames(page, 'local'), ['alpha']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  assert.deepEqual(await selectedNames(page, 'local'), ['Zeta', 'anh.txt']);
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowDown');
  assert.deepEqual(await selectedNames(page, 'local'), ['file10.txt']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await selectedNames(page, 'local'), []);
  await row('alpha').click();
  await page.keyboard.press('Enter');
  await page.waitForFunction((p) => Core.S.local.path === p, path.join(downloads, 'alpha'));
  assert.deepEqual(await rowNames(page, 'local'), ['inner.txt']);
  assert.equal(await page.locator('#localSearch').inputValue(), '');
  await page.locator('#localList').focus();
  await page.keyboard.press('Backspace');
  await page.waitForFunction((p) => Core.S.local.path === p, downloads);
  // Going up selects the folder it came from.
  await page.waitForFunction(() => Core.S.local.sel.size === 1);
  assert.deepEqual(await selectedNames(page, 'local'), ['alpha']);
});

test('a crumb loads its folder; the back button loads the parent', async () => {
  await openFolder(path.join(downloads, 'alpha'));
  await page.locator('#localCrumbs .crumb', { hasText: path.basename(home) }).click();
  await page.waitForFunction((p) => Core.S.local.path === p, home);
  await page.locator('#localCrumbs .crumb-back').click();
  await page.waitForFunction((p) => Core.S.local.path === p, path.dirname(home));
});

test('the Computer view lists places then volumes in the server order; Backspace there does nothing', async () => {
  await reset();
  await page.locator('#btnThisPC').click();
  await page.waitForFunction(() => Core.S.local.path === '::drives');
  const rows = await page.$$eval('#localList .row', (els) => els.map((r) => [
    r.querySelector('.nm').textContent, r.querySelector('.c-date').textContent, r.querySelector('.c-size').textContent,
    r.getAttribute('draggable')]));
  // Only the places that exist in HOME, in their fixed order.
  assert.deepEqual(rows.slice(0, 2), [['Downloads', '', '', null], ['Documents', '', '', null]]);
  const root = rows.find((r) => r[0] === 'Ổ /');
  assert.ok(root, 'the root volume is listed');
  assert.match(root[2], / trống$/);
  assert.equal(await page.locator('#localFootR').textContent(), '');
  assert.ok(await page.locator('#localCrumbs .crumb-back').isDisabled());
  assert.ok(await page.locator('#localCrumbs .crumb.cur', { hasText: 'Máy tính' }).isVisible());
  await page.evaluate(() => { Core.S.local.sort = { key: 'name', asc: false, foldersFirst: false }; Panes.renderList('local'); });
  assert.deepEqual((await rowNames(page, 'local')).slice(0, 2), ['Downloads', 'Documents']);

  await page.locator('#localList').focus();
  await page.keyboard.press('Backspace');
  await page.evaluate(() => Panes.loadLocal());  // a reload settles any request the key might have sent
  assert.equal(await page.evaluate(() => Core.S.local.path), '::drives');

  await row('Ổ /').dblclick();
  await page.waitForFunction(() => Core.S.local.path === '/');
  assert.equal(await page.evaluate(() => Core.S.local.parent), '::drives');
  await page.locator('#localList').focus();
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => Core.S.local.path === '::drives');
  await page.keyboard.press('Control+O');
  await reset();
});

test('a reply for a folder opened before another is dropped', async () => {
  await reset();
  let release;
  const held = new Promise((r) => { release = r; });
  const alphaPath = path.join(downloads, 'alpha');
  await page.route((u) => u.pathname === '/api/local/list' && u.searchParams.get('path') === alphaPath, async (route) => {
    await held;
    await route.continue();
  });
  await page.evaluate((p) => { window.alphaLoad = Panes.loadLocal(p); }, alphaPath);
  await openFolder(path.join(downloads, 'Zeta'));
  release();
  await page.evaluate(() => window.alphaLoad);  // alpha's reply has been handled
  assert.equal(await page.evaluate(() => Core.S.local.path), path.join(downloads, 'Zeta'));
  assert.equal(await page.locator('#localEmpty').textContent(), 'Không có mục nào');
  await page.unroute(() => true);
});

test('a folder that cannot be opened shows the server message and keeps the pane as it was', async () => {
  await reset();
  await row('file2.txt').click();
  await page.evaluate(() => Panes.loadLocal('/không/có/đâu'));
  assert.equal(await page.locator('#toast.error').count(), 1);
  assert.match(await page.locator('#toastText').textContent(), /^Không thể mở thư mục \/không\/có\/đâu: /);
  assert.equal(await page.evaluate(() => Core.S.local.path), downloads);
  assert.deepEqual(await selectedNames(page, 'local'), ['file2.txt']);
});

test('reloading the same folder keeps the search and the selection of entries that still exist', async () => {
  await reset();
  await page.locator('#localSearch').fill('file');
  await row('file2.txt').click();
  await page.evaluate(() => Panes.loadLocal());
  assert.equal(await page.locator('#localSearch').inputValue(), 'file');
  assert.deepEqual(await selectedNames(page, 'local'), ['file2.txt']);
});

test('F5 and Ctrl+R reload in place, also while typing; Ctrl+F finds the search; Ctrl+O is ignored while typing', async () => {
  await reset();
  await page.evaluate(() => { window.notReloaded = true; });
  await row('file2.txt').click();
  let listed = page.waitForResponse((r) => r.url().includes('/api/local/list'));
  await page.keyboard.press('F5');
  await listed;
  await page.keyboard.press('Control+F');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'localSearch');
  listed = page.waitForResponse((r) => r.url().includes('/api/local/list'));
  await page.keyboard.press('Control+R');
  await listed;
  await page.keyboard.press('Control+O');
  await page.evaluate(() => Panes.loadLocal());  // settles whatever the keys started
  assert.equal(await page.evaluate(() => window.notReloaded && Core.S.local.path), downloads);
  assert.deepEqual(await selectedNames(page, 'local'), ['file2.txt']);
  await page.locator('#localList').focus();
  await page.keyboard.press('Control+O');
  await page.waitForFunction(() => Core.S.local.path === '::drives');
});

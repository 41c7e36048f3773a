// Keyboard and screen-reader use of the page: the focus ring and current
// row, lists as listboxes, focus kept inside dialogs and given back, the
// row-menu and rename keys, going up to the folder one came from, and axe
// over the page's main states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, selectedNames, screenshot } from './harness.mjs';

const seed = {
  files: [
    { id: 'fA', name: 'Tài liệu', folder: true },
    { id: 'fB', name: 'Ảnh', folder: true },
    { id: 'r1', name: 'báo cáo.pdf', parent: 'fA', size: 3000 },
    { id: 'x1', name: 'đổi tên.txt', size: 10 },
    { id: 'x2', name: 'xoá.txt', size: 10 },
    { id: 'held', name: 'đang tải.bin', size: 1024 * 1024 },
  ],
  faults: [{ method: 'GET', pathPrefix: '/drive/v3/files/held', queryContains: 'alt=media', holdAfter: 64 * 1024 }],
};

let h;
let page;
let home;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-kb-'));
  makeTree(path.join(home, 'Downloads'), { 'Con': { 'a.txt': 'a' }, 'b.txt': 'b' });
  h = await startHarness({ home, seed });
  page = await h.openSignedIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const focused = () => page.evaluate(() => {
  const a = document.activeElement;
  return a.id || a.className || a.tagName;
});
const inDialog = () => page.evaluate(() => !!document.activeElement.closest('.overlay'));

async function axe(state) {
  const r = await new AxeBuilder({ page }).analyze();
  const found = r.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  assert.deepEqual(found, [], 'axe in ' + state);
}

test('the lists are listboxes whose rows are options; Tab shows a focus ring and the current row', async () => {
  assert.equal(await page.getAttribute('#driveList', 'role'), 'listbox');
  assert.equal(await page.getAttribute('#driveList', 'aria-multiselectable'), 'true');
  assert.deepEqual(await page.$$eval('#driveList .row', (rs) => [...new Set(rs.map((r) => r.getAttribute('role')))]), ['option']);

  // The sorting column heads come between the search field and the list.
  await page.focus('#localSearch');
  for (const head of ['Tên ↑', 'Ngày sửa', 'Dung lượng']) {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), head);
  }
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'localList');
  await page.keyboard.press('ArrowDown');
  const cur = page.locator('#localList .row.cur');
  assert.equal(await cur.getAttribute('aria-selected'), 'true');
  assert.equal(await page.getAttribute('#localList', 'aria-activedescendant'), await cur.getAttribute('id'));
  assert.equal(await page.$eval('#localList', (l) => getComputedStyle(l).outlineStyle), 'solid');
  assert.notEqual(await cur.evaluate((r) => getComputedStyle(r).boxShadow), 'none');
  await screenshot(page, 'focus-ring');
  await axe('the connected page with a focused list');
});

test('Backspace goes up and selects the folder one came from, in both panes', async () => {
  await page.locator('#localList .row', { hasText: 'Con' }).dblclick();
  await page.waitForFunction(() => Core.S.local.path.endsWith('/Con'));
  await page.focus('#localList');
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => document.querySelector('#localList .row.sel.cur'));
  assert.deepEqual(await selectedNames(page, 'local'), ['Con']);

  await page.locator('#driveList .row', { hasText: 'Tài liệu' }).click();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Core.S.drive.crumbs.length === 1 && !Core.S.drive.loading);
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => Core.S.drive.crumbs.length === 0 && document.querySelector('#driveList .row.sel.cur'));
  assert.deepEqual(await selectedNames(page, 'drive'), ['Tài liệu']);
});

test('F2 renames; Tab stays inside the dialog and the focus returns to the list', async () => {
  await page.locator('#driveList .row', { hasText: 'đổi tên.txt' }).click();
  await page.keyboard.press('F2');
  await page.waitForSelector('.overlay .dlg-input');
  assert.equal(await page.getAttribute('.overlay .dialog', 'aria-modal'), 'true');
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await inDialog(), 'Tab ' + (i + 1) + ' left the dialog');
  }
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Shift+Tab');
    assert.ok(await inDialog(), 'Shift+Tab ' + (i + 1) + ' left the dialog');
  }
  await axe('the rename dialog');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.overlay').count(), 0);
  assert.equal(await focused(), 'driveList');

  await page.keyboard.press('F2');
  await page.locator('.overlay .dlg-input').fill('đã đổi.txt');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Core.S.drive.items.some((e) => e.name === 'đã đổi.txt'));
  assert.equal(await focused(), 'driveList');
});

test('Shift+F10 and the menu key open the row menu; arrows move in it, Escape gives the focus back', async () => {
  for (const key of ['Shift+F10', 'ContextMenu']) {
    await page.locator('#driveList .row', { hasText: 'xoá.txt' }).click();
    await page.keyboard.press(key);
    await page.waitForSelector('.menu');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('menu-item')), true, key);
    const first = await page.evaluate(() => document.activeElement.textContent);
    await page.keyboard.press('ArrowDown');
    assert.notEqual(await page.evaluate(() => document.activeElement.textContent), first);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.menu').count(), 0);
    assert.equal(await focused(), 'driveList', key);
  }
  // The menu's rename entry, chosen by keyboard, leaves the focus on the list.
  await page.keyboard.press('Shift+F10');
  await page.waitForSelector('.menu');
  while (!(await page.evaluate(() => document.activeElement.textContent)).startsWith('Đổi tên')) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.overlay .dlg-input');
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'driveList');
});

test('the permanent delete starts on "Huỷ"; Tab reaches the red button', async () => {
  await page.locator('#driveList .row', { hasText: 'xoá.txt' }).click();
  await page.keyboard.press('Shift+Delete');
  await page.waitForSelector('.overlay .danger-btn');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'ghost');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'danger-btn');
  assert.ok(await inDialog());
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'driveList');
});

test('toasts are announced, buttons named, and the queue with a running row passes axe', async () => {
  assert.equal(await page.getAttribute('#toast', 'aria-live'), 'polite');
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'đang tải.bin')));
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-status')].some((s) => s.textContent === 'Đang truyền'));
  const unnamed = await page.$$eval('#qList button', (bs) => bs.filter((b) => !b.getAttribute('aria-label')).length);
  assert.equal(unnamed, 0);
  await axe('the queue with a running transfer');
});

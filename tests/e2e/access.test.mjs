// Keyboard and screen-reader use of the lists, the queue and the dialogs:
// the list keys and type-to-find, sortable column heads, a focus ring on
// every control, what rows and queue buttons say, live regions, the link
// dialog's radio group, the delete confirmations, and axe with the text size
// over the page's main states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, rowNames, selectedNames, screenshot } from './harness.mjs';

const MANY = Array.from({ length: 40 }, (_, i) => 'zz ' + String(i).padStart(2, '0') + '.bin');
const PDF_SIZE = 1258291;  // 1,2 MB
const FORM = 'application/vnd.google-apps.form';  // a kind that cannot be exported: dimmed

const seed = {
  files: [
    { id: 'fAnh', name: 'Ảnh', folder: true, modifiedTime: '2024-06-27T10:00:00.000Z' },
    { id: 'fTai', name: 'Tài liệu', folder: true },
    { id: 'an', name: 'an.txt', size: 10 },
    { id: 'anht', name: 'anh trai.txt', size: 10 },
    { id: 'bc', name: 'báo cáo.pdf', size: PDF_SIZE },
    { id: 'doc', name: 'Bản vẽ', mimeType: FORM, modifiedTime: '2025-03-05T08:00:00.000Z' },
    { id: 'held', name: 'đang tải.bin', size: 1024 * 1024 },
    ...MANY.map((name, i) => ({ id: 'z' + i, name, size: 100 + i })),
  ],
  faults: [{ method: 'GET', pathPrefix: '/drive/v3/files/held', queryContains: 'alt=media', holdAfter: 64 * 1024 }],
};

let h;
let page;
let home;
let downloads;
const apiCalls = [];

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-access-'));
  downloads = path.join(home, 'Downloads');
  const tree = { 'Ảnh': { 'x.txt': 'x' }, 'Tài liệu': {}, 'an.txt': 'a', 'anh trai.txt': 'a', 'báo cáo.pdf': 'p'.repeat(PDF_SIZE) };
  for (const name of MANY) tree[name] = 'z';
  makeTree(downloads, tree);
  const june = new Date('2024-06-27T10:00:00Z');
  utimesSync(path.join(downloads, 'Ảnh'), june, june);
  h = await startHarness({ home, seed });
  page = await h.openApp();
  page.on('request', (r) => { if (r.url().includes('/api/')) apiCalls.push(r.method() + ' ' + new URL(r.url()).pathname); });
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// Serious and critical violations, with the elements they name. (A pop-up
// menu sits outside the landmarks, a moderate finding left aside.)
async function axe(p, state) {
  const r = await new AxeBuilder({ page: p }).analyze();
  const found = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.impact + ' ' + v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  assert.deepEqual(found, [], 'axe in ' + state);
}

// Visible text set under 12 px, as "size: text".
function smallText(p) {
  return p.evaluate(() => {
    const out = [];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (!n.textContent.trim() || !el || !el.getClientRects().length) continue;
      const cs = getComputedStyle(el);
      if (cs.visibility !== 'visible' || el.closest('[aria-hidden="true"], .hidden')) continue;
      if (parseFloat(cs.fontSize) < 12) out.push(cs.fontSize + ': ' + n.textContent.trim().slice(0, 40));
    }
    return out;
  });
}

async function checkState(p, state) {
  await axe(p, state);
  assert.deepEqual(await smallText(p), [], 'text under 12 px in ' + state);
}

const curName = (side) => page.$eval(`#${side}List .row.cur .nm`, (e) => e.textContent);
const row = (side, name) => page.locator(`#${side}List .row`, { has: page.locator(`.nm[title="${name}"]`) });
const focusedText = () => page.evaluate(() => document.activeElement.textContent);

test('signed out, the empty Drive pane passes axe with no text under 12 px', async () => {
  await page.locator('#driveEmpty .e-h').waitFor();
  await checkState(page, 'the signed-out page');
  await h.signIn();
  await page.evaluate(() => Account.refreshStatus());
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0 && !Core.S.drive.loading);
});

test('Home, End, the page keys, Ctrl+arrows with Space, and Shift+End move through both lists', async () => {
  for (const side of ['local', 'drive']) {
    const names = await rowNames(page, side);
    const last = names.length - 1;
    await page.focus(`#${side}List`);
    await page.keyboard.press('End');
    assert.equal(await curName(side), names[last], side);
    assert.deepEqual(await selectedNames(page, side), [names[last]], side);
    const pageRows = await page.$eval(`#${side}List`, (l) => Math.floor(l.clientHeight / l.querySelector('.row').offsetHeight) - 1);
    assert.ok(pageRows > 1 && pageRows < last, side + ' page of ' + pageRows);
    await page.keyboard.press('PageUp');
    assert.equal(await curName(side), names[last - pageRows], side);
    // The current row is scrolled into sight.
    assert.ok(await page.$eval(`#${side}List`, (l) => {
      const r = l.querySelector('.row.cur').getBoundingClientRect();
      const b = l.getBoundingClientRect();
      return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
    }), side);
    await page.keyboard.press('PageDown');
    assert.equal(await curName(side), names[last], side);
    await page.keyboard.press('Home');
    assert.equal(await curName(side), names[0], side);
    assert.deepEqual(await selectedNames(page, side), [names[0]], side);

    // Ctrl moves the current row only; Space toggles it.
    await page.keyboard.press('Control+ArrowDown');
    await page.keyboard.press('Control+ArrowDown');
    assert.equal(await curName(side), names[2], side);
    assert.deepEqual(await selectedNames(page, side), [names[0]], side);
    assert.equal(await page.getAttribute(`#${side}List`, 'aria-activedescendant'), await page.getAttribute(`#${side}List .row.cur`, 'id'));
    await page.keyboard.press(' ');
    assert.deepEqual(await selectedNames(page, side), [names[0], names[2]], side);
    assert.equal(await page.getAttribute(`#${side}List .row.cur`, 'aria-selected'), 'true');
    await page.keyboard.press(' ');
    assert.deepEqual(await selectedNames(page, side), [names[0]], side);
    assert.equal(await page.getAttribute(`#${side}List .row.cur`, 'aria-selected'), 'false');

    await page.keyboard.press('Shift+End');
    assert.deepEqual(await selectedNames(page, side), [names[0], ...names.slice(2)], side);
    await page.keyboard.press('Escape');
  }
});

test('typing finds by name prefix, tone marks and case aside, in both lists', async () => {
  // Shift alone ends a prefix, as a pause would. Each case starts where the
  // one before it left the current row. Only Drive has "đang tải.bin".
  const cases = [
    ['anh', 'Ảnh', 'Ảnh'],
    ['anh t', 'anh trai.txt', 'anh trai.txt'],
    ['BAO', 'báo cáo.pdf', 'báo cáo.pdf'],
    ['dang', 'báo cáo.pdf', 'đang tải.bin'],  // no match locally: the current row stays
    ['a', 'Ảnh', 'Ảnh'],  // the next name with that letter after the current row, wrapping
    ['aa', 'anh trai.txt', 'anh trai.txt'],  // a repeated letter steps on each time
    ['zz 39', 'zz 39.bin', 'zz 39.bin'],
    ['qq', 'zz 39.bin', 'zz 39.bin'],
  ];
  for (const side of ['local', 'drive']) {
    await page.focus(`#${side}List`);
    for (const [typed, localExpected, driveExpected] of cases) {
      const expected = side === 'local' ? localExpected : driveExpected;
      await page.keyboard.press('Shift');
      await page.keyboard.type(typed);
      assert.equal(await curName(side), expected, side + ' "' + typed + '"');
      assert.deepEqual(await selectedNames(page, side), [expected], side + ' "' + typed + '"');
    }
    await page.keyboard.press('Escape');
  }
});

test('the sorting column heads take Tab, sort with Enter and Space, and carry aria-sort', async () => {
  const sorts = (side) => page.$$eval(`.cols[data-side="${side}"] [role="columnheader"]`,
    (hs) => hs.map((x) => x.textContent.split(' ')[0] + ':' + (x.getAttribute('aria-sort') || '')));
  for (const side of ['local', 'drive']) {
    assert.deepEqual(await sorts(side), ['Tên:ascending', 'Ngày:', 'Dung:'], side);
    await page.focus(`#${side}Search`);
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(), 'Tên ↑', side);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await sorts(side), ['Tên:', 'Ngày:descending', 'Dung:'], side);
    await page.keyboard.press(' ');
    assert.deepEqual(await sorts(side), ['Tên:', 'Ngày:ascending', 'Dung:'], side);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await sorts(side), ['Tên:', 'Ngày:', 'Dung:descending'], side);
    const names = await rowNames(page, side);
    // Local files but the PDF are all one byte: the names decide, A to Z.
    assert.deepEqual(names.slice(2, 4), ['báo cáo.pdf', side === 'drive' ? 'đang tải.bin' : 'an.txt'], side);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), side + 'List');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await sorts(side), ['Tên:ascending', 'Ngày:', 'Dung:'], side);
  }
});

test('rows say what they are', async () => {
  const label = (side, name) => row(side, name).getAttribute('aria-label');
  const cases = [
    ['drive', 'Ảnh', 'Thư mục Ảnh, sửa 27/06/24'],
    ['drive', 'báo cáo.pdf', 'Tệp báo cáo.pdf, 1,2 MB'],
    ['drive', 'Bản vẽ', 'Tài liệu Google Bản vẽ, sửa 05/03/25'],
    ['local', 'Ảnh', 'Thư mục Ảnh, sửa 27/06/24'],
    ['local', 'báo cáo.pdf', 'Tệp báo cáo.pdf, 1,2 MB'],
  ];
  for (const [side, name, expected] of cases) assert.equal(await label(side, name), expected, side + ' ' + name);
});

test('every control reached by Tab shows an unclipped focus ring', async () => {
  await page.evaluate(() => Transfers.showQueue(true));
  await page.evaluate(() => document.activeElement.blur());
  const seen = new Set();
  const faults = [];
  for (let i = 0; i < 150; i++) {
    await page.keyboard.press('Tab');
    const r = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      if (el.tabWalkSeen) return { again: true };
      el.tabWalkSeen = true;
      const where = el.closest('[id]');
      const name = el.id || ((where ? where.id + ' ' : '') + el.className + ' ' +
        (el.getAttribute('aria-label') || el.textContent.trim())).slice(0, 80);
      const cs = getComputedStyle(el);
      const width = cs.outlineStyle === 'none' ? 0 : parseFloat(cs.outlineWidth);
      if (width < 2) return { name, fault: 'no ring' };
      // The ring's outer edge must not be cut off by a clipping box around it.
      const grow = width + parseFloat(cs.outlineOffset);
      const b = el.getBoundingClientRect();
      const ring = { l: b.left - grow, t: b.top - grow, r: b.right + grow, btm: b.bottom + grow };
      for (let a = el.parentElement; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        if (ring.l < c.left - 0.5 || ring.t < c.top - 0.5 || ring.r > c.right + 0.5 || ring.btm > c.bottom + 0.5) {
          return { name, fault: 'ring clipped by ' + (a.id || a.className) };
        }
      }
      return { name };
    });
    if (!r) continue;
    if (r.again) break;
    seen.add(r.name);
    if (r.fault) faults.push(r.name + ': ' + r.fault);
  }
  assert.deepEqual(faults, []);
  for (const id of ['localSearch', 'driveSearch', 'localList', 'driveList', 'qPause', 'btnLink']) assert.ok(seen.has(id), id + ' never took the focus');
  assert.ok([...seen].some((n) => n.includes('Ngày sửa')), 'no column head took the focus');
  await page.focus('#driveSearch');
  await screenshot(page, 'search-focus-ring');
  await page.evaluate(() => Transfers.showQueue(false));
});

test('connected with both panes listed, a Google document dimmed, a menu open: axe and text size', async () => {
  await page.locator('#driveList .row.dim').waitFor();
  await row('drive', 'Bản vẽ').click();
  await page.focus('#driveList');
  await checkState(page, 'both panes listed with a dimmed document selected');
  await screenshot(page, 'dimmed-document');
  await row('drive', 'báo cáo.pdf').click({ button: 'right' });
  await page.locator('.menu').waitFor();
  await checkState(page, 'the Drive row menu');
  await page.keyboard.press('Escape');
});

test('the link dialog offers its save places as a radio group', async () => {
  await page.keyboard.press('Control+L');
  await page.locator('.link-dlg').waitFor();
  const group = page.locator('.link-dlg [role="radiogroup"]');
  assert.equal(await page.textContent('#' + await group.getAttribute('aria-labelledby')), 'THƯ MỤC LƯU TRÊN MÁY');
  const radios = () => group.locator('[role="radio"]').evaluateAll((rs) =>
    rs.map((r) => [r.querySelector('.dest-title').textContent, r.getAttribute('aria-checked'), r.tabIndex, r.classList.contains('on')]));
  assert.deepEqual(await radios(), [['Thư mục đang mở', 'true', 0, true], ['Downloads', 'false', -1, false]]);
  await checkState(page, 'the link dialog');
  // One Tab stop for the group; arrows choose.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-checked')), 'true');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await radios(), [['Thư mục đang mở', 'false', -1, false], ['Downloads', 'true', 0, true]]);
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.dest-title').textContent), 'Downloads');
  await page.keyboard.press('Tab');
  assert.equal(await focusedText(), 'Huỷ');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual((await radios()).map((r) => r[1]), ['true', 'false']);
  await page.keyboard.press('Escape');
  await page.locator('.overlay').waitFor({ state: 'detached' });
});

test('the delete confirmations name what they delete and start on "Huỷ"; Enter there deletes nothing', async () => {
  const cases = [
    [['báo cáo.pdf'], 'Delete', 'Chuyển "báo cáo.pdf" vào thùng rác?', 'Anh có thể khôi phục'],
    [['báo cáo.pdf'], 'Shift+Delete', 'Xoá vĩnh viễn "báo cáo.pdf"?', 'Hành động này không thể hoàn tác.'],
    [['an.txt', 'anh trai.txt'], 'Delete', 'Chuyển 2 mục vào thùng rác?', '"an.txt" và "anh trai.txt".\n\nAnh có thể khôi phục'],
    [['an.txt', 'anh trai.txt', 'Bản vẽ'], 'Shift+Delete', 'Xoá vĩnh viễn 3 mục?', '"an.txt", "anh trai.txt" và "Bản vẽ".\n\nHành động'],
    [['an.txt', 'anh trai.txt', 'Bản vẽ', 'báo cáo.pdf', 'đang tải.bin'], 'Delete', 'Chuyển 5 mục vào thùng rác?',
      '"an.txt", "anh trai.txt", "Bản vẽ" và 2 mục khác.\n\nAnh có thể khôi phục'],
  ];
  apiCalls.length = 0;
  for (const [names, key, title, message] of cases) {
    await row('drive', names[0]).click();
    for (const n of names.slice(1)) await row('drive', n).click({ modifiers: ['Control'] });
    await page.keyboard.press(key);
    await page.locator('.overlay .dlg-title').waitFor();
    assert.equal(await page.textContent('.overlay .dlg-title'), title);
    assert.ok((await page.textContent('.overlay .dlg-msg')).startsWith(message), await page.textContent('.overlay .dlg-msg'));
    assert.equal(await page.evaluate(() => document.activeElement.className + ' ' + document.activeElement.textContent), 'ghost Huỷ', title);
    if (names.length === 5) await checkState(page, 'the delete dialog');
    await page.keyboard.press('Enter');
    await page.locator('.overlay').waitFor({ state: 'detached' });
  }
  assert.deepEqual(apiCalls.filter((c) => c.includes('delete')), []);
  assert.equal(await row('drive', 'báo cáo.pdf').count(), 1);
});

test('queue rows are a list whose buttons name their file; progress bars and the status bar speak', async () => {
  assert.equal(await page.getAttribute('#qList', 'role'), 'list');
  const bar = await page.$eval('#sbText', (e) => {
    const live = e.closest('[aria-live]');
    return live && [live.tagName, live.getAttribute('aria-live'), live.getAttribute('role')];
  });
  assert.deepEqual(bar, ['FOOTER', 'polite', 'group']);
  assert.equal(await page.getAttribute('#toast', 'aria-live'), 'polite');

  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'đang tải.bin' || e.name === 'an.txt')));
  await page.waitForFunction(() => {
    const st = [...document.querySelectorAll('#qList .q-row')].map((r) => r.querySelector('.q-status').textContent);
    return st.includes('Đang truyền') && st.includes('Hoàn tất');
  });
  assert.deepEqual(await page.$$eval('#qList > *', (rs) => [...new Set(rs.map((r) => r.getAttribute('role')))]), ['listitem']);
  const q = (name) => page.locator('#qList .q-row', { has: page.locator('.q-name', { hasText: name }) });
  const labels = (name) => q(name).locator('button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
  assert.deepEqual(await labels('đang tải.bin'), ['Tạm dừng tải đang tải.bin', 'Huỷ tải đang tải.bin']);
  assert.deepEqual(await labels('an.txt'), ['Mở an.txt', 'Mở thư mục chứa an.txt', 'Xoá an.txt khỏi danh sách']);
  const running = q('đang tải.bin').locator('[role="progressbar"]');
  assert.equal(await running.getAttribute('aria-label'), 'Tiến độ đang tải.bin');
  assert.equal(await running.getAttribute('aria-valuemin'), '0');
  assert.equal(await running.getAttribute('aria-valuemax'), '100');
  const now = Number(await running.getAttribute('aria-valuenow'));
  assert.equal(now, Math.floor(await running.locator('.q-fill').evaluate((f) => parseFloat(f.style.width))));
  assert.equal(await q('an.txt').locator('[role="progressbar"]').getAttribute('aria-valuenow'), '100');
  await checkState(page, 'the queue with a running and a finished entry');
  await screenshot(page, 'queue-entries');
});

test('queue entries of every kind: button names, and a bar without a value when the size is unknown', async () => {
  // A page of its own, whose queue replies are made up for the kinds the
  // real queue rarely holds at once.
  const p = await h.newPage();
  const items = [
    { id: 'w', status: 'waiting', direction: 'download', name: 'chưa rõ.bin', total_bytes: 0, done_bytes: 0 },
    { id: 'c', status: 'completed', direction: 'upload', name: 'trống.txt', total_bytes: 0, done_bytes: 0 },
    { id: 'u', status: 'working', direction: 'upload', name: 'lên.bin', total_bytes: 1000, done_bytes: 250, speed: 10 },
    { id: 'o', status: 'paused', direction: 'download', name: 'quá.bin', total_bytes: 100, done_bytes: 300 },
    { id: 'f', status: 'failed', direction: 'download', name: 'hỏng.bin', total_bytes: 100, done_bytes: 10, error_msg: 'Mất mạng' },
    { id: 'r', status: 'restored', direction: 'upload', name: 'cũ.bin', total_bytes: 100, done_bytes: 10 },
  ];
  let polls = 0;
  await p.route('**/api/transfer/queue*', (route) => {
    polls++;
    route.fulfill({ contentType: 'application/json', body: JSON.stringify({ paused: false, items }) });
  });
  await p.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 6);
  const seen = await p.$$eval('#qList .q-row', (rs) => Object.fromEntries(rs.map((r) => {
    const bar = r.querySelector('[role="progressbar"]');
    return [r.querySelector('.q-name').textContent,
      [bar.getAttribute('aria-valuenow'), [...r.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))]];
  })));
  assert.deepEqual(seen, {
    'chưa rõ.bin': [null, ['Huỷ tải chưa rõ.bin']],
    'trống.txt': ['100', ['Xoá trống.txt khỏi danh sách']],
    'lên.bin': ['25', ['Huỷ tải lên lên.bin']],
    'quá.bin': ['100', ['Huỷ tải quá.bin']],
    'hỏng.bin': ['10', ['Thử lại tải hỏng.bin', 'Xoá hỏng.bin khỏi danh sách']],
    'cũ.bin': ['10', ['Tiếp tục tải lên cũ.bin', 'Huỷ tải lên cũ.bin']],
  });
  // An unchanged reply leaves the live status bar alone, so nothing is read out twice.
  await p.evaluate(() => {
    window.statusChanges = 0;
    new MutationObserver((m) => { window.statusChanges += m.length; })
      .observe(document.getElementById('sbText'), { childList: true, characterData: true, subtree: true });
  });
  for (let i = 0; i < 3; i++) await p.waitForResponse((r) => r.url().includes('/api/transfer/queue'));
  assert.ok(polls > 3);
  assert.equal(await p.evaluate(() => window.statusChanges), 0);
  await p.context().close();
});

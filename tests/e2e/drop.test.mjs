// Files and folders dropped on the Drive pane from the computer. The drop is
// a real one: Chromium's input layer (DevTools Input.dispatchDragEvent)
// drags files and folders from the disk, as a file manager does, so the
// page reads real entries. Their bytes reach Drive through the program byte
// for byte, in the dropped folder tree; the receiving step shows its
// progress and can be cancelled; a file dropped without an entry (a page's
// own DataTransfer) goes the same way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, apiFetch } from './harness.mjs';

const MIB = 1024 * 1024;
const CHUNK_ROUTE = /\/api\/transfer\/drop\/chunk\?/;
const seed = { files: [{ id: 'dest', name: 'Nhận thả', folder: true }, { id: 'dest2', name: 'Thả lần hai', folder: true }] };

let h;
let page;
let home;
let outside;  // where the dropped files live: not a folder the program was shown
let staging;  // the program's staging folder for dropped bytes
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-drop-'));
  outside = mkdtempSync(path.join(tmpdir(), 'marovane-dropped-'));
  staging = path.join(home, 'AppData/Marovane/dropped');  // the harness sets APPDATA
  h = await startHarness({ seed, home });
  page = await h.openSignedIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  }
});

const driveRow = (name) => page.locator('#driveList .row', { hasText: name });
const toastIs = (text) => page.waitForFunction((t) => document.getElementById('toast').classList.contains('show') &&
  document.getElementById('toastText').textContent === t, text);

async function openDriveFolder(name) {
  await page.locator('.side-btn[data-loc="my"]').click();
  await driveRow(name).dblclick();
  await page.waitForFunction((n) => Core.S.drive.crumbs.at(-1)?.name === n && !Core.S.drive.loading, name);
}

// Drags the paths from the disk onto the element, as a file manager would:
// enter, move over it (returns whether the pane was marked), then drop
// unless told not to.
async function dragFromDisk(selector, paths, { drop = true } = {}) {
  const box = await page.locator(selector).boundingBox();
  const at = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  const cdp = await page.context().newCDPSession(page);
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  await cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', ...at, data });
  await cdp.send('Input.dispatchDragEvent', { type: 'dragOver', ...at, data });
  const marked = await page.$eval('#drivePane', (p) => p.classList.contains('drop'));
  await cdp.send('Input.dispatchDragEvent', { type: drop ? 'drop' : 'dragCancel', ...at, data });
  await cdp.detach();
  return marked;
}

async function driveList(folderID) {
  const r = await apiFetch(h.app, `/api/drive/list?folder_id=${encodeURIComponent(folderID)}`);
  assert.equal(r.status, 200);
  return (await r.json()).items;
}

// The queue entries as the program reports them.
async function queueItems() {
  const r = await apiFetch(h.app, '/api/transfer/queue');
  return (await r.json()).items || [];
}

async function waitFor(what, pred, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await pred();
    if (v) return v;
    if (Date.now() > end) assert.fail('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Every file under dir, relative path -> bytes.
function filesUnder(dir, rel = '') {
  const out = {};
  for (const e of readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const r = rel ? rel + '/' + e.name : e.name;
    if (e.isDirectory()) Object.assign(out, filesUnder(dir, r));
    else out[r] = readFileSync(path.join(dir, r));
  }
  return out;
}

// Nothing staged: each drop's folder goes with its last copy (the staging
// folder itself stays once made).
const stagedNothing = () => readdirSync(staging).length === 0;

test('files and a folder dropped from the computer upload byte for byte into the open Drive folder', async () => {
  const big = randomBytes(9 * MIB + 123);  // three chunks
  const data = randomBytes(200 * 1024);
  makeTree(outside, {
    'ghi chú.txt': 'Đã thả từ máy tính.',
    'Dự án': {
      'mô tả.md': '# Dự án\n',
      'thư mục con': { 'trống.txt': '' },
      rỗng: {},
      '.git': { config: 'left out, as in a folder upload' },
    },
  });
  writeFileSync(path.join(outside, 'ảnh lớn.bin'), big);
  writeFileSync(path.join(outside, 'Dự án', 'thư mục con', 'dữ liệu.bin'), data);
  await openDriveFolder('Nhận thả');

  const marked = await dragFromDisk('#driveList', ['ảnh lớn.bin', 'ghi chú.txt', 'Dự án'].map((n) => path.join(outside, n)));
  assert.equal(marked, true, 'the Drive pane shows it takes the drop');
  await toastIs('Đã thêm 3 mục vào hàng đợi tải lên');
  assert.equal(await page.$eval('#drivePane', (p) => p.classList.contains('drop')), false);

  const want = ['ảnh lớn.bin', 'ghi chú.txt', 'mô tả.md', 'dữ liệu.bin', 'trống.txt'];
  await waitFor('the five uploads', async () => {
    const items = await queueItems();
    return items.length === 5 && items.every((t) => t.status === 'completed');
  });
  assert.deepEqual((await queueItems()).map((t) => t.name).sort(), [...want].sort());
  // The queue shows where each came from: the dropped path, not the staging copy.
  const source = await page.locator('#qList .q-row', { hasText: 'dữ liệu.bin' }).locator('.q-name').getAttribute('title');
  assert.equal(source, 'Thả từ máy tính: Dự án/thư mục con/dữ liệu.bin');
  // The staged copies go once uploaded; their folder is the owner's alone.
  await waitFor('the staging folder to empty', () => stagedNothing());
  assert.equal(statSync(staging).mode & 0o777, 0o700);

  // Drive holds the dropped tree: read back through the program's own
  // download into a folder of its own, byte for byte.
  const top = await driveList('dest');
  assert.deepEqual(top.map((e) => e.name).sort(), ['Dự án', 'ghi chú.txt', 'ảnh lớn.bin'].sort());
  const project = top.find((e) => e.name === 'Dự án');
  assert.deepEqual((await driveList(project.id)).map((e) => e.name).sort(), ['mô tả.md', 'rỗng', 'thư mục con'].sort());
  const back = mkdtempSync(path.join(tmpdir(), 'marovane-back-'));
  try {
    const r = await apiFetch(h.app, '/api/transfer/download', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ dest_dir: back, items: [{ id: 'dest', name: 'Nhận thả', is_dir: true }] }),
    });
    assert.equal(r.status, 200, await r.text());
    await waitFor('the download back', async () => {
      const items = await queueItems();
      return items.length === 10 && items.every((t) => t.status === 'completed');
    });
    const got = filesUnder(path.join(back, 'Nhận thả'));
    const dropped = filesUnder(outside);
    delete dropped['Dự án/.git/config'];
    assert.deepEqual(Object.keys(got).sort(), Object.keys(dropped).sort());
    for (const [rel, bytes] of Object.entries(dropped)) assert.ok(got[rel].equals(bytes), rel);
    assert.ok(existsSync(path.join(back, 'Nhận thả', 'Dự án', 'rỗng')), 'the empty folder is on Drive too');
  } finally {
    rmSync(back, { recursive: true, force: true });
  }
});

test('the receiving step shows its progress politely and its cancel removes what came', async () => {
  await apiFetch(h.app, '/api/transfer/clear', { method: 'POST' });
  const file = path.join(outside, 'lần hai', 'lớn.bin');
  makeTree(path.join(outside, 'lần hai'), {});
  writeFileSync(file, randomBytes(10 * MIB));
  await openDriveFolder('Thả lần hai');

  // The second chunk waits until the test lets it go.
  let release;
  const held = new Promise((r) => { release = r; });
  const chunks = [];
  const cancels = [];
  await page.route(CHUNK_ROUTE, async (route) => {
    chunks.push(route.request().url());
    if (chunks.length >= 2) await held;
    await route.continue().catch(() => {});  // aborted by the cancel
  });
  const onRequest = (r) => { if (r.url().includes('/api/transfer/drop/cancel')) cancels.push(r.url()); };
  page.on('request', onRequest);
  try {
    await dragFromDisk('#driveList', [file]);
    await page.waitForFunction(() => document.getElementById('sbDropText').textContent ===
      'Đang nhận 1 file thả vào: 40% (4,0 MB / 10,0 MB)');
    // The spoken line moves in steps; the status bar is the polite live region.
    assert.equal(await page.textContent('#sbDropSaid'), 'Đang nhận 1 file thả vào: 25%');
    assert.equal(await page.$eval('#sbDrop', (e) => e.closest('[aria-live="polite"]') !== null), true);
    const r = await new AxeBuilder({ page }).include('.statusbar').analyze();
    assert.deepEqual(r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id), []);
    await waitFor('a staged copy', () => readdirSync(staging).length === 1);

    await page.click('#sbDropCancel');
    await toastIs('Đã huỷ nhận các file thả vào');
    assert.equal(await page.isVisible('#sbDrop'), false);
  } finally {
    release();
    page.off('request', onRequest);
  }
  await waitFor('the cancel request', () => cancels.length === 1);
  await waitFor('the staged copy to go', () => stagedNothing());
  await page.unroute(CHUNK_ROUTE);
  assert.deepEqual(await queueItems(), []);
  assert.deepEqual(await driveList('dest2'), []);
});

test('a file the page made itself (no entry to read) goes the same way', async () => {
  await openDriveFolder('Thả lần hai');
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['nội dung từ trang'], 'từ trang.txt'));
    document.querySelector('#driveList').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await toastIs('Đã thêm 1 mục vào hàng đợi tải lên');
  await waitFor('the upload', async () => (await queueItems()).some((t) => t.name === 'từ trang.txt' && t.status === 'completed'));
  const [f] = await driveList('dest2');
  assert.equal(f.name, 'từ trang.txt');
  assert.equal(Number(f.size), Buffer.byteLength('nội dung từ trang'));
});

// The browser hands out a folder's entries a hundred at a time.
test('a folder of more entries than the browser gives at once is announced whole', async () => {
  const many = path.join(outside, 'nhiều tệp');
  makeTree(many, Object.fromEntries(Array.from({ length: 130 }, (_, i) => ['tệp ' + i + '.txt', String(i)])));
  let announced = null;
  await page.route(/\/api\/transfer\/drop\/start$/, (route) => {
    announced = JSON.parse(route.request().postData());
    return route.fulfill({ status: 400, contentType: 'text/plain', body: 'Dừng ở đây.' });
  });
  try {
    await dragFromDisk('#driveList', [many]);
    await toastIs('Dừng ở đây.');
  } finally {
    await page.unroute(/\/api\/transfer\/drop\/start$/);
  }
  assert.deepEqual(announced.folders, ['nhiều tệp']);
  assert.equal(announced.files.length, 130);
  assert.deepEqual(new Set(announced.files.map((f) => f.path)).size, 130);
  assert.ok(announced.files.every((f) => f.path.startsWith('nhiều tệp/tệp ') && f.size === f.path.match(/(\d+)\.txt$/)[1].length));
  assert.equal(await page.isVisible('#sbDrop'), false);
});

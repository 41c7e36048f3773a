// The restore prompt after a restart, the update notice, the link dialog with
// paste, and the support dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, screenshot, BINARY } from './harness.mjs';

const FOLDER_ID = 'FolderLinkId_0123456789abcdef';
const seed = {
  files: [
    { id: 'big1', name: 'phim.mkv', size: 700 * 1024 },
    { id: 'big2', name: 'nhạc.zip', size: 300 * 1024 },
    { id: FOLDER_ID, name: 'Tài liệu & chung', folder: true },
    { id: 'in1', name: 'một.txt', parent: FOLDER_ID, content: '1' },
    { id: 'gdoc', name: 'Khảo sát', mimeType: 'application/vnd.google-apps.form' },
  ],
  manifest: {
    linux: { version: '9.9.9', url: 'https://FAKE_HOST/marovane/download' },
    windows: { version: '9.9.9', url: 'https://FAKE_HOST/marovane/download' },
    notes: 'Sửa lỗi\nNhanh hơn',
  },
};

let h;
let home;
let downloads;
let work;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-dlg-'));
  downloads = path.join(home, 'Downloads');
  work = path.join(home, 'work');
  makeTree(downloads, {});
  makeTree(work, {});
  h = await startHarness({ seed, home });
  await h.signIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

async function openConnected() {
  const page = await h.openApp();
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length > 0);
  return page;
}

const toastIs = (page, text) => page.waitForFunction((t) => document.getElementById('toast').classList.contains('show') &&
  document.getElementById('toastText').textContent === t, text);

function paste(page, text) {
  return page.evaluate((t) => {
    const dt = new DataTransfer();
    dt.setData('text/plain', t);
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    (document.activeElement || document.body).dispatchEvent(ev);
    return ev.defaultPrevented;
  }, text);
}

test('the update notice waits while transfers run; "Để sau" and "Bỏ qua bản này" hide it', async () => {
  const page = await openConnected();
  await page.waitForSelector('#updateBar:not(.hidden)');
  assert.equal(await page.textContent('#updTitle'), 'Đã có Marovane 9.9.9');
  assert.match(await page.textContent('#updCurrent'), /^Anh đang dùng \d/);

  // Held back while something is active, shown again when the queue is idle.
  await page.click('#sbShowQueue');
  await page.click('#qPause');
  await page.waitForFunction(() => Core.S.paused);
  await page.evaluate((p) => Panes.loadLocal(p), work);
  await page.waitForFunction((p) => Core.S.local.path === p, work);
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'nhạc.zip')));
  await page.waitForSelector('#updateBar.hidden', { state: 'attached' });
  await page.locator('#qList .q-row button[data-act="cancel"]').click();
  await page.waitForSelector('#updateBar:not(.hidden)');
  await page.click('#qPause');

  // The notes' "Tải về" asks the server to open the download page.
  await page.click('#updNotes');
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Marovane 9.9.9 có gì mới');
  assert.equal(await page.textContent('.overlay .dlg-msg'), 'Sửa lỗi\nNhanh hơn');
  const open = page.waitForRequest((r) => r.url().includes('/api/update/open'));
  await page.locator('.overlay .primary', { hasText: 'Tải về' }).click();
  assert.equal(new URL((await open).url()).searchParams.get('url'), 'https://' + new URL(h.fake.url).host + '/marovane/download');
  await toastIs(page, 'Đã mở trang tải bản mới trong trình duyệt');
  assert.equal(await page.isVisible('#updateBar'), false);

  await page.reload();
  await page.waitForSelector('#updateBar:not(.hidden)');
  await page.click('#updLater');
  assert.equal(await page.isVisible('#updateBar'), false);
  await page.reload();
  await page.waitForSelector('#updateBar:not(.hidden)');
  await page.click('#updSkip');
  assert.equal(await page.isVisible('#updateBar'), false);
  await page.reload();
  await page.waitForFunction(() => Core.S.local.path !== '');
  await page.evaluate(() => Extras.checkUpdate());
  assert.equal(await page.isVisible('#updateBar'), false);
  await page.context().close();
});

test('a pasted Drive link opens the link dialog; errors stay in the dialog; success queues and opens the folder', async () => {
  const page = await openConnected();
  await page.evaluate((p) => Panes.loadLocal(p), work);
  await page.waitForFunction((p) => Core.S.local.path === p, work);

  // Paste into the search field stays a paste.
  await page.focus('#localSearch');
  assert.equal(await paste(page, FOLDER_ID), false);
  assert.equal(await page.locator('.overlay').count(), 0);
  await page.focus('#localList');
  assert.equal(await paste(page, 'chỉ là chữ'), false);
  assert.equal(await paste(page, '  ' + FOLDER_ID + '  '), true);
  assert.equal(await page.inputValue('#lkInput'), FOLDER_ID);
  const dests = await page.$$eval('.link-dlg .dest', (d) => d.map((x) => [x.querySelector('.dest-title').textContent, x.classList.contains('on')]));
  assert.deepEqual(dests, [['Thư mục đang mở', true], ['Downloads', false]]);

  // Empty field: nothing sent, focus back in the field.
  await page.fill('#lkInput', '   ');
  await page.click('#lkGo');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lkInput');

  await page.fill('#lkInput', 'https://drive.google.com/file/d/gdoc/view');
  await page.click('#lkGo');
  await page.waitForSelector('#lkErr:not(.hidden)');
  assert.equal(await page.textContent('#lkErr'),
    '"Khảo sát" là Google Biểu mẫu, không tải về được thành tệp. Hãy mở trên web.');
  assert.equal(await page.isEnabled('#lkGo'), true);
  await screenshot(page, 'link-dialog');

  await page.fill('#lkInput', 'https://drive.google.com/drive/folders/' + FOLDER_ID + '?usp=sharing');
  await page.locator('.link-dlg .dest', { hasText: 'Downloads' }).click();
  await page.keyboard.press('Enter');
  await toastIs(page, 'Đang tải thư mục "Tài liệu & chung" về ' + downloads);
  assert.equal(await page.locator('.overlay').count(), 0);
  assert.equal(await page.isVisible('#queue'), true);
  await page.waitForFunction((p) => Core.S.local.path === p, downloads);
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row .q-status')].some((s) => s.textContent === 'Hoàn tất'));
  assert.equal(readFileSync(path.join(downloads, 'Tài liệu & chung', 'một.txt'), 'utf8'), '1');
  await page.context().close();
});

test('the link dialog asks for a connection first; Ctrl+L does nothing over the support dialog', async () => {
  const page = await openConnected();
  await page.click('#btnCoffee');
  await page.waitForSelector('.coffee-dlg');
  assert.equal(await page.getAttribute('.coffee-dlg img', 'src'), '/donate-qr.png');
  // The image loads after the dialog shows; a broken one never gets a width.
  await page.waitForFunction(() => {
    const i = document.querySelector('.coffee-dlg img');
    return i.complete && i.naturalWidth > 0;
  });
  // The bank values are those the binary was built with.
  const values = Object.fromEntries(readFileSync(path.join(path.dirname(BINARY), 'generated', 'ui_values.txt'), 'utf8')
    .split('\n').filter(Boolean).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  assert.equal(await page.textContent('.coffee-dlg .cf-bank'), values.MAROVANE_BANK_NAME);
  assert.equal(await page.textContent('.coffee-dlg .cf-num'), values.MAROVANE_BANK_ACCOUNT);
  assert.equal(await page.textContent('.coffee-dlg .cf-holder'), values.MAROVANE_BANK_HOLDER.toUpperCase());
  assert.equal(await page.getAttribute('.coffee-dlg img', 'alt'), 'Mã VietQR ngân hàng ' + values.MAROVANE_BANK_NAME);
  // A QR code is square; the decoding of it is checked by the C++ tests.
  assert.equal(await page.$eval('.coffee-dlg img', (i) => i.naturalWidth === i.naturalHeight), true);
  await screenshot(page, 'support-dialog');
  await page.keyboard.press('Control+L');
  assert.equal(await page.locator('.overlay').count(), 1);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
  await page.locator('.coffee-dlg .cf-copy').click();
  await toastIs(page, 'Đã sao chép số tài khoản');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), values.MAROVANE_BANK_ACCOUNT);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.overlay').count(), 0);

  await page.evaluate(() => { Core.S.connected = false; Extras.linkDialog(''); });
  assert.equal(await page.textContent('.overlay .dlg-title'), 'Chưa kết nối Google Drive');
  await page.context().close();
});

test('a build without bank values has no support button, dialog or QR image', async () => {
  const plain = await startHarness({ binary: path.join(path.dirname(BINARY), 'tests', 'marovane_nobank') });
  try {
    const page = await plain.openApp();
    assert.equal(await page.locator('#btnCoffee').count(), 0);
    assert.equal(await page.locator('.coffee-btn').count(), 0);
    // The sidebar's foot keeps the version.
    assert.equal(await page.isVisible('#sideVersion'), true);
    assert.equal(await page.locator('.overlay').count(), 0);
    assert.equal((await fetch(plain.url + '/donate-qr.png')).status, 404);
  } finally {
    await plain.close();  // fails on any page error, such as a missing button's handler
  }
});

test('after a restart the restore prompt offers the unfinished transfers and "Tiếp tục" finishes them', async () => {
  let page = await openConnected();
  await page.evaluate((p) => Panes.loadLocal(p), work);
  await page.waitForFunction((p) => Core.S.local.path === p, work);
  await page.click('#sbShowQueue');
  await page.click('#qPause');
  await page.waitForFunction(() => Core.S.paused);
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'phim.mkv' || e.name === 'nhạc.zip')));
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-status')].filter((e) => e.textContent === 'Đang chờ').length === 2);
  await page.context().close();
  // The saver writes the queue every 2 s; wait until it holds both entries
  // as unfinished (ended ones, kept with their status, do not count).
  const saved = path.join(home, 'AppData', 'Marovane', 'transfers.json');
  await waitFor(() => existsSync(saved) && (JSON.parse(readFileSync(saved, 'utf8')) || []).filter((e) => !e.status).length === 2);
  await h.restartApp();

  page = await h.openApp();
  await page.waitForSelector('.restore-dlg');
  assert.equal(await page.textContent('.restore-dlg .dlg-title'), 'Tiếp tục phiên làm việc trước?');
  assert.equal(await page.textContent('.restore-dlg .dlg-msg'),
    'Lần trước Marovane dừng khi còn 2 tác vụ chưa xong (còn khoảng 1000,0 KB). Phần đã truyền vẫn được giữ, tiếp tục sẽ chạy từ chỗ đã dừng.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Tiếp tục');
  assert.equal(await page.isVisible('#queue'), true);
  await screenshot(page, 'restore-prompt');

  await page.locator('.restore-dlg button', { hasText: 'Luôn tự tiếp tục' }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].filter((r) =>
    ['phim.mkv', 'nhạc.zip'].includes(r.querySelector('.q-name').textContent) &&
    r.querySelector('.q-status').textContent === 'Hoàn tất').length === 2);
  assert.equal(await page.isChecked('#qAuto'), true);
  const settings = path.join(home, 'AppData', 'Marovane', 'settings.json');
  assert.match(readFileSync(settings, 'utf8'), /"auto_resume": true/);
  assert.equal(existsSync(path.join(work, 'phim.mkv')), true);

  // The box itself turns the setting off again.
  await page.click('#qAuto');
  await waitFor(() => /"auto_resume": false/.test(readFileSync(settings, 'utf8')));
});

// Waits for a condition of the file system, checked between short pauses.
async function waitFor(cond) {
  while (!cond()) await new Promise((r) => setTimeout(r, 50));
}

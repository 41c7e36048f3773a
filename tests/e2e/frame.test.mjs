// The page frame's shared functions, evaluated in the real page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let h;
let page;
before(async () => {
  h = await startHarness();
  page = await h.newPage();
});
after(async () => h && h.close());

test('the page key leaves the address bar, survives a reload, and a tab without it says how to open the page', async () => {
  assert.equal(await page.evaluate(() => location.href), h.url + '/');
  await page.reload();
  await page.waitForFunction(() => Core.S.local.path !== '');
  assert.equal(await page.isVisible('#keyGate'), false);

  const stranger = await h.newPage(undefined, { goto: false });
  await stranger.goto(h.url + '/');
  await stranger.waitForSelector('#keyGate', { state: 'visible' });
  assert.match(await stranger.textContent('#keyGate'), /Trang này chưa được mở từ Marovane.*#k=/s);
  // Its requests were refused, not lost: no "lost contact" banner.
  await stranger.waitForTimeout(1500);
  assert.equal(await stranger.isVisible('#offlineBar'), false);
  await stranger.close();
});

test('formatters give the display texts of the table', async () => {
  const got = await page.evaluate(() => ({
    bytes: [undefined, 0, -5, 1023, 1024, 1536, 1048575, 12.3 * 1024 ** 3, 2 ** 50].map(Core.formatBytes),
    speed: [0, 2048, -1, undefined].map(Core.formatSpeed),
    eta: [undefined, 0, -3, Infinity, 0.2, 45, 59.2, 60, 125, 119.6, 3600, 5430].map(Core.formatEta),
    date: ['', 'abc', '2024-03-05T14:07:00Z'].map(Core.formatDate),
  }));
  assert.deepEqual(got.bytes, ['0 B', '0 B', '0 B', '1023 B', '1,0 KB', '1,5 KB', '1024,0 KB', '12,3 GB', '1024,0 TB']);
  assert.deepEqual(got.speed, ['—', '2,0 KB/s', '—', '—']);
  assert.deepEqual(got.eta, ['—', '—', '—', '—', '1 giây', '45 giây', '60 giây', '1 phút 0 giây', '2 phút 5 giây',
    '2 phút 0 giây', '1 giờ 0 phút', '1 giờ 31 phút']);
  // The browser runs in UTC (harness), so the instant reads as written.
  assert.deepEqual(got.date, ['', '', '05/03/24 14:07']);
});

test('fileIcon picks symbol and colour by kind, folder, Google type and extension', async () => {
  const rows = [
    [{ name: 'Ổ /', kind: 'drive', is_dir: true }, 'hdd', 'fi-drive'],
    [{ name: 'Desktop', kind: 'place', is_dir: true }, 'folder', 'fi-folder'],
    [{ name: 'x.zip', is_dir: true }, 'folder', 'fi-folder'],
    [{ name: 'x.zip', is_google_doc: true }, 'file', 'fi-gdoc'],
    [{ name: 'Ảnh.HEIC' }, 'img', 'fi-img'],
    [{ name: 'clip.mkv' }, 'vid', 'fi-vid'],
    [{ name: 'a.tar.gz' }, 'zip', 'fi-zip'],
    [{ name: 'pdf' }, 'file', 'fi-pdf'],
    [{ name: 'bảng.XLSX' }, 'file', 'fi-doc'],
    [{ name: 'README' }, 'file', 'fi-file'],
    [{ name: 'noext.' }, 'file', 'fi-file'],
  ];
  const got = await page.evaluate((entries) => entries.map((e) => {
    const d = document.createElement('div');
    d.innerHTML = Core.fileIcon(e);
    const svg = d.firstElementChild;
    return [svg.querySelector('use').getAttribute('href'), [...svg.classList].find((c) => c.startsWith('fi-'))];
  }), rows.map((r) => r[0]));
  assert.deepEqual(got, rows.map((r) => ['#i-' + r[1], r[2]]));
});

test('every symbol of the icon set is defined in the sprite', async () => {
  const names = ('updown hdd people building plus chev-d chev-l chev-r pc cloud refresh search down up folder ' +
    'folder-plus file img vid zip link trash edit eye check tick sort x play warn coffee copy logout').split(' ');
  const missing = await page.evaluate((n) => n.filter((x) => !document.getElementById('i-' + x)), names);
  assert.deepEqual(missing, []);
});

test('esc replaces the five markup characters and treats none as empty', async () => {
  const got = await page.evaluate(() => [Core.esc(`<a href="x">'&'</a>`), Core.esc(null), Core.esc(undefined), Core.esc(5)]);
  assert.deepEqual(got, ['&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;', '', '', '5']);
});

test('api rejects with the trimmed error body, or "Lỗi" and the status when it is empty', async () => {
  // A real error reply of the binary (an unknown path, with a trailing line break).
  const notFound = await page.evaluate(() => Core.api('/api/nope').then(() => 'resolved', (e) => e.message));
  assert.equal(notFound, '404 page not found');
  await page.route('**/api/drive/about', (r) => r.fulfill({ status: 502, body: '' }));
  const empty = await page.evaluate(() => Core.api('/api/drive/about').then(() => 'resolved', (e) => e.message));
  assert.equal(empty, 'Lỗi 502');
  await page.unroute('**/api/drive/about');
});

test('api sends json as a POST with a JSON body unless a method is given', async () => {
  const seen = [];
  const onReq = (r) => { if (r.url().includes('/api/nope')) seen.push([r.method(), r.headers()['content-type'], r.postData()]); };
  page.on('request', onReq);
  await page.evaluate(async () => {
    await Core.api('/api/nope', { json: { a: 'ả' } }).catch(() => {});
    await Core.api('/api/nope', { json: [1], method: 'PUT' }).catch(() => {});
    await Core.api('/api/nope', { method: 'POST' }).catch(() => {});
  });
  page.off('request', onReq);
  assert.deepEqual(seen, [
    ['POST', 'application/json', '{"a":"ả"}'],
    ['PUT', 'application/json', '[1]'],
    ['POST', undefined, null],
  ]);
});

test('a prompt selects the name up to its last full stop, else the whole text', async () => {
  for (const [text, selected] of [['report.final.pdf', 'report.final'], ['README', 'README'], ['.env', '.env'],
    ['ảnh.tháng 5.jpg', 'ảnh.tháng 5']]) {
    const result = page.evaluate((t) => Overlays.dialog({ title: 'Đổi tên', input: t, ok: 'Lưu' }).then((v) => (v === undefined ? 'none' : v)), text);
    const input = page.locator('.overlay .dlg-input');
    const sel = await input.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd));
    assert.equal(sel, selected, text);
    assert.ok(await input.evaluate((el) => el === document.activeElement));
    await page.keyboard.press('Escape');
    assert.equal(await result, 'none');
  }
  assert.equal(await page.locator('.overlay').count(), 0);
});

test('dialog answers: Enter confirms with trimmed text, Enter on cancel cancels, backdrop cancels', async () => {
  let r = page.evaluate(() => Overlays.dialog({ title: 't', input: '' }));
  await page.locator('.dlg-input').fill('   ');
  await page.keyboard.press('Enter');
  assert.equal(await r, '');

  r = page.evaluate(() => Overlays.dialog({ title: 't', input: 'x' }));
  await page.locator('.dlg-input').fill('  tên mới ');
  await page.locator('.overlay .primary').click();
  assert.equal(await r, 'tên mới');

  r = page.evaluate(() => Overlays.dialog({ title: 't', message: 'dòng 1\ndòng 2', danger: true }).then((v) => (v === undefined ? 'none' : v)));
  assert.equal(await page.locator('.overlay .danger-btn').evaluate((b) => b === document.activeElement), true);
  await page.locator('.overlay .ghost').focus();
  await page.keyboard.press('Enter');
  assert.equal(await r, 'none');

  r = page.evaluate(() => Overlays.dialog({ title: 't' }).then((v) => (v === undefined ? 'none' : v)));
  await page.locator('.overlay').waitFor();
  await page.mouse.click(5, 5);
  assert.equal(await r, 'none');

  r = page.evaluate(() => Overlays.alertBox('Tiêu đề', 'Nội dung'));
  await page.locator('.overlay').waitFor();
  assert.equal(await page.locator('.overlay button').count(), 1);
  assert.equal(await page.locator('.overlay button').textContent(), 'Đã hiểu');
  await page.keyboard.press('Enter');
  assert.equal(await r, true);
});

test('a menu opened at the bottom-right corner stays 8 px inside the window', async () => {
  const box = await page.evaluate(() => {
    Overlays.openMenu(innerWidth - 1, innerHeight - 1, [{ heading: 'Đầu' }, { label: 'Một', run() {} }, '-', { label: 'Hai', checked: false, run() {} }]);
    const r = document.querySelector('.menu').getBoundingClientRect();
    return { right: innerWidth - r.right, bottom: innerHeight - r.bottom, n: document.querySelectorAll('.menu').length };
  });
  assert.deepEqual(box, { right: 8, bottom: 8, n: 1 });
  // The click on a menu-opening button keeps it; any other click closes it.
  await page.evaluate(() => Core.byId('accountBtn').dispatchEvent(new MouseEvent('click', { bubbles: true })));
  await page.evaluate(() => Overlays.closeMenu());
  await page.evaluate(() => Overlays.openMenu(10, 10, [{ label: 'Một', run() {} }]));
  await page.evaluate(() => document.querySelector('[data-opens-menu]').closest('.pane, .toolbar').click());
  assert.equal(await page.locator('.menu').count(), 0);
});

test('a menu entry runs once and closes the menu; disabled entries do nothing', async () => {
  await page.evaluate(() => {
    window.ran = [];
    Overlays.openMenu(100, 100, [{ label: 'Chạy', run: () => ran.push('a') }, { label: 'Tắt', disabled: true, run: () => ran.push('b') }]);
  });
  await page.locator('.menu-item:has-text("Tắt")').click({ force: true });
  assert.equal(await page.locator('.menu').count(), 1);
  await page.locator('.menu-item:has-text("Chạy")').click();
  assert.equal(await page.locator('.menu').count(), 0);
  assert.deepEqual(await page.evaluate(() => ran), ['a']);
});

test('a normal toast replaces an error toast and hides 2.6 s after its own start', async () => {
  const p = await h.newPage(undefined, { goto: false });
  await p.clock.install({ time: 0 });
  // Let the start-up listing answer first, so its outcome cannot land among ours.
  const listed = p.waitForResponse((r) => r.url().includes('/api/local/list'));
  await p.goto(h.pageURL);
  await listed;
  await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await p.clock.pauseAt(10000);  // from here on time moves only when the test says
  await p.evaluate(() => Overlays.toast('Hỏng rồi', true));
  await p.clock.runFor(1000);
  await p.evaluate(() => Overlays.toast('Xong'));
  const state = () => p.evaluate(() => [Core.byId('toast').classList.contains('show'), Core.byId('toast').classList.contains('error'), Core.byId('toastText').textContent]);
  assert.deepEqual(await state(), [true, false, 'Xong']);
  await p.clock.runFor(2590);
  assert.deepEqual(await state(), [true, false, 'Xong']);
  await p.clock.runFor(20);
  assert.equal((await state())[0], false);
  await p.close();
});

// The queue panel at scale and in its waiting states. The page runs against
// the real binary, but its queue replies come from a made-up queue kept
// here (numbered replies, changes since a number, counts, totals and the
// program's conditions), so that 10,000 entries and states the real queue
// reaches rarely can be shown at will.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, screenshot } from './harness.mjs';

const STATUSES = ['waiting', 'held', 'failed', 'completed', 'skipped', 'cancelled', 'working', 'paused', 'restored'];

// A queue that answers as the program does: the whole list, or what
// changed since a reply's version.
class FakeQueue {
  constructor(items) {
    this.version = 1;
    this.items = items;
    this.log = [];  // { version, ids, removed }
    this.conditions = { network_down: false, signed_out: false, upload_limit: false };
    this.paused = false;
    this.wholeNext = false;
  }

  change(fn) {
    const before = new Map(this.items.map((t) => [t.id, JSON.stringify(t)]));
    fn(this.items);
    this.version++;
    const now = new Set(this.items.map((t) => t.id));
    const ids = this.items.filter((t) => before.get(t.id) !== JSON.stringify(t)).map((t) => t.id);
    const removed = [...before.keys()].filter((id) => !now.has(id));
    this.log.push({ version: this.version, ids, removed });
  }

  reply(since) {
    const counts = Object.fromEntries(STATUSES.map((s) => [s, 0]));
    const totals = { files: 0, files_done: 0, bytes: 0, bytes_done: 0 };
    for (const t of this.items) {
      counts[t.status]++;
      if (t.status === 'cancelled') continue;
      totals.files++;
      totals.bytes += t.total_bytes;
      totals.bytes_done += t.done_bytes;
      if (t.status === 'completed' || t.status === 'skipped') totals.files_done++;
    }
    const r = { version: this.version, paused: this.paused, counts, totals, conditions: { ...this.conditions } };
    if (since === null || this.wholeNext || !this.log.length || since < this.log[0].version - 1) {
      this.wholeNext = false;
      return { ...r, items: this.items };
    }
    const changed = new Set();
    const removed = new Set();
    for (const e of this.log) {
      if (e.version <= since) continue;
      e.ids.forEach((id) => changed.add(id));
      e.removed.forEach((id) => removed.add(id));
    }
    return { ...r, changed: this.items.filter((t) => changed.has(t.id)), removed: [...removed] };
  }
}

function entry(i, status, extra = {}) {
  const total = 1000 + (i % 7) * 100;
  const done = status === 'completed' || status === 'skipped' ? total : status === 'working' ? total / 2 : 0;
  return {
    id: 'e' + i, direction: i % 3 ? 'download' : 'upload', name: 'tệp ' + i + '.bin',
    source: '/nguồn/tệp ' + i + '.bin', destination: '/đích/tệp ' + i + '.bin',
    total_bytes: total, done_bytes: done, progress_pct: Math.floor(done / total * 100),
    speed: status === 'working' ? 1000 : 0, status,
    ...(status === 'failed' ? { error_msg: 'Mất mạng', error_detail: 'Connection reset' } : {}),
    ...extra,
  };
}

let h;
before(async () => {
  h = await startHarness({});
});
after(async () => {
  if (h) await h.close();
});

// A page whose queue replies come from q; asked: the "since" of every poll.
async function pageWith(q, size) {
  const page = await h.newPage(size, { goto: false });
  const asked = [];
  await page.route(/\/api\/transfer\/queue(\?|$)/, (route) => {
    const since = new URL(route.request().url()).searchParams.get('since');
    asked.push(since);
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(q.reply(since === null ? null : Number(since))) });
  });
  await page.goto(h.pageURL);
  await page.waitForFunction(() => Core.S.local.path !== '');
  await page.evaluate(() => Transfers.showQueue(true));
  return { page, asked };
}

const rowNames = (page) => page.$$eval('#qList .q-row', (rs) => rs.map((r) => r.querySelector('.q-name').textContent));
const statusOf = (page, name) => page.evaluate((n) => {
  const r = [...document.querySelectorAll('#qList .q-row')].find((x) => x.querySelector('.q-name').textContent === n);
  return r ? r.querySelector('.q-status').textContent : null;
}, name);

async function axeClean(page, state) {
  const r = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(r.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')), [], 'axe: ' + state);
}

test('10,000 entries: only the rows in sight are drawn; scrolling, the keys, the filter and the search reach every one', async () => {
  const q = new FakeQueue(Array.from({ length: 10000 }, (_, i) => entry(i, i === 0 ? 'working' : STATUSES[i % 6])));
  const { page, asked } = await pageWith(q);
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length > 0);
  const drawn = await page.locator('#qList .q-row').count();
  assert.ok(drawn < 60, 'rows in the page: ' + drawn);
  assert.equal(await page.getAttribute('#qList .q-row:first-child', 'aria-setsize'), '10000');
  assert.equal(await page.getAttribute('#qList .q-row:first-child', 'aria-posinset'), '1');
  assert.deepEqual(await page.$$eval('#qList > *', (rs) => [...new Set(rs.map((r) => r.getAttribute('role')))]), ['listitem']);
  // The first poll asks for the whole list, the next ones for what changed.
  while (asked.length < 3) await page.waitForResponse((r) => r.url().includes('/api/transfer/queue'));
  assert.equal(asked[0], null);
  assert.equal(asked[2], '1');

  // Filter chips count by status.
  const chip = (g) => page.locator(`#qFilters button[data-group="${g}"]`);
  assert.deepEqual(await page.$$eval('#qFilters button', (bs) => bs.map((b) => b.textContent)),
    ['Tất cả 10000', 'Đang chạy 1', 'Chờ 3333', 'Lỗi 1667', 'Xong 3333', 'Đã huỷ 1666']);

  // Scrolled to the end: the last entry is drawn, the first is not.
  await page.$eval('#qList', (l) => { l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) => r.getAttribute('aria-posinset') === '10000'));
  assert.equal(await page.locator('#qList .q-row[aria-posinset="1"]').count(), 0);
  await screenshot(page, 'queue-10000-end');

  // The keys walk the whole list from a row's button.
  await page.$eval('#qList', (l) => { l.scrollTop = 0; });
  await page.waitForSelector('#qList .q-row[aria-posinset="1"]');
  await page.focus('#qList .q-row[aria-posinset="1"] button[data-act="cancel"]');
  const focused = () => page.evaluate(() => {
    const b = document.activeElement;
    const r = b.closest('.q-row');
    return [r && r.getAttribute('aria-posinset'), b.dataset.act, b.getAttribute('aria-label')];
  });
  await page.keyboard.press('ArrowDown');
  assert.deepEqual((await focused()).slice(0, 2), ['2', 'cancel']);
  await page.keyboard.press('End');
  const [pos, act, label] = await focused();
  assert.equal(pos, '10000');
  assert.equal(act, 'cancel');
  assert.match(label, /^Xoá tệp \d+\.bin khỏi danh sách$/);
  await page.keyboard.press('Home');
  assert.equal((await focused())[0], '1');
  await page.keyboard.press('PageDown');
  assert.ok(Number((await focused())[0]) > 2);

  const cases = [
    { what: 'failed only', group: 'failed', search: '', size: '1667', statuses: ['Lỗi: Mất mạng'] },
    { what: 'waiting only', group: 'waiting', search: '', size: '3333', statuses: ['Đang chờ', 'Để sau'] },
    { what: 'a name without its tone marks, in capitals', group: '', search: 'TEP 4242', size: '1', names: ['tệp 4242.bin'] },
    { what: 'a name within a filter', group: 'done', search: 'Tệp 424.', names: ['tệp 424.bin', 'tệp 3424.bin', 'tệp 6424.bin', 'tệp 9424.bin'] },
    { what: 'a name in no entry', group: '', search: 'không có', size: null, empty: 'Không có mục nào khớp bộ lọc.' },
  ];
  for (const c of cases) {
    await chip(c.group).click();
    await page.fill('#qSearch', c.search);
    assert.equal(await chip(c.group).getAttribute('aria-pressed'), 'true', c.what);
    if (c.empty) {
      assert.equal(await page.textContent('#qList .q-empty'), c.empty, c.what);
      continue;
    }
    if (c.size) assert.equal(await page.getAttribute('#qList .q-row:first-child', 'aria-setsize'), c.size, c.what);
    if (c.names) assert.deepEqual((await rowNames(page)).sort(), c.names.sort(), c.what);
    if (c.statuses) {
      const seen = await page.$$eval('#qList .q-status', (s) => [...new Set(s.map((e) => e.textContent))]);
      assert.deepEqual(seen.sort(), c.statuses.sort(), c.what);
    }
  }
  await page.fill('#qSearch', '');
  await chip('failed').click();
  await axeClean(page, '10,000 entries, failed only');
  // Escape in the search empties it.
  await page.fill('#qSearch', 'tệp 1');
  await page.press('#qSearch', 'Escape');
  assert.equal(await page.inputValue('#qSearch'), '');
  await page.context().close();
});

test('changes since the last reply: an entry changes in place, a new one comes last, a removed one goes; rows hold still under the pointer', async () => {
  const names = ['a', 'b', 'c', 'd', 'e'];
  const q = new FakeQueue(['working', 'waiting', 'waiting', 'failed', 'completed'].map((s, i) => entry(i, s, { name: names[i] + '.bin' })));
  const { page } = await pageWith(q);
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 5);
  assert.deepEqual(await rowNames(page), ['a.bin', 'b.bin', 'c.bin', 'd.bin', 'e.bin']);

  // The pointer rests on b: a ends (its place would be last), c goes, f comes.
  await page.hover('#qList .q-row:nth-child(2) .q-name');
  q.change((items) => {
    Object.assign(items[0], { status: 'completed', done_bytes: items[0].total_bytes, speed: 0 });
    items.splice(2, 1);
    items.push(entry(5, 'waiting', { name: 'f.bin' }));
  });
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 6);
  assert.equal(await statusOf(page, 'a.bin'), 'Hoàn tất');
  assert.deepEqual(await rowNames(page), ['a.bin', 'b.bin', 'c.bin', 'd.bin', 'e.bin', 'f.bin']);
  assert.equal(await page.$eval('#qList .q-row:nth-child(3)', (r) => r.classList.contains('q-gone') && r.querySelectorAll('button').length), 0);
  assert.ok(await page.$eval('#qList .q-row:nth-child(3)', (r) => r.classList.contains('q-gone')));

  // The pointer leaves: the rows take their places.
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 5);
  assert.deepEqual(await rowNames(page), ['b.bin', 'f.bin', 'd.bin', 'a.bin', 'e.bin']);

  // A whole list in answer to "since" replaces the page's.
  q.items = [entry(9, 'waiting', { name: 'mới.bin' })];
  q.wholeNext = true;
  q.change(() => {});
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 1);
  assert.deepEqual(await rowNames(page), ['mới.bin']);
  await page.context().close();
});

test('controls show their effect before the program answers, and the program has the last word', async () => {
  const q = new FakeQueue([entry(1, 'working'), entry(2, 'waiting'), entry(3, 'waiting'), entry(4, 'failed'), entry(5, 'failed')]);
  const { page } = await pageWith(q);
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 5);
  // Each control is held unanswered until the page has shown its effect.
  const waiting = [];
  const asked = [];
  await page.route(/\/api\/transfer\/(hold|retry|front|cancel)\?/, (route) => {
    asked.push(new URL(route.request().url()).pathname + new URL(route.request().url()).search);
    waiting.push(route);
  });
  const answer = async (apply) => {
    while (!waiting.length) await page.waitForTimeout(20);
    q.change(apply);
    await waiting.shift().fulfill({ contentType: 'application/json', body: '{"ok":true}' });
  };
  const row = (n) => page.locator('#qList .q-row', { has: page.locator('.q-name', { hasText: 'tệp ' + n + '.bin' }) });
  const set = (i, fields) => (items) => Object.assign(items.find((t) => t.id === 'e' + i), fields);

  assert.deepEqual(await row(2).locator('button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label'))),
    ['Tạm dừng tải tệp 2.bin', 'Đưa lên đầu hàng đợi: tải tệp 2.bin', 'Huỷ tải tệp 2.bin']);
  const cases = [
    { what: 'pause one', press: () => row(1).locator('button[data-act="hold"]').click(), name: 1, shown: 'Để sau: Đã tạm dừng',
      apply: set(1, { status: 'held', error_msg: 'Đã tạm dừng', speed: 0 }), url: '/api/transfer/hold?id=e1' },
    { what: 'resume it', press: () => row(1).locator('button[data-act="retry"]').click(), name: 1, shown: 'Đang chờ',
      apply: set(1, { status: 'waiting', error_msg: undefined }), url: '/api/transfer/retry?id=e1' },
    { what: 'cancel one', press: () => row(2).locator('button[data-act="cancel"]').click(), name: 2, shown: 'Đã huỷ',
      apply: set(2, { status: 'cancelled' }), url: '/api/transfer/cancel?id=e2' },
    { what: 'retry every failed one', press: () => page.click('#qRetryFailed'), name: 5, shown: 'Đang chờ',
      apply: (items) => items.filter((t) => t.status === 'failed').forEach((t) => { t.status = 'waiting'; delete t.error_msg; }),
      url: '/api/transfer/retry?status=failed' },
  ];
  for (const c of cases) {
    await c.press();
    await page.waitForFunction(([n, s]) => [...document.querySelectorAll('#qList .q-row')].some((r) =>
      r.querySelector('.q-name').textContent === 'tệp ' + n + '.bin' && r.querySelector('.q-status').textContent === s), [c.name, c.shown]);
    await answer(c.apply);
    assert.equal(asked.at(-1), c.url, c.what);
    await page.mouse.move(5, 5);
  }
  assert.equal(await page.isVisible('#qRetryFailed'), false);
  assert.equal(await statusOf(page, 'tệp 4.bin'), 'Đang chờ');

  // To the front: the entry leads the waiting ones at once.
  await row(5).locator('button[data-act="front"]').click();
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.querySelector('#qList .q-row:nth-child(1) .q-name').textContent === 'tệp 5.bin');
  // The program answers a move with its whole list.
  await answer((items) => {
    items.unshift(...items.splice(items.findIndex((t) => t.id === 'e5'), 1));
    q.wholeNext = true;
  });
  await page.waitForFunction(() => document.querySelector('#qList .q-row:nth-child(1) .q-name').textContent === 'tệp 5.bin' &&
    !Transfers.pending());
  assert.equal(asked.at(-1), '/api/transfer/front?id=e5');

  // A refused control: the page shows the program's view again.
  await page.unroute(/\/api\/transfer\/(hold|retry|front|cancel)\?/);
  await page.route(/\/api\/transfer\/hold\?/, (route) => route.fulfill({ status: 409, body: 'Không tạm dừng được' }));
  await page.evaluate(() => {
    window.seen4 = [];
    new MutationObserver(() => {
      const r = [...document.querySelectorAll('#qList .q-row')].find((x) => x.querySelector('.q-name').textContent === 'tệp 4.bin');
      if (r) window.seen4.push(r.querySelector('.q-status').textContent);
    }).observe(document.getElementById('qList'), { subtree: true, childList: true, characterData: true });
  });
  await row(4).locator('button[data-act="hold"]').click();
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => window.seen4.includes('Để sau: Đã tạm dừng') && window.seen4.at(-1) === 'Đang chờ');
  await page.context().close();
});

test('waiting states: no network, an ended sign-in, the day\'s upload limit; each in Vietnamese and clean for axe', async () => {
  const q = new FakeQueue([entry(1, 'held', { error_msg: 'Đang chờ mạng' }), entry(2, 'waiting'), entry(3, 'completed')]);
  const { page } = await pageWith(q);
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 3);
  const SIGNED_OUT = 'Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi — hãy kết nối lại';
  const LIMIT = 'Google đã giới hạn dung lượng tải lên trong ngày (khoảng 750 GB). Các file tải lên sẽ tự tiếp tục sau.';
  const cases = [
    { what: 'no network', conditions: { network_down: true }, bar: 'Đang chờ mạng…', signedOut: false, limit: false },
    { what: 'an ended sign-in', conditions: { signed_out: true }, signedOut: true, limit: false },
    { what: 'a disconnect', conditions: { signed_out: true, disconnected: true }, signedOut: true, limit: false,
      signedOutText: 'Đã ngắt kết nối Google — hãy kết nối lại để tiếp tục' },
    { what: 'the upload limit', conditions: { upload_limit: true }, signedOut: false, limit: true },
    { what: 'all three', conditions: { network_down: true, signed_out: true, upload_limit: true }, bar: 'Đang chờ mạng…', signedOut: true, limit: true },
    { what: 'none', conditions: {}, bar: 'Đang truyền file (0%) · còn 1 file', signedOut: false, limit: false },
  ];
  for (const c of cases) {
    q.conditions = { network_down: false, signed_out: false, upload_limit: false, ...c.conditions };
    q.change(() => {});
    await page.waitForFunction(([s, l]) => !document.getElementById('signedOutBar').classList.contains('hidden') === s &&
      !document.getElementById('limitBar').classList.contains('hidden') === l, [c.signedOut, c.limit]);
    if (c.bar) await page.waitForFunction((t) => document.getElementById('sbText').textContent === t, c.bar);
    // Without the network the resume control offers to try again now.
    assert.equal(await page.textContent('#qPause'), c.conditions.network_down ? 'Tiếp tục' : 'Tạm dừng tất cả', c.what);
    // The bar stays up from one sign-in case to the next: its words tell them apart.
    if (c.signedOut) await page.waitForFunction((t) => document.querySelector('#signedOutBar b').textContent === t, c.signedOutText || SIGNED_OUT);
    if (c.limit) assert.equal(await page.textContent('#limitBar span'), LIMIT);
    assert.equal(await statusOf(page, 'tệp 1.bin'), 'Để sau: Đang chờ mạng');
    await axeClean(page, c.what);
    if (c.what === 'all three') await screenshot(page, 'queue-waiting-states');
  }
  // "Tiếp tục" while the network is away asks for a new try at once.
  q.conditions = { network_down: true };
  q.change(() => {});
  await page.waitForFunction(() => document.getElementById('qPause').textContent === 'Tiếp tục');
  const resume = page.waitForRequest((r) => r.url().endsWith('/api/transfer/resume') && r.method() === 'POST');
  await page.click('#qPause');
  await resume;

  // The banner's button starts the same sign-in as the account button.
  q.conditions = { signed_out: true };
  q.change(() => {});
  await page.waitForSelector('#signedOutBar:not(.hidden)');
  await page.route('**/api/login', (route) => route.fulfill({ contentType: 'application/json', body: '{"auth_url":""}' }));
  const login = page.waitForRequest((r) => r.url().endsWith('/api/login') && r.method() === 'POST');
  await page.click('#signedOutLogin');
  await login;
  await page.waitForSelector('#toast.show >> text=Đã mở trang đăng nhập Google trong trình duyệt');
  await page.context().close();
});

test('honest figures: files and bytes from the totals, a time left that does not swing, and nothing moving while the program is away', async () => {
  const MB = 1024 * 1024;
  const big = entry(1, 'working', { total_bytes: 200 * MB, done_bytes: 0, speed: MB });
  const q = new FakeQueue([big, ...Array.from({ length: 20 }, (_, i) => entry(i + 2, i < 8 ? 'completed' : 'waiting', { total_bytes: 10 * MB }))]);
  q.items.slice(1, 9).forEach((t) => { t.done_bytes = t.total_bytes; });
  // Every reply the big file has moved 1 MB more; the speed it reports swings 10×.
  let n = 0;
  const { page } = await pageWith(q);
  const tick = setInterval(() => {
    n++;
    q.change((items) => Object.assign(items[0], { done_bytes: Math.min(items[0].total_bytes, n * MB), speed: n % 2 ? 10 * MB : MB / 10 }));
  }, 500);
  try {
    await page.waitForFunction(() => /^8\/21 file · 8\d,\d\/400,0 MB/.test(document.getElementById('qSummary').textContent));
    const etas = [];
    while (etas.length < 12) {
      await page.waitForResponse((r) => r.url().includes('/api/transfer/queue'));
      const m = (await page.textContent('#qSummary')).match(/còn (?:(\d+) giờ )?(?:(\d+) phút )?(?:(\d+) giây)?$/);
      if (m) etas.push((Number(m[1]) || 0) * 3600 + (Number(m[2]) || 0) * 60 + (Number(m[3]) || 0));
    }
    // After the first seconds the estimate comes from a window, not a poll.
    const late = etas.slice(6);
    assert.ok(Math.max(...late) / Math.min(...late) < 2, 'time left swings: ' + etas.join(' '));
  } finally {
    clearInterval(tick);
  }
  assert.match(await page.textContent('#sbText'), /^Đang truyền file \(\d+%\) · còn 13 file · /);

  // The program goes away: the banner, and neither speed nor time left.
  await page.route('**/api/ping', (route) => route.abort());
  await page.waitForSelector('#offlineBar:not(.hidden)');
  assert.equal(await page.textContent('#sbText'), 'Mất kết nối với Marovane');
  assert.doesNotMatch(await page.textContent('#qSummary'), /còn|\/s/);
  const row = page.locator('#qList .q-row', { has: page.locator('.q-name', { hasText: 'tệp 1.bin' }) });
  assert.deepEqual([await row.locator('.q-speed').textContent(), await row.locator('.q-eta').textContent()], ['—', '—']);
  await page.unroute('**/api/ping');
  await page.waitForSelector('#offlineBar.hidden', { state: 'attached' });
  await page.context().close();
});

test('a queue reply that takes seconds brings no banner while the program answers its ping', async () => {
  const q = new FakeQueue([entry(1, 'waiting')]);
  const page = await h.newPage(undefined, { goto: false });
  let pings = 0;
  page.on('request', (r) => { if (r.url().endsWith('/api/ping')) pings++; });
  // Each queue reply waits until five more pings have gone out.
  await page.route(/\/api\/transfer\/queue(\?|$)/, async (route) => {
    const until = pings + 5;
    while (pings < until && !page.isClosed()) await new Promise((r) => setTimeout(r, 50));
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(q.reply(null)) }).catch(() => {});
  });
  await page.goto(h.pageURL);
  await page.evaluate(() => {
    window.bannerSeen = false;
    new MutationObserver(() => {
      if (!document.getElementById('offlineBar').classList.contains('hidden')) window.bannerSeen = true;
    }).observe(document.getElementById('offlineBar'), { attributes: true });
  });
  await page.waitForFunction(() => document.querySelectorAll('#qList .q-row').length === 1, null, { timeout: 30000 });
  const start = pings;
  while (pings < start + 8) await page.waitForRequest((r) => r.url().endsWith('/api/ping'));
  assert.equal(await page.evaluate(() => window.bannerSeen), false);
  assert.equal(await page.isVisible('#offlineBar'), false);
  await page.unroute(/\/api\/transfer\/queue(\?|$)/);
  await page.context().close();
});

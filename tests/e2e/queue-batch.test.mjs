// The queue panel during long work, against a fake whose bodies move at a
// real connection's pace: steady rows under the pointer, a batch's progress
// that only grows, failures counted, pause and resume without a false
// retry notice, and the actions of a finished download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const MIB = 1024 * 1024;
const RATE = 2 * MIB;  // bytes per second of every media body
const gen = (id, name, size, parent) => ({ id, name, size, generated: true, seed: id.length + size, ...(parent ? { parent } : {}) });
const seed = {
  files: [
    { id: 'slow', name: 'Chậm', folder: true },
    ...Array.from({ length: 10 }, (_, i) => gen('s' + i, 'dài ' + i + '.bin', 24 * MIB, 'slow')),
    { id: 'batch', name: 'Lô bốn tệp', folder: true },
    gen('b1', 'một.bin', 1 * MIB, 'batch'),
    gen('b2', 'hai.bin', 2 * MIB, 'batch'),
    gen('b3', 'ba.bin', 3 * MIB, 'batch'),
    gen('b4', 'bốn.bin', 4 * MIB, 'batch'),
    { id: 'mixed', name: 'Có lỗi', folder: true },
    gen('ok1', 'được.bin', MIB, 'mixed'),
    gen('bad1', 'bị chặn.bin', MIB, 'mixed'),
    gen('pz', 'tạm dừng.bin', 12 * MIB),
  ],
  faults: [
    // Refused every time: the entry ends failed.
    { method: 'GET', pathPrefix: '/drive/v3/files/bad1', queryContains: 'alt=media', status: 403, times: -1 },
  ],
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-qb-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {});
  h = await startHarness({ seed, home, fakeArgs: ['--rate', String(RATE)] });
  page = await h.openSignedIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

async function download(name) {
  await page.evaluate((n) => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === n)), name);
}

async function clearQueue() {
  await page.evaluate(() => Core.api('/api/transfer/cancel', { method: 'POST' }));
  await page.waitForFunction(() => !Transfers.activeCount());
  await page.click('#qClear');
  await page.waitForSelector('#qList .q-empty');
}

// Records every text the status bar, the title and the row statuses show.
function watchTexts() {
  return page.evaluate(() => {
    window.seen = { bar: [], title: [], status: [] };
    const note = () => {
      window.seen.bar.push(document.getElementById('sbText').textContent);
      window.seen.title.push(document.title);
      for (const s of document.querySelectorAll('#qList .q-status')) window.seen.status.push(s.textContent);
    };
    window.seenObserver && window.seenObserver.disconnect();
    window.seenObserver = new MutationObserver(note);
    window.seenObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
  });
}

test('a held press on ✕ of a running row cancels it every time', async () => {
  await download('Chậm');
  for (let i = 0; i < 8; i++) {
    // A row that is running right now, and one poll or more under the pointer.
    const id = await page.waitForFunction(() => {
      const r = [...document.querySelectorAll('#qList .q-row')].find((x) => x.querySelector('.q-status').textContent === 'Đang truyền');
      return r && r.dataset.id;
    }).then((v) => v.jsonValue());
    const x = page.locator(`#qList .q-row[data-id="${id}"] button[data-act="cancel"]`);
    await x.scrollIntoViewIfNeeded();
    const box = await x.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForTimeout([100, 250, 700][i % 3]);
    await page.mouse.up();
    await page.waitForFunction((rid) => {
      const r = document.querySelector(`#qList .q-row[data-id="${rid}"]`);
      return r && r.querySelector('.q-status').textContent === 'Đã huỷ';
    }, id);
  }
  await clearQueue();
});

test('a batch counts finished entries: its percentage only grows, ends at 100, and the title and summary follow', async () => {
  await watchTexts();
  await download('Lô bốn tệp');
  await page.waitForFunction(() => /còn \d/.test(document.getElementById('qSummary').textContent));
  await page.waitForFunction(() => /^\(\d+ %\) Marovane$/.test(document.title));
  await page.evaluate(() => {
    document.getElementById('toast').classList.remove('show');
  });
  await screenshot(page, 'queue-during-batch');
  await page.waitForSelector('#toast.show >> text=Đã xong 4 file');
  const seen = await page.evaluate(() => window.seen);
  const pcts = seen.bar.map((t) => t.match(/\((\d+)%\)/)).filter(Boolean).map((m) => Number(m[1]));
  assert.ok(pcts.length > 2, 'the status bar showed the percentage while working');
  for (let i = 1; i < pcts.length; i++) assert.ok(pcts[i] >= pcts[i - 1], 'went back: ' + pcts.join(' '));
  const titles = seen.title.map((t) => t.match(/^\((\d+) %\) Marovane$/)).filter(Boolean).map((m) => Number(m[1]));
  for (let i = 1; i < titles.length; i++) assert.ok(titles[i] >= titles[i - 1], 'title went back: ' + titles.join(' '));
  assert.equal(await page.evaluate(() => Transfers.batchProgress().pct), 100);
  assert.equal(await page.title(), 'Marovane');
  assert.equal(await page.textContent('#sbText'), 'Sẵn sàng');
  assert.equal(await page.textContent('#qSummary'), '4/4 xong');
  await clearQueue();
});

test('failed entries are counted in the summary and the status bar, and the batch ends with a toast', async () => {
  await download('Có lỗi');
  await page.waitForSelector('#toast.show.error >> text=Đã xong 1 file, 1 lỗi');
  assert.equal(await page.textContent('#qSummary'), '1/2 xong · 1 lỗi');
  assert.equal(await page.textContent('#sbText'), 'Sẵn sàng · 1 lỗi');
  const colour = await page.$eval('#sbText .sb-failed', (e) => getComputedStyle(e).color);
  assert.equal(colour, 'rgb(255, 159, 67)');
  await screenshot(page, 'queue-error-state');
  await clearQueue();
});

test('pause then resume finishes the entry without a retry notice', async () => {
  await download('tạm dừng.bin');
  const row = page.locator('#qList .q-row', { hasText: 'tạm dừng.bin' });
  await page.waitForFunction(() => {
    const s = [...document.querySelectorAll('#qList .q-row')].find((r) => r.textContent.includes('tạm dừng.bin'));
    return s && parseFloat(s.querySelector('.q-fill').style.width) > 5;
  });
  await watchTexts();
  await page.click('#qPause');
  await page.waitForFunction(() => document.getElementById('sbText').textContent === 'Tác vụ đang tạm dừng');
  // Longer than the server waits on a connection that takes nothing (5 s in
  // the fake's HTTP library): the paused attempt's connection is dropped.
  await page.waitForTimeout(7000);
  await page.click('#qPause');
  await row.locator('.q-status', { hasText: 'Hoàn tất' }).waitFor();
  const seen = await page.evaluate(() => window.seen.status);
  assert.deepEqual(seen.filter((t) => t.includes('Mạng rớt')), []);
  assert.equal(await row.getAttribute('title'), null);
});

test('a finished download offers to open the file and its folder', async () => {
  const row = page.locator('#qList .q-row', { hasText: 'tạm dừng.bin' });
  const file = path.join(downloads, 'tạm dừng.bin');
  const asked = [];
  const onRequest = (r) => {
    if (r.url().includes('/api/local/')) asked.push(new URL(r.url()).searchParams.get('path'));
  };
  page.on('request', onRequest);
  const open = page.waitForResponse((r) => r.url().includes('/api/local/open'));
  await row.locator('button[data-act="open"]').click();
  assert.equal((await open).status(), 200);
  const reveal = page.waitForResponse((r) => r.url().includes('/api/local/reveal'));
  await row.locator('button[data-act="reveal"]').click();
  assert.equal((await reveal).status(), 200);
  page.off('request', onRequest);
  assert.deepEqual(asked, [file, file]);
  assert.equal(await row.locator('button[data-act="open"]').getAttribute('title'), 'Mở file');
  assert.equal(await row.locator('button[data-act="reveal"]').getAttribute('title'), 'Mở thư mục chứa');
});

// Waiting on Google is visible: while the program repeats a request that
// Google keeps refusing with 429 and a Retry-After, the Drive pane or the
// link dialog says "Google đang bận, đang thử lại…" and offers to stop
// waiting, which abandons the request and brings back what was shown before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, rowNames, selectedNames, screenshot } from './harness.mjs';

const BUSY = 'Google đang bận, đang thử lại…';

// 429 with a Retry-After: the program waits and asks again. times -1: Google
// never gives in (the program gives up after its last attempt); times 1: the
// second attempt succeeds.
const busy = (pathPrefix, queryContains, times) =>
  ({ method: 'GET', pathPrefix, queryContains, status: 429, reason: 'rateLimitExceeded', retryAfter: '4', times });

const seed = {
  files: [
    { id: 'slowdir', name: 'Chậm mãi', folder: true },
    { id: 'waitdir', name: 'Chậm một lúc', folder: true },
    { id: 'w1', name: 'bên trong.txt', parent: 'waitdir', size: 3 },
    { id: 'top', name: 'ở gốc.txt', size: 4 },
    { id: 'slowlink', name: 'qua link.bin', size: 5 },
  ],
  faults: [
    busy('/drive/v3/files', 'slowdir', -1),
    busy('/drive/v3/files', 'waitdir', 1),
    busy('/drive/v3/files', 'chamchap', -1),
    busy('/drive/v3/files/slowlink', '', -1),
  ],
};

let h;
let page;

before(async () => {
  h = await startHarness({ seed });
  page = await h.openSignedIn();
});
after(async () => {
  if (h) await h.close();
});

const busyText = (sel) => page.$eval(sel, (e) => e.querySelector('.busy-text')?.textContent || '');

test('a slow Drive request shows that Google is busy; stopping brings the pane back as it was', async () => {
  const root = await rowNames(page, 'drive');
  // Before the search, the text typed filtered the folder down to nothing.
  const cases = [
    { what: 'opening a folder', start: () => page.locator('#driveList .row', { hasText: 'Chậm mãi' }).dblclick(),
      rows: root, selected: ['Chậm mãi'], search: '' },
    { what: 'a Drive-wide search', start: async () => {
      await page.fill('#driveSearch', 'chamchap');
      await page.press('#driveSearch', 'Enter');
    }, rows: [], selected: [], search: 'chamchap' },
  ];
  for (const c of cases) {
    await c.start();
    await page.waitForFunction(() => document.querySelector('#driveBusy .busy-stop'));
    assert.equal(await busyText('#driveBusy'), BUSY, c.what);
    assert.equal(await page.getAttribute('#driveBusy', 'role'), 'status');
    if (c === cases[0]) await screenshot(page, 'waiting-drive-busy');
    await page.click('#driveBusy .busy-stop');
    assert.equal(await busyText('#driveBusy'), '', c.what);
    assert.deepEqual(await rowNames(page, 'drive'), c.rows, c.what);
    assert.deepEqual(await selectedNames(page, 'drive'), c.selected, c.what);
    assert.equal(await page.inputValue('#driveSearch'), c.search, c.what);
    assert.equal(await page.evaluate(() => Core.S.drive.crumbs.length + (Core.S.drive.found ? 1 : 0)), 0, c.what);
    assert.equal(await page.isVisible('#driveEmpty .e-h'), false, c.what + ': no error state');
    await page.press('#driveSearch', 'Escape');
    assert.deepEqual(await rowNames(page, 'drive'), root, c.what + ', then Escape');
  }
});

test('a folder that Google lets through on the second attempt shows the notice, then its entries', async () => {
  await page.locator('#driveList .row', { hasText: 'Chậm một lúc' }).dblclick();
  await page.waitForFunction(() => document.querySelector('#driveBusy .busy-stop'));
  await page.waitForFunction(() => !Core.S.drive.loading);
  assert.equal(await busyText('#driveBusy'), '');
  assert.deepEqual(await rowNames(page, 'drive'), ['bên trong.txt']);
  await page.click('#driveCrumbs .crumb-back');
  await page.waitForFunction(() => !Core.S.drive.loading && Core.S.drive.crumbs.length === 0);
});

test('a slow pasted link: the dialog says Google is busy; stopping leaves the dialog ready to try again', async () => {
  await page.keyboard.press('Control+l');
  const link = 'https://drive.google.com/file/d/slowlink/view';
  await page.fill('#lkInput', link);
  await page.click('#lkGo');
  await page.waitForFunction(() => document.querySelector('#lkBusy .busy-stop'));
  assert.equal(await busyText('#lkBusy'), BUSY);
  assert.equal(await page.isEnabled('#lkGo'), false);
  await screenshot(page, 'waiting-link-busy');
  await page.click('#lkBusy .busy-stop');
  assert.equal(await busyText('#lkBusy'), '');
  assert.equal(await page.isEnabled('#lkGo'), true);
  assert.equal(await page.isVisible('#lkErr'), false);
  assert.equal(await page.inputValue('#lkInput'), link);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lkInput');
  // Closing while waiting gives up too, and no late reply reopens anything.
  await page.click('#lkGo');
  await page.waitForFunction(() => document.querySelector('#lkBusy .busy-stop'));
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('.link-dlg'), false);
  assert.equal(await page.isVisible('#queue'), false);
});

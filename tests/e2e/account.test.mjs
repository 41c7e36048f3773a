// The sign-in wait and the account details, with the page's clock under the
// test's control (no real waiting).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let h;
let page;

before(async () => {
  h = await startHarness({ seed: { user: { name: '', email: '' }, quota: { limit: 0, usage: 1610612736 } } });
  page = await h.newPage(undefined, { goto: false });
  await page.clock.install({ time: 0 });
  await page.goto(h.pageURL);
  await page.waitForFunction(() => Core.S.local.path !== '' && Core.byId('sideVersion').textContent !== 'v—');
  await page.clock.pauseAt(60000);
  // Count status requests as the page starts them.
  await page.evaluate(() => {
    const real = window.fetch;
    window.statusCalls = 0;
    window.fetch = (url, opts) => {
      if (String(url).startsWith('/api/status')) window.statusCalls++;
      return real(url, opts);
    };
    // Refreshes asked by others (the heartbeat when a queue poll that the
    // jumping clock timed out is answered again, a signed-out listing) are
    // not the ones counted here: the sign-in wait's polls and the timer's
    // refresh use their own reference to the function.
    window.otherRefreshes = 0;
    const refresh = Account.refreshStatus;
    Account.refreshStatus = () => {
      window.otherRefreshes++;
      return refresh();
    };
  });
});
after(async () => h && h.close());

const calls = () => page.evaluate(() => window.statusCalls - window.otherRefreshes);

test('starting sign-in twice leaves one wait, which gives up silently after 301 polls', async () => {
  await page.evaluate(() => Account.login());
  await page.evaluate(() => Account.login());
  assert.equal(await page.locator('#toastText').textContent(), 'Đã mở trang đăng nhập Google trong trình duyệt');
  await page.evaluate(() => { window.statusCalls = 0; window.otherRefreshes = 0; });
  await page.clock.runFor(1000);
  assert.equal(await calls(), 1);
  await page.clock.runFor(300000);  // polls 2 to 301, beside the 15 s refresh
  const n = await calls();
  assert.ok(n >= 301 && n <= 301 + 21, `status calls: ${n}`);
  // The last poll's reply may still be on its way; the wait ends when it is handled.
  const deadline = Date.now() + 10000;
  while (await page.evaluate(() => Account.waiting()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await page.evaluate(() => Account.waiting()), false);
  await page.evaluate(() => { window.statusCalls = 0; window.otherRefreshes = 0; });
  await page.clock.runFor(14000);
  assert.ok((await calls()) <= 1, 'only the 15 s refresh is left');
  assert.notEqual(await page.locator('#toastText').textContent(), 'Đã kết nối Google Drive');
  assert.equal(await page.evaluate(() => Core.S.connected), false);
});

test('the 15 s refresh notices a sign-in made later; an account without names or limit reads as such', async () => {
  await h.signIn();
  await page.clock.runFor(15000);
  await page.waitForFunction(() => Core.S.connected && Core.byId('sbQuota').textContent !== '');
  assert.equal(await page.locator('#sbQuota').textContent(), 'Drive: 1,5 GB đã dùng');
  assert.equal(await page.locator('#accEmail').textContent(), 'Google Drive');
  assert.equal(await page.locator('#accountBtn').getAttribute('title'), 'Quản lý kết nối');
  // Ctrl+N does nothing while connected.
  await page.evaluate(() => { window.statusCalls = 0; window.otherRefreshes = 0; });
  await page.locator('#localList').focus();
  await page.keyboard.press('Control+N');
  await page.clock.runFor(2000);
  assert.equal(await calls(), 0);
});

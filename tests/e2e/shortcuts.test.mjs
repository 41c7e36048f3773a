// Shortcuts and link-shared items in the page, against a fake that answers as
// Google does: a shortcut opens and downloads what it points to, the target's
// resource key travels along, and media comes through Google's content host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree } from './harness.mjs';

const seed = {
  files: [
    { id: 'proj', name: 'Dự án', folder: true, parent: 'elsewhere', ownedByMe: false },
    { id: 'plan', name: 'kế hoạch.txt', parent: 'proj', content: 'kế hoạch', ownedByMe: false },
    { id: 'quote', name: 'báo giá.pdf', parent: 'elsewhere', content: 'giá 100', resourceKey: '0-kq', ownedByMe: false },
    { id: 'sc1', name: 'Lối tắt Dự án', shortcutTarget: 'proj' },
    { id: 'sc2', name: 'Lối tắt báo giá.pdf', shortcutTarget: 'quote' },
  ],
  redirectMedia: true,
};

let h;
let page;
let home;
let downloads;
before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-sc-'));
  downloads = path.join(home, 'Downloads');
  makeTree(downloads, {});
  h = await startHarness({ seed, home });
  await h.signIn();
  page = await h.openApp();
  await page.waitForFunction(() => Core.S.connected && Core.S.drive.items.length === 2);
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const driveRow = (name) => page.locator('#driveList .row', { has: page.locator(`.nm[title="${name}"]`) });

test('a shortcut to a folder opens the folder it points to', async () => {
  await driveRow('Lối tắt Dự án').dblclick();
  await page.waitForFunction(() => !Core.S.drive.loading &&
    JSON.stringify(Core.S.drive.items.map((e) => e.name)) === JSON.stringify(['kế hoạch.txt']));
  await page.locator('#driveCrumbs .crumb-back').click();
  await page.waitForFunction(() => !Core.S.drive.loading && Core.S.drive.items.length === 2);
});

test('a shortcut to a link-shared file downloads the file itself', async () => {
  await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.name === 'Lối tắt báo giá.pdf')));
  const file = path.join(downloads, 'Lối tắt báo giá.pdf');
  for (let i = 0; i < 600 && !existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(file, 'utf8'), 'giá 100');
});

// The page on small screens: a page zoomed to 200 % on a 1366×768 screen
// (683×384 CSS px) and a 1024×600 window. Names keep a usable width, the
// toolbar and the queue's top bar stay on one line, and with the queue open
// each pane still shows a few whole rows. Measured on the real layout boxes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AxeBuilder } from '@axe-core/playwright';
import { startHarness, makeTree, screenshot } from './harness.mjs';

const LOCAL_NAMES = Array.from({ length: 24 }, (_, i) => 'Ảnh chụp màn hình ' + String(i).padStart(2, '0') + '.png');
const DRIVE_NAMES = Array.from({ length: 24 }, (_, i) => 'Tài liệu họp tháng ' + String(i).padStart(2, '0') + '.docx');

const seed = {
  files: [
    ...DRIVE_NAMES.map((name, i) => ({ id: 'd' + i, name, size: 1000 + i })),
    { id: 'held', name: 'đang tải về máy.bin', size: 1024 * 1024 },
  ],
  // A download that stays running, so the queue shows a live row.
  faults: [{ method: 'GET', pathPrefix: '/drive/v3/files/held', queryContains: 'alt=media', holdAfter: 64 * 1024 }],
};

const SIZES = [
  { name: 'zoom 200 %', width: 683, height: 384, scale: 2, shot: 'layout-zoom200-queue-open' },
  { name: '1024×600', width: 1024, height: 600, scale: 1, shot: 'layout-1024x600-queue-open' },
];

let h;
let home;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-layout-'));
  makeTree(path.join(home, 'Downloads'), Object.fromEntries(LOCAL_NAMES.map((n) => [n, 'x'])));
  h = await startHarness({ home, seed });
  await h.signIn();
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// A page at the given size and pixel ratio, its errors reported as the
// harness's own pages report them.
async function openAt({ width, height, scale }) {
  const ctx = await h.browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, locale: 'vi-VN', timezoneId: 'UTC' });
  const page = await ctx.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) h.problems.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => h.problems.push('page error: ' + e.message));
  await page.goto(h.pageURL);
  await page.waitForFunction(() => Core.S.local.path !== '' && Core.S.connected && Core.S.drive.items.length > 0);
  return { ctx, page };
}

// For one pane: the rows wholly inside the list and not covered by anything
// at their centre, and for each the name cell's width against the width its
// first 12 characters need in the same font.
function paneReport(page, side) {
  return page.evaluate((side) => {
    const list = document.getElementById(side + 'List');
    const box = list.getBoundingClientRect();
    const rows = [...list.querySelectorAll('.row')].filter((r) => {
      const b = r.getBoundingClientRect();
      if (b.top < box.top - 0.5 || b.bottom > box.bottom + 0.5 || b.height === 0) return false;
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return !!hit && r.contains(hit);
    });
    const probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap';
    document.body.appendChild(probe);
    const names = rows.map((r) => {
      const nm = r.querySelector('.nm');
      probe.style.font = getComputedStyle(nm).font;
      probe.textContent = nm.textContent.slice(0, 12);
      return { name: nm.textContent, width: nm.getBoundingClientRect().width, need: probe.getBoundingClientRect().width };
    });
    probe.remove();
    return { rows: rows.length, names };
  }, side);
}

// Controls that must show whole, on one line, inside the window.
function cutControls(page) {
  return page.evaluate(() => {
    const out = [];
    const ids = ['accountBtn', 'btnLink', 'btnMkdir', 'btnDownload', 'btnUpload', 'qPause', 'qCancelAll', 'qClear', 'qHide', 'sbShowQueue'];
    for (const id of ids) {
      const el = document.getElementById(id);
      if (!el || !el.getClientRects().length) continue;
      const b = el.getBoundingClientRect();
      if (b.left < 0 || b.right > innerWidth + 0.5 || b.bottom > innerHeight + 0.5) out.push(id + ' outside the window');
      if (b.height > 34) out.push(id + ' wraps (' + Math.round(b.height) + ' px high)');
    }
    const top = document.querySelector('.q-top').getBoundingClientRect();
    if (top.height > 40) out.push('the queue top bar wraps (' + Math.round(top.height) + ' px)');
    if (document.documentElement.scrollWidth > innerWidth) out.push('the page scrolls sideways');
    return out;
  });
}

test('small windows: names keep 12 characters, controls stay on one line, a few rows show with the queue open', async () => {
  for (const size of SIZES) {
    const { ctx, page } = await openAt(size);
    try {
      for (const open of [false, true]) {
        if (open) {
          await page.evaluate(() => Actions.downloadSelected(Core.S.drive.items.filter((e) => e.id === 'held')));
          await page.waitForSelector('#queue:not(.hidden) .q-row .q-status');
        }
        const state = size.name + (open ? ', queue open' : ', queue closed');
        assert.deepEqual(await cutControls(page), [], state);
        for (const side of ['local', 'drive']) {
          const r = await paneReport(page, side);
          assert.ok(r.rows >= 3, `${state}: ${side} pane shows ${r.rows} whole rows`);
          const short = r.names.filter((n) => n.width + 0.5 < n.need).map((n) => `${n.name}: ${n.width.toFixed(0)} < ${n.need.toFixed(0)} px`);
          assert.deepEqual(short, [], `${state}: ${side} names narrower than 12 characters`);
        }
      }
      // The queue's live row is readable too: its name is not cut to nothing.
      const qName = await page.$eval('#qList .q-row .q-name', (e) => e.getBoundingClientRect().width);
      assert.ok(qName >= 60, size.name + ': queue name cell ' + qName + ' px');
      const axe = await new AxeBuilder({ page }).analyze();
      const bad = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
      assert.deepEqual(bad, [], size.name + ': axe');
      await screenshot(page, size.shot);
    } finally {
      await ctx.close();
    }
  }
});

test('zoom 200 %: the drives chip shows its symbol only, keeps its name and still opens the Computer view', async () => {
  const { ctx, page } = await openAt(SIZES[0]);
  try {
    const chip = page.getByRole('button', { name: 'Ổ đĩa', exact: true });
    assert.equal(await chip.getAttribute('id'), 'btnThisPC');
    assert.ok((await page.$eval('#btnThisPC .vh-narrow', (e) => e.getBoundingClientRect().width)) <= 1);
    await chip.click();
    await page.waitForFunction(() => Core.S.local.path === '::drives');
  } finally {
    await ctx.close();
  }
});

// One search rule for the folder filter and the Drive-wide results: every
// word of the query appears in the name, letter case and tone marks aside.
// Drive itself matches the start of words with tone marks as written (the
// fake: a substring, ASCII letter case aside), so the page asks it with the
// words and without tone marks too, and filters what comes back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHarness, makeTree, rowNames } from './harness.mjs';

const NAMES = ['Tài liệu họp.docx', 'Ảnh cưới.jpg', 'anh-trai.png', 'ảnh biển.jpg', 'Báo cáo tài chính.pdf', 'tai nghe.txt', 'Đi chơi.txt'];

const seed = {
  files: [
    ...NAMES.map((name, i) => ({ id: 'n' + i, name, size: 10 + i })),
    { id: 'sau', name: 'Lưu trữ', folder: true },
    { id: 'cu', name: 'tài liệu cũ.txt', parent: 'sau', size: 5 },
  ],
};

let h;
let page;
let home;
const asked = [];

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'marovane-search-'));
  makeTree(path.join(home, 'Downloads'), Object.fromEntries(NAMES.map((n) => [n, 'x'])));
  h = await startHarness({ home, seed });
  page = await h.openSignedIn();
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/api/drive/search') asked.push(u.searchParams.get('q'));
  });
});
after(async () => {
  try {
    if (h) await h.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

const sorted = (a) => [...a].sort();

test('the folder filter of both panes ignores letter case and tone marks and takes the words in any order', async () => {
  const cases = [
    ['tai lieu', ['Tài liệu họp.docx']],
    ['TÀI LIỆU', ['Tài liệu họp.docx']],
    ['ảnh', ['Ảnh cưới.jpg', 'anh-trai.png', 'ảnh biển.jpg']],
    ['anh', ['Ảnh cưới.jpg', 'anh-trai.png', 'ảnh biển.jpg']],
    ['  họp   tài ', ['Tài liệu họp.docx']],
    ['di choi', ['Đi chơi.txt']],
    ['tai', ['Tài liệu họp.docx', 'Báo cáo tài chính.pdf', 'tai nghe.txt']],
    ['tài liệu zz', []],
  ];
  for (const side of ['local', 'drive']) {
    for (const [query, expected] of cases) {
      await page.fill(`#${side}Search`, query);
      assert.deepEqual(sorted(await rowNames(page, side)), sorted(expected), `${side} "${query}"`);
    }
    // Escape in the field brings the whole folder back.
    await page.press(`#${side}Search`, 'Escape');
    assert.equal(await page.inputValue(`#${side}Search`), '');
    const all = await rowNames(page, side);
    assert.ok(NAMES.every((n) => all.includes(n)), side + ' after Escape: ' + all.join(', '));
  }
});

test('Drive-wide search asks with the words and without tone marks, and shows only what passes the rule', async () => {
  // finds: shown; never: not shown although Drive returns it for one of the asks.
  const cases = [
    { query: 'tài liệu', finds: ['Tài liệu họp.docx', 'tài liệu cũ.txt'], never: ['Báo cáo tài chính.pdf', 'tai nghe.txt'],
      asks: ['tài liệu', 'tài', 'liệu', 'tai lieu', 'tai', 'lieu'] },
    { query: 'liệu tài', finds: ['Tài liệu họp.docx', 'tài liệu cũ.txt'], never: ['Báo cáo tài chính.pdf'],
      asks: ['liệu tài', 'liệu', 'tài', 'lieu tai', 'lieu', 'tai'] },
    { query: 'ảnh', finds: ['anh-trai.png', 'ảnh biển.jpg'], never: ['Tài liệu họp.docx'], asks: ['ảnh', 'anh'] },
    { query: 'anh', finds: ['anh-trai.png'], never: [], asks: ['anh'] },
    { query: 'tai nghe', finds: ['tai nghe.txt'], never: ['Tài liệu họp.docx'], asks: ['tai nghe', 'tai', 'nghe'] },
  ];
  for (const c of cases) {
    asked.length = 0;
    await page.fill('#driveSearch', c.query);
    await page.press('#driveSearch', 'Enter');
    await page.waitForFunction(() => Core.S.drive.found && !Core.S.drive.loading);
    const shown = await rowNames(page, 'drive');
    for (const n of c.finds) assert.ok(shown.includes(n), `"${c.query}" should show ${n}: ${shown.join(', ')}`);
    for (const n of c.never) assert.ok(!shown.includes(n), `"${c.query}" should not show ${n}`);
    assert.deepEqual(sorted(asked), sorted(c.asks), `asks for "${c.query}"`);
    assert.equal(await page.isVisible('#driveEmpty .e-hint'), false, `"${c.query}" has hits, no hint`);
  }
});

test('a Drive-wide search that finds nothing says how Drive matches; Escape returns to the folder', async () => {
  // Drive keeps tone marks: "tai lieu" reaches only "tai nghe.txt", which the rule drops.
  for (const leave of ['field', 'list']) {
    await page.fill('#driveSearch', 'tai lieu');
    await page.press('#driveSearch', 'Enter');
    await page.waitForFunction(() => Core.S.drive.found && !Core.S.drive.loading);
    assert.deepEqual(await rowNames(page, 'drive'), []);
    assert.equal(await page.textContent('#driveEmpty .e-t'), 'Không tìm thấy mục phù hợp');
    assert.match(await page.textContent('#driveEmpty .e-hint'), /phần đầu của từ, đúng dấu như anh gõ/);

    if (leave === 'field') await page.press('#driveSearch', 'Escape');
    else await page.locator('#driveList').press('Escape');
    await page.waitForFunction(() => !Core.S.drive.found && !Core.S.drive.loading);
    assert.equal(await page.inputValue('#driveSearch'), '', leave);
    assert.equal(await page.$$eval('#driveCrumbs [data-found]', (b) => b.length), 0, leave);
    const rows = await rowNames(page, 'drive');
    assert.ok(NAMES.every((n) => rows.includes(n)), leave + ': ' + rows.join(', '));
  }
});

// The run command's out-of-the-box path: scripts/start.sh with no OAuth client
// configured brings up the local demo Drive and the app pointed at it. In
// Chromium the user signs in from the page, browses the sample Drive,
// downloads a folder and uploads one with progress; after a restart of the
// whole thing the upload is still there, and an upload cut off by a restart
// continues.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY, FAKE_BINARY, apiFetch, launchBrowser, makeTree, screenshot } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = path.dirname(path.resolve(BINARY));
const MIB = 1024 * 1024;

// Starts the run command's last step on BUILD, as scripts/run.sh does after
// building, with a clean environment (no OAuth client) and HOME as given.
async function startRunScript(home) {
  const env = {
    PATH: process.env.PATH || '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    TZ: 'UTC',
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    MAROVANE_NO_WINDOW: '1',
    MAROVANE_LAUNCHER: '/bin/true',  // the test opens the consent page itself
  };
  const proc = spawn('bash', [path.join(root, 'scripts/start.sh'), BUILD], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  proc.stdout.on('data', (d) => { out += d.toString(); });
  // The app's start line on stderr, after the script's own line on stdout.
  const { url, pageURL, key } = await new Promise((resolve, reject) => {
    const check = () => {
      const m = err.match(/Server hoạt động tại: ((http:\/\/127\.0\.0\.1:\d+)\/#k=([A-Za-z0-9_-]+))/);
      if (m && out.includes('\n')) resolve({ url: m[2], pageURL: m[1], key: m[3] });
    };
    proc.stdout.on('data', check);
    proc.stderr.on('data', (d) => {
      err += d.toString();
      check();
    });
    proc.once('exit', (code) => reject(new Error(`start.sh ended (${code}):\n${out}\n${err}`)));
  });
  return {
    url,
    pageURL,
    key,
    proc,
    stdout: () => out,
    // TERM, as a user stopping the script; resolves with its exit code.
    stop: () => new Promise((resolve) => {
      if (proc.exitCode !== null) return resolve(proc.exitCode);
      proc.once('exit', (code, signal) => resolve(code ?? signal));
      proc.kill('SIGTERM');
    }),
  };
}

let home;
let downloads;
let dataDir;
let run;
let browser;
const problems = [];

before(async () => {
  assert.equal(path.resolve(FAKE_BINARY), path.join(BUILD, 'tests/fake/fake_google'), 'the demo Drive is looked for beside the app');
  const cache = path.join(BUILD, 'CMakeCache.txt');
  if (existsSync(cache)) {
    assert.doesNotMatch(readFileSync(cache, 'utf8'), /^MAROVANE_OAUTH_CLIENT_ID:\w*=./m,
      `${cache} configures an OAuth client, so the run command would not use the demo Drive`);
  }
  home = mkdtempSync(path.join(tmpdir(), 'marovane-demo-'));
  downloads = path.join(home, 'Downloads');
  dataDir = path.join(home, '.local/share/Marovane/demo');
  makeTree(downloads, {});
  run = await startRunScript(home);
  browser = await launchBrowser();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (run) await run.stop();
  } finally {
    if (home) rmSync(home, { recursive: true, force: true });
  }
  if (problems.length) throw new Error('the page reported errors:\n' + problems.join('\n'));
});

async function openPage() {
  const ctx = await browser.browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'vi-VN', timezoneId: 'UTC' });
  const page = await ctx.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(run.pageURL);
  await page.waitForFunction(() => Core.S.local.path !== '');
  return page;
}

const names = (page, side) => page.$$eval(`#${side}List .row .nm`, (els) => els.map((e) => e.textContent));
const driveRow = (page, name) => page.locator('#driveList .row', { has: page.locator(`.nm[title="${name}"]`) });
const localRow = (page, name) => page.locator('#localList .row', { has: page.locator(`.nm[title="${name}"]`) });

async function driveHas(page, want) {
  await page.waitForFunction((w) => {
    if (Core.S.drive.loading) return false;
    const got = [...document.querySelectorAll('#driveList .row .nm')].map((e) => e.textContent);
    return w.every((n) => got.includes(n));
  }, want);
}

async function openDriveFolder(page, name, inside) {
  await driveRow(page, name).dblclick();
  await driveHas(page, inside);
}

// The demo Drive's own record of its files, as written to its state folder.
function demoState() {
  return JSON.parse(readFileSync(path.join(dataDir, 'drive/drive.json'), 'utf8'));
}

function childrenIn(state, parentID) {
  return state.files.filter((f) => f.parents[0] === parentID && !f.trashed);
}

async function apiList(folder) {
  const r = await apiFetch(run, `/api/drive/list?folder_id=${encodeURIComponent(folder)}`);
  assert.equal(r.status, 200);
  return (await r.json()).items;
}

let page;

// The demo Drive's address, which the run script keeps beside its data.
const demoAddress = () => readFileSync(path.join(dataDir, 'demo-address'), 'utf8').trim();

test('with no OAuth client the run script says once that the demo Drive is in use and how to leave it', async () => {
  const lines = run.stdout().split('\n').filter((l) => l !== '');
  assert.equal(lines.length, 1, run.stdout());
  // The first address the console shows is the app's own, not the demo's.
  assert.match(lines[0], /^Marovane đang dùng Drive mẫu cục bộ \(dữ liệu ở /);
  assert.ok(!lines[0].includes('http://'), lines[0]);
  assert.ok(lines[0].includes(dataDir), lines[0]);
  assert.ok(lines[0].includes('MAROVANE_OAUTH_CLIENT_ID'), lines[0]);
  const status = await (await apiFetch(run, '/api/status')).json();
  assert.equal(status.connected, false);
  assert.equal(status.client_id, 'marovane-demo');
});

test('signing in from the page completes at once through the demo consent page', async () => {
  page = await openPage();
  const login = page.waitForResponse((r) => r.url().endsWith('/api/login'));
  await page.locator('#driveEmpty button').click();
  const { auth_url: authURL } = await (await login).json();
  assert.ok(authURL.startsWith(new URL(authURL).origin + '/o/oauth2/v2/auth?client_id=marovane-demo&'), authURL);
  // The user's browser: the consent page approves and returns to the app.
  const consent = await page.context().newPage();
  await consent.goto(authURL);
  await consent.waitForSelector('text=Đăng nhập Google Drive thành công!');
  await page.waitForFunction(() => Core.byId('toastText').textContent === 'Đã kết nối Google Drive');
  await driveHas(page, ['Tài liệu', 'Ảnh', 'Dự án', 'Âm nhạc', 'Video', 'Kế hoạch năm 2026', 'Tài liệu mật - chỉ xem.pdf']);
  assert.equal(await page.locator('#accEmail').textContent(), 'demo@example.com');
  assert.match(await page.locator('#sbQuota').textContent(), /^Drive: [\d,]+ MB \/ 15,0 GB$/);
});

test('the sample Drive browses: nested folders, Google documents, locked files, shared items, shared drives', async () => {
  await openDriveFolder(page, 'Tài liệu', ['Báo cáo', 'Hợp đồng', 'Kế hoạch dự án', 'Ngân sách 2026', 'Ghi chú cuộc họp.txt']);
  assert.equal(await driveRow(page, 'Kế hoạch dự án').locator('.c-size').textContent(), 'Google Docs');
  await openDriveFolder(page, 'Hợp đồng', ['Lưu trữ 2024', 'Phụ lục 01.pdf']);
  await openDriveFolder(page, 'Lưu trữ 2024', ['Hồ sơ 001.pdf', 'Hồ sơ 010.pdf']);
  assert.equal((await names(page, 'drive')).length, 10);

  await page.locator('.side-btn[data-loc="my"]').click();
  await driveHas(page, ['Tài liệu mật - chỉ xem.pdf']);
  // Its owner disabled downloads: selected alone, it cannot be downloaded.
  await driveRow(page, 'Tài liệu mật - chỉ xem.pdf').click();
  assert.ok(await page.locator('#btnDownload').isDisabled());
  await driveRow(page, 'Sơ yếu lý lịch.pdf').click();
  assert.ok(!(await page.locator('#btnDownload').isDisabled()));

  await page.locator('.side-btn[data-loc="shared"]').click();
  await driveHas(page, ['Nhóm Marketing', 'Đề xuất hợp tác.pdf', 'Bảng phân công']);
  await openDriveFolder(page, 'Nhóm Marketing', ['Chiến dịch 01.pdf', 'Banner 05.svg']);

  await page.locator('.side-btn[data-loc="team"]').click();
  await driveHas(page, ['Công ty ABC', 'Nhóm Kỹ thuật']);
  await openDriveFolder(page, 'Công ty ABC', ['Quy trình', 'Biểu mẫu', 'Nhận diện thương hiệu', 'Sổ tay nhân viên']);
  await screenshot(page, 'demo-shared-drive');
});

test('a sample folder downloads to disk byte for byte', async () => {
  await page.locator('.side-btn[data-loc="my"]').click();
  await openDriveFolder(page, 'Tài liệu', ['Báo cáo']);
  await driveRow(page, 'Báo cáo').click({ button: 'right' });
  await page.locator('.menu-item', { hasText: 'Tải thư mục về máy' }).click();
  await page.waitForSelector('#queue', { state: 'visible' });
  const reportsID = (await apiList((await apiList('root')).find((e) => e.name === 'Tài liệu').id)).find((e) => e.name === 'Báo cáo').id;
  const want = await apiList(reportsID);
  assert.equal(want.length, 13);
  await page.waitForFunction((n) => {
    const done = [...document.querySelectorAll('#qList .q-row')].filter((r) => r.querySelector('.q-status').textContent === 'Hoàn tất');
    return done.length === n;
  }, want.length);
  assert.equal(await page.textContent('#qSummary'), `${want.length}/${want.length} xong`);

  // The bytes on disk are the demo Drive's, fetched straight from it.
  const state = demoState();
  const demoURL = demoAddress();
  for (const item of want) {
    const local = readFileSync(path.join(downloads, 'Báo cáo', item.name));
    assert.equal(local.length, item.size, item.name);
    const r = await fetch(`${demoURL}/drive/v3/files/${item.id}?alt=media`, { headers: { Authorization: 'Bearer ' + state.accessToken } });
    assert.equal(r.status, 200);
    assert.ok(Buffer.from(await r.arrayBuffer()).equals(local), item.name);
  }
  assert.equal(existsSync(path.join(downloads, 'Báo cáo', 'Báo cáo tháng 12-2025.pdf.marovane-part')), false);
});

const upload = {
  'Chuyến đi Huế': {
    'toàn cảnh.jpg': Buffer.alloc(12 * MIB, 7).toString('latin1'),
    'ghi chú.txt': 'Đại Nội, chùa Thiên Mụ, sông Hương.',
    'video': { 'clip 1.mp4': 'v'.repeat(3 * MIB) },
  },
};

test('a local folder uploads with its progress in the queue panel and lands in the demo Drive', async () => {
  await page.click('#qClear');
  makeTree(downloads, upload);
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await page.locator('.side-btn[data-loc="my"]').click();
  await driveHas(page, ['Tài liệu']);
  await localRow(page, 'Chuyến đi Huế').click();
  await page.click('#btnUpload');

  // The demo moves bytes at a real connection's pace: the big file is seen
  // part-way in the panel.
  const big = page.locator('#qList .q-row', { hasText: 'toàn cảnh.jpg' });
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) => {
    const w = parseFloat(r.querySelector('.q-fill').style.width);
    return r.querySelector('.q-name').textContent === 'toàn cảnh.jpg' &&
      r.querySelector('.q-status').textContent === 'Đang truyền' && w > 0 && w < 100;
  }));
  assert.equal(await big.locator('.q-dir').textContent(), 'Tải lên');
  assert.match(await page.textContent('#sbText'), /^Đang tải lên \(\d+%\)/);
  await screenshot(page, 'demo-upload-progress');
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('#qList .q-row')];
    return rows.length === 3 && rows.every((r) => r.querySelector('.q-status').textContent === 'Hoàn tất');
  });
  // When the queue goes idle the page reloads the Drive pane.
  await driveHas(page, ['Chuyến đi Huế']);

  const state = demoState();
  const [folder] = childrenIn(state, 'root').filter((f) => f.name === 'Chuyến đi Huế');
  assert.ok(folder, 'the folder is in the demo Drive');
  const inFolder = childrenIn(state, folder.id);
  assert.deepEqual(inFolder.map((f) => f.name).sort(), ['ghi chú.txt', 'toàn cảnh.jpg', 'video']);
  const video = inFolder.find((f) => f.name === 'video');
  const stored = [...inFolder.filter((f) => f.name !== 'video'), ...childrenIn(state, video.id)];
  for (const f of stored) {
    const local = f.name === 'clip 1.mp4' ? path.join('video', f.name) : f.name;
    const bytes = readFileSync(path.join(dataDir, 'drive/blobs', f.blob));
    assert.ok(bytes.equals(readFileSync(path.join(downloads, 'Chuyến đi Huế', local))), f.name);
  }
});

test('after the run script stops and starts again, the sign-in and the uploaded folder are still there', async () => {
  const oldURL = run.url;
  // Let the app's queue saver record that nothing is left to do.
  // (ended entries stay there, with their status, until the queue is cleared).
  const queueFile = path.join(dataDir, 'app/Marovane/transfers.json');
  const unfinished = () => (existsSync(queueFile) ? JSON.parse(readFileSync(queueFile, 'utf8')) : []).filter((e) => !e.status);
  for (let i = 0; i < 100 && unfinished().length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(unfinished(), []);
  await page.context().close();
  assert.equal(await run.stop(), 143);
  await assert.rejects(fetch(oldURL + '/api/status'));  // the app is gone
  const demoURL = demoAddress();
  await assert.rejects(fetch(demoURL + '/drive/v3/about'));  // and so is the demo Drive
  assert.ok(readdirSync(path.join(dataDir, 'drive/blobs')).length >= 3);

  run = await startRunScript(home);
  assert.equal(run.stdout().split('\n').filter((l) => l !== '').length, 1);
  page = await openPage();
  await page.waitForFunction(() => Core.S.connected);
  await driveHas(page, ['Chuyến đi Huế', 'Tài liệu']);
  await openDriveFolder(page, 'Chuyến đi Huế', ['toàn cảnh.jpg', 'ghi chú.txt', 'video']);
  assert.equal(await driveRow(page, 'toàn cảnh.jpg').locator('.c-size').textContent(), '12,0 MB');
  assert.ok(statSync(path.join(dataDir, 'drive/drive.json')).size > 0);
});

test('an upload cut off by stopping the run script continues in the same session after it starts again', async () => {
  const big = randomBytes(40 * MIB);
  writeFileSync(path.join(downloads, 'lớn.bin'), big);
  await page.locator('.side-btn[data-loc="my"]').click();
  await driveHas(page, ['Chuyến đi Huế']);
  await page.evaluate((p) => Panes.loadLocal(p), downloads);
  await localRow(page, 'lớn.bin').click();
  await page.click('#btnUpload');
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) =>
    r.querySelector('.q-name').textContent === 'lớn.bin' && parseFloat(r.querySelector('.q-fill').style.width) >= 10));
  const demoURL = demoAddress();
  await page.context().close();
  assert.equal(await run.stop(), 143);

  run = await startRunScript(home);
  // The demo took its port again, so the session address in the queue holds.
  assert.equal(demoAddress(), demoURL);
  page = await openPage();
  await page.waitForSelector('.overlay >> text=Tiếp tục phiên làm việc trước?');
  await page.locator('.overlay button[data-act="resume"]').click();
  await page.waitForFunction(() => [...document.querySelectorAll('#qList .q-row')].some((r) =>
    r.querySelector('.q-name').textContent === 'lớn.bin' && r.querySelector('.q-status').textContent === 'Hoàn tất'));

  const state = demoState();
  const sessions = state.uploads.filter((u) => u.name === 'lớn.bin');
  assert.equal(sessions.length, 1, 'one session, continued rather than begun again');
  const file = state.files.find((f) => f.id === sessions[0].fileID);
  assert.deepEqual(file.parents, ['root']);
  assert.ok(readFileSync(path.join(dataDir, 'drive/blobs', file.blob)).equals(big));
});

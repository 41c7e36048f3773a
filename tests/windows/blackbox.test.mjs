// The Windows program under Wine against the fake Google service (the Linux
// build) on loopback: the page, the status, the Computer view, sign-in,
// protected tokens, a folder down and a folder up byte for byte, a large
// download synced behind the queue, and a download killed midway that
// continues from its part file.
//
// Environment (scripts/test-windows.sh sets it): MAROVANE_EXE, FAKE_GOOGLE_BINARY,
// WINEPREFIX (made ready with wineboot), WINE_HOME (the HOME it was made with).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

const WINE = process.env.WINE || '/usr/lib/wine/wine64';
const EXE = process.env.MAROVANE_EXE;
const FAKE = process.env.FAKE_GOOGLE_BINARY;
const PREFIX = process.env.WINEPREFIX;
const MIB = 1024 * 1024;

// Wine gives the program the prefix's own profile, whatever the caller's
// APPDATA and USERPROFILE say; a fresh prefix is a fresh profile.
const profile = path.join(PREFIX || '', 'drive_c', 'users', userInfo().username);
const configDir = path.join(profile, 'AppData', 'Roaming', 'Marovane');
const work = mkdtempSync(path.join(tmpdir(), 'marovane-wine-'));
// Wine maps the Linux root to drive Z:.
const win = (p) => 'Z:' + p.replaceAll('/', '\\');

function waitForLine(proc, stream, re, what) {
  return new Promise((resolve, reject) => {
    let log = '';
    const onData = (d) => {
      log += d.toString();
      const m = log.match(re);
      if (m) {
        stream.off('data', onData);
        resolve({ m, log });
      }
    };
    stream.on('data', onData);
    proc.once('exit', (code) => reject(new Error(`${what} ended (${code}) before starting:\n${log}`)));
  });
}

function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    proc.once('exit', resolve);
    proc.kill('SIGKILL');
  });
}

let fake;
let fakeURL;
let app;

async function startFake() {
  const seed = {
    files: [
      { id: 'trip', name: 'Ảnh chuyến đi', folder: true },
      { id: 'note', name: 'ghi chú.txt', parent: 'trip', content: 'xin chào' },
      { id: 'photo', name: 'ảnh 1.bin', parent: 'trip', generated: true, size: 3 * MIB + 17, seed: 11 },
      { id: 'inner', name: 'Bên trong', parent: 'trip', folder: true },
      { id: 'deep', name: 'sâu.txt', parent: 'inner', content: 'tầng hai' },
      // Names Windows refuses or keeps for devices, names equal but for case,
      // and a tree deeper than MAX_PATH.
      { id: 'winnames', name: 'Tên Windows', folder: true },
      { id: 'dev', name: 'CON.txt', parent: 'winnames', content: 'thiết bị' },
      { id: 'colon', name: 'a:b.txt', parent: 'winnames', content: 'hai chấm' },
      { id: 'question', name: 'a?b.txt', parent: 'winnames', content: 'chấm hỏi' },
      { id: 'upper', name: 'Report.txt', parent: 'winnames', content: 'hoa' },
      { id: 'lower', name: 'report.txt', parent: 'winnames', content: 'thường' },
      ...[1, 2, 3, 4].map((n) => ({ id: `long${n}`, name: `tầng ${n} ${'x'.repeat(60)}`, parent: n === 1 ? 'winnames' : `long${n - 1}`, folder: true })),
      { id: 'bottom', name: 'cuối.txt', parent: 'long4', content: 'tận cùng' },
      // Large enough to reach the disk behind the queue.
      { id: 'large', name: 'rất lớn.bin', parent: 'root', generated: true, size: 17 * MIB + 3, seed: 12 },
      // Stored, not generated: the fake holds only stored bodies.
      { id: 'big', name: 'lớn.bin', parent: 'root', content: 'marovane'.repeat(MIB) },
    ],
    // The first fetch of the big file stops after 1 MiB and hangs, so the
    // program can be killed with a part file on disk.
    // skip: the test's own read of the content below comes first.
    // After that, a fetch of it from the first byte is refused: only a
    // download continued from its part file can finish.
    faults: [{ method: 'GET', pathPrefix: '/drive/v3/files/big', queryContains: 'alt=media', holdAfter: MIB, skip: 1, times: 1 },
      { method: 'GET', pathPrefix: '/drive/v3/files/big', queryContains: 'alt=media', fromStart: true, skip: 2, times: -1,
        status: 500 }],
  };
  writeFileSync(path.join(work, 'seed.json'), JSON.stringify(seed));
  fake = spawn(FAKE, ['--seed', path.join(work, 'seed.json')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const { m } = await waitForLine(fake, fake.stdout, /fake_google listening on (\S+)/, 'fake_google');
  fake.stdout.resume();
  fakeURL = m[1];
}

async function startApp() {
  const env = {
    ...process.env,
    WINEPREFIX: PREFIX,
    WINEDEBUG: '-all',
    HOME: process.env.WINE_HOME || process.env.HOME,
    MAROVANE_NO_WINDOW: '1',
    MAROVANE_OAUTH_CLIENT_ID: 'test-client',
    MAROVANE_OAUTH_CLIENT_SECRET: 'test-secret',
    MAROVANE_AUTH_URL: fakeURL + '/o/oauth2/v2/auth',
    MAROVANE_TOKEN_URL: fakeURL + '/token',
    MAROVANE_DRIVE_API: fakeURL,
  };
  const proc = spawn(WINE, [EXE], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const { m, log } = await waitForLine(proc, proc.stderr,
    /Server hoạt động tại: (http:\/\/127\.0\.0\.1:\d+)\/#k=([A-Za-z0-9_-]+)/, 'marovane.exe');
  proc.stderr.resume();
  return { proc, url: m[1], key: m[2], log };
}

// As the page asks: with the page key of this launch.
async function api(p, body, key = app.key) {
  const init = body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) };
  const r = await fetch(app.url + p, { ...init, headers: { 'X-Marovane-Page-Key': key } });
  const text = await r.text();
  return { status: r.status, json: text.startsWith('{') || text.startsWith('[') ? JSON.parse(text) : text };
}

async function media(id) {
  const r = await fetch(`${fakeURL}/drive/v3/files/${id}?alt=media`);
  assert.equal(r.status, 200);
  return Buffer.from(await r.arrayBuffer());
}

// Polls the queue until no entry has work left; fails on a failed entry.
// Each transfer test starts from an empty queue.
async function queueSettled(count) {
  for (;;) {
    const { json } = await api('/api/transfer/queue');
    const items = json.items || [];
    const failed = items.filter((e) => e.status === 'failed');
    assert.deepEqual(failed, []);
    if (items.length >= count && items.every((e) => ['completed', 'skipped', 'cancelled'].includes(e.status))) return items;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The fake's content as it serves it, taken before sign-in (after it, the
// fake asks for the signed-in token, which only the program holds).
const served = {};

before(async () => {
  assert.ok(EXE && FAKE && PREFIX, 'MAROVANE_EXE, FAKE_GOOGLE_BINARY and WINEPREFIX must be set');
  rmSync(configDir, { recursive: true, force: true });
  await startFake();
  for (const id of ['photo', 'big', 'large']) served[id] = await media(id);
  app = await startApp();
});

after(async () => {
  await stop(app && app.proc);
  await stop(fake);
  rmSync(work, { recursive: true, force: true });
});

test('starts as the Windows program and serves the page', async () => {
  assert.match(app.log, /\[Marovane for Windows\] Khởi động phiên bản v/);
  assert.match(app.log, /\[Marovane for Windows\] Server hoạt động tại: http:\/\/127\.0\.0\.1:\d+/);
  const page = await fetch(app.url + '/');
  assert.equal(page.status, 200);
  assert.match(await page.text(), /Marovane/);
  const { json } = await api('/api/status');
  assert.equal(json.os, 'windows');
  assert.equal(json.arch, 'amd64');
  // The key is this launch's own, from the system's random source.
  assert.ok(app.key.length >= 43, app.key);
  const wrong = (app.key[0] === 'A' ? 'B' : 'A') + app.key.slice(1);
  assert.equal((await api('/api/status', undefined, wrong)).status, 403);
});

test('the Computer view lists drive letters with their space, and folders list with Windows paths', async () => {
  const { json } = await api('/api/local/list?path=' + encodeURIComponent('::drives'));
  const drives = json.items.filter((e) => e.kind === 'drive');
  const c = drives.find((e) => e.name === 'Ổ C:');
  assert.ok(c, JSON.stringify(json.items));
  assert.equal(c.path, 'C:\\');
  assert.ok(c.total > 0 && c.free > 0);
  assert.ok(drives.some((e) => e.name === 'Ổ Z:' && e.path === 'Z:\\'));

  const folder = path.join(work, 'Thư mục');
  mkdirSync(path.join(folder, 'thư mục con'), { recursive: true });
  writeFileSync(path.join(folder, 'tệp.txt'), 'abc');
  writeFileSync(path.join(folder, 'desktop.ini'), '');
  const listed = (await api('/api/local/list?path=' + encodeURIComponent(win(folder)))).json;
  assert.equal(listed.current_path, win(folder));
  assert.deepEqual(listed.items.map((e) => [e.name, e.path, e.is_dir, e.size]), [
    ['thư mục con', win(folder) + '\\thư mục con', true, 0],
    ['tệp.txt', win(folder) + '\\tệp.txt', false, 3],
  ]);
  assert.equal(listed.parent_path, win(work));
  const root = (await api('/api/local/list?path=C:')).json;
  assert.equal(root.current_path, 'C:\\');
  assert.equal(root.parent_path, '::drives');
});

test('sign-in runs end to end and tokens.json is protected, not plain JSON', async () => {
  const login = await api('/api/login', {});
  assert.equal(login.status, 200, JSON.stringify(login.json));
  const done = await fetch(login.json.auth_url, { redirect: 'follow' });
  assert.equal(done.status, 200, await done.text());
  const { json } = await api('/api/status');
  assert.equal(json.connected, true, JSON.stringify(json));
  const file = readFileSync(path.join(configDir, 'tokens.json'));
  assert.ok(file.length > 0);
  assert.notEqual(file.toString('latin1').trimStart()[0], '{');
  assert.throws(() => JSON.parse(file.toString('utf8')));
  assert.equal(file.includes('refresh'), false);
});

test('a Drive folder downloads byte for byte', async () => {
  await api('/api/transfer/clear');
  const dest = path.join(work, 'Tải về');
  mkdirSync(dest, { recursive: true });
  const r = await api('/api/transfer/download', {
    dest_dir: win(dest),
    items: [{ id: 'trip', name: 'Ảnh chuyến đi', size: 0, is_dir: true }],
  });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  await queueSettled(3);
  const base = path.join(dest, 'Ảnh chuyến đi');
  assert.equal(readFileSync(path.join(base, 'ghi chú.txt'), 'utf8'), 'xin chào');
  assert.equal(readFileSync(path.join(base, 'Bên trong', 'sâu.txt'), 'utf8'), 'tầng hai');
  assert.ok(readFileSync(path.join(base, 'ảnh 1.bin')).equals(served.photo));
  await api('/api/transfer/clear');
});

test('names Windows refuses, device names, names equal but for case and paths past 260 characters all land', async () => {
  await api('/api/transfer/clear');
  const dest = path.join(work, 'Tên lạ');
  mkdirSync(dest, { recursive: true });
  const r = await api('/api/transfer/download', {
    dest_dir: win(dest),
    items: [{ id: 'winnames', name: 'Tên Windows', size: 0, is_dir: true }],
  });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  await queueSettled(6);
  const base = path.join(dest, 'Tên Windows');
  const names = readdirSync(base).filter((n) => !n.startsWith('tầng')).sort();
  const read = (n) => readFileSync(path.join(base, n), 'utf8');
  assert.equal(read('CON_.txt'), 'thiết bị');
  // One safe name each, never one file over the other.
  const colons = names.filter((n) => n.startsWith('a_b'));
  assert.deepEqual(colons.map(read).sort(), ['chấm hỏi', 'hai chấm']);
  const reports = names.filter((n) => n.toLowerCase().startsWith('report'));
  assert.deepEqual(reports.map(read).sort(), ['hoa', 'thường']);
  let deep = base;
  for (const n of [1, 2, 3, 4]) deep = path.join(deep, `tầng ${n} ${'x'.repeat(60)}`);
  assert.ok(win(deep).length > 260, win(deep));
  assert.equal(readFileSync(path.join(deep, 'cuối.txt'), 'utf8'), 'tận cùng');
  await api('/api/transfer/clear');
});

test('a local folder uploads byte for byte', async () => {
  await api('/api/transfer/clear');
  const src = path.join(work, 'Tải lên');
  const files = { 'một.txt': Buffer.from('nội dung một'), 'hai.bin': randomBytes(2 * MIB + 5) };
  // (not "con": Windows keeps that name for the console)
  mkdirSync(path.join(src, 'thư mục con'), { recursive: true });
  for (const [n, b] of Object.entries(files)) writeFileSync(path.join(src, n), b);
  writeFileSync(path.join(src, 'thư mục con', 'ba.txt'), 'ba');
  const r = await api('/api/transfer/upload', { paths: [win(src)], folder_id: 'root' });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  await queueSettled(3);

  await api('/api/transfer/clear');

  // Read back through the program: the Drive folder downloaded again.
  const top = (await api('/api/drive/list?folder_id=root')).json;
  const up = top.items.find((e) => e.name === 'Tải lên');
  assert.ok(up, JSON.stringify(top));
  const back = path.join(work, 'Về lại');
  mkdirSync(back, { recursive: true });
  await api('/api/transfer/download', { dest_dir: win(back), items: [{ id: up.id, name: up.name, size: 0, is_dir: true }] });
  await queueSettled(3);
  for (const [n, b] of Object.entries(files)) assert.ok(readFileSync(path.join(back, 'Tải lên', n)).equals(b), n);
  assert.equal(readFileSync(path.join(back, 'Tải lên', 'thư mục con', 'ba.txt'), 'utf8'), 'ba');
  await api('/api/transfer/clear');
});

test('a large download is completed at once and the saved queue keeps it unfinished until its file is on the disk', async () => {
  await api('/api/transfer/clear');
  const dest = path.join(work, 'Lớn');
  mkdirSync(dest, { recursive: true });
  const want = served.large;
  await api('/api/transfer/download', { dest_dir: win(dest), items: [{ id: 'large', name: 'rất lớn.bin', size: want.length, is_dir: false }] });
  await queueSettled(1);
  assert.ok(readFileSync(path.join(dest, 'rất lớn.bin')).equals(want));
  // Synced by the settler (FlushFileBuffers), then saved as completed.
  const saved = path.join(configDir, 'transfers.json');
  for (let i = 0; ; i++) {
    const entry = existsSync(saved) ? JSON.parse(readFileSync(saved, 'utf8')).find((e) => e.file_id === 'large') : undefined;
    if (entry && entry.status === 'completed' && entry.settling_file === undefined) break;
    if (i === 300) assert.fail(`never saved as on the disk: ${JSON.stringify(entry)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  await api('/api/transfer/clear');
});

test('a download killed midway continues from its part file after a restart', async () => {
  await api('/api/transfer/clear');
  const dest = path.join(work, 'Tiếp tục');
  mkdirSync(dest, { recursive: true });
  await api('/api/transfer/download', { dest_dir: win(dest), items: [{ id: 'big', name: 'lớn.bin', size: 8 * MIB, is_dir: false }] });
  const part = path.join(dest, 'lớn.bin.marovane-part');
  const saved = path.join(configDir, 'transfers.json');
  for (let i = 0; ; i++) {
    const size = existsSync(part) ? statSync(part).size : 0;
    const queued = existsSync(saved) ? readFileSync(saved, 'utf8') : '';
    if (size >= MIB && queued.includes('big')) break;
    if (i === 1200) {
      const { json } = await api('/api/transfer/queue');
      assert.fail(`no part file of 1 MiB saved in the queue: part ${size} bytes, transfers.json ${queued}, queue ${JSON.stringify(json)}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  await stop(app.proc);

  app = await startApp();
  const session = await api('/api/session?action=resume', {});
  assert.equal(session.json.restored, 0, JSON.stringify(session.json));
  await queueSettled(1);
  assert.ok(readFileSync(path.join(dest, 'lớn.bin')).equals(served.big), 'the finished file is the Drive file');
  assert.equal(existsSync(part), false);
});

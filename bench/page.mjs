// The page with 10,000 entries moving in the queue, in Debian's Chromium
// against the real binary and the fake Google service (bench/page.sh builds
// and runs it). Measures what the user meets:
//  - the queue polls as the browser makes them (its own Accept-Encoding): the
//    page's own "?since=" polls from Resource Timing, and whole replies
//    fetched from the same page;
//  - click to visible change, measured in the page, for pausing, resuming and
//    cancelling one row and "Tạm dừng tất cả" / "Tiếp tục";
//  - the program's peak RSS (VmHWM) with the page open;
//  - 1,000 small downloads with the page open and closed, alternated.
//
//   node bench/page.mjs --binary B --fake F [--entries 10000] [--files 1000]
//     [--size 4096] [--rate 4096] [--rounds 20] [--full 100] [--runs 2] [--json FILE]
// Prints key=value result lines, then a Markdown table.
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';

const opt = {
  binary: '', fake: '', entries: 10000, files: 1000, size: 4096, rate: 4096, rounds: 20, full: 100, runs: 2, json: '',
};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  const k = process.argv[i].replace(/^--/, '');
  if (!(k in opt)) throw new Error('unknown option ' + process.argv[i]);
  opt[k] = typeof opt[k] === 'number' ? Number(process.argv[i + 1]) : process.argv[i + 1];
}
if (!opt.binary || !opt.fake) throw new Error('--binary and --fake are needed');
opt.binary = path.resolve(opt.binary);
// The harness takes the fake's path from its environment when loaded.
process.env.FAKE_GOOGLE_BINARY = path.resolve(opt.fake);
const { startFake, startApp, signIn, apiFetch, launchBrowser } = await import('../tests/e2e/harness.mjs');

const log = (...a) => console.error('bench:', ...a);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const FOLDER = 'application/vnd.google-apps.folder';

function pct(values, p) {
  if (!values.length) return NaN;
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}
const ms = (v) => (Number.isFinite(v) ? v.toFixed(1) : 'n/a');

function procStatus(pid) {
  const out = {};
  for (const line of readFileSync(`/proc/${pid}/status`, 'utf8').split('\n')) {
    const m = line.match(/^(VmHWM|VmRSS):\s+(\d+) kB/);
    if (m) out[m[1]] = Number(m[2]);
  }
  return out;
}

// A folder of n small files in the fake's seed.
function folderSeed(id, name, n, size) {
  const files = [{ id, name, folder: true }];
  const width = String(n).length;
  for (let i = 1; i <= n; i++) files.push({ id: `${id}-${i}`, name: `f${String(i).padStart(width, '0')}.bin`, parent: id, size });
  return files;
}

// Every pair started is stopped, whatever fails.
const pairs = new Set();
async function startPair(seed, fakeArgs) {
  const home = mkdtempSync(path.join(tmpdir(), 'marovane-page-bench-'));
  const p = { fake: null, app: null, home };
  pairs.add(p);
  p.fake = await startFake(seed, fakeArgs);
  p.app = await startApp(p.fake, { binary: opt.binary, home });
  await signIn(p.app);
  return p;
}
async function stopPair(p) {
  pairs.delete(p);
  if (p.app) await p.app.stop();
  if (p.fake) await p.fake.stop();
  rmSync(p.home, { recursive: true, force: true });
}

async function queueDownload(app, folderID, name, dest) {
  mkdirSync(dest, { recursive: true });
  const r = await apiFetch(app, '/api/transfer/download', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ dest_dir: dest, items: [{ id: folderID, name, size: 0, is_dir: true, mime_type: FOLDER }] }),
  });
  if (!r.ok) throw new Error('download request: ' + r.status + ' ' + (await r.text()));
}

// Opens the app in a fresh context with its queue panel showing. The
// Resource Timing buffer is made large before the page's own scripts run.
async function openPage(browser, app) {
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'vi-VN', timezoneId: 'UTC' });
  await ctx.addInitScript(() => performance.setResourceTimingBufferSize(1000000));
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(app.pageURL);
  await page.waitForFunction(() => typeof Core !== 'undefined' && Core.S.local.path !== '');
  // The panel as tall as a user drags it to watch a long queue.
  await page.evaluate(() => {
    Transfers.showQueue(true);
    Transfers.setQueueHeight(360);
  });
  return { ctx, page, errors };
}

// In the page: the click's own time stamp (when the browser took the input,
// so time the page was busy counts) to the mutation that shows the change,
// and to the next frame after it.
function installProbe(page) {
  return page.evaluate(() => {
    const P = (window.__probe = { armed: null, results: [] });
    window.addEventListener('click', (e) => {
      if (P.armed && P.armed.clickAt === null) P.armed.clickAt = e.timeStamp;
    }, true);
    const check = () => {
      const a = P.armed;
      if (!a || a.clickAt === null || a.domAt !== null) return;
      let ok = false;
      if (a.row) {
        const r = document.querySelector('#qList .q-row[data-id="' + CSS.escape(a.row) + '"] .q-status');
        ok = !!r && r.textContent.startsWith(a.text);
      } else {
        ok = document.getElementById(a.el).textContent === a.text;
      }
      if (!ok) return;
      a.domAt = performance.now();
      requestAnimationFrame(() => {
        a.frameAt = performance.now();
        P.results.push({ what: a.what, dom: a.domAt - a.clickAt, frame: a.frameAt - a.clickAt });
        P.armed = null;
      });
    };
    new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

// A row in sight in the list with one of the statuses and the button; its id.
function rowInSight(page, statuses, act) {
  return page.evaluate(([statuses, act]) => {
    const list = document.getElementById('qList').getBoundingClientRect();
    const rows = [...document.querySelectorAll('#qList .q-row')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.top >= list.top && b.bottom <= list.bottom && r.querySelector('button[data-act="' + act + '"]');
    });
    // In the order of the statuses asked: a waiting row before a running one.
    for (const s of statuses) {
      const r = rows.find((x) => x.querySelector('.q-status').textContent.startsWith(s));
      if (r) return r.dataset.id;
    }
    return null;
  }, [statuses, act]);
}

// One timed click: arms the probe, clicks, waits for the change (or gives up).
async function timedClick(page, what, selector, expect) {
  await page.evaluate(([what, expect]) => {
    window.__probe.armed = { what, clickAt: null, domAt: null, frameAt: null, ...expect };
  }, [what, expect]);
  try {
    await page.click(selector, { timeout: 5000 });
  } catch {
    // The entry ended meanwhile: its button is gone.
    await page.evaluate(() => { window.__probe.armed = null; });
    log(`nothing to click for ${what}`);
    return false;
  }
  try {
    await page.waitForFunction((n) => window.__probe.armed === null, null, { timeout: 10000 });
  } catch {
    const a = await page.evaluate(() => { const a = window.__probe.armed; window.__probe.armed = null; return a; });
    log(`no change seen after clicking ${what}: ${JSON.stringify(a)}`);
    return false;
  }
  // The control's effect confirmed by the program before the next one.
  await page.waitForFunction(() => !Transfers.pending(), null, { timeout: 10000 }).catch(() => {});
  return true;
}

async function clickRounds(page) {
  await installProbe(page);
  let missed = 0;
  const box = await page.locator('#qList').boundingBox();
  for (let round = 0; round < opt.rounds; round++) {
    // The pointer comes over the list first, as a hand does: the rows keep their places.
    await page.mouse.move(box.x + box.width / 2, box.y + 10);
    await sleep(150);
    let id = await rowInSight(page, ['Đang chờ', 'Đang truyền'], 'hold');
    if (id) {
      const sel = `#qList .q-row[data-id="${id}"] button[data-act="hold"]`;
      if (!(await timedClick(page, 'pause one', sel, { row: id, text: 'Để sau' }))) missed++;
      const again = `#qList .q-row[data-id="${id}"] button[data-act="retry"]`;
      if (!(await timedClick(page, 'resume one', again, { row: id, text: 'Đang chờ' }))) missed++;
    } else {
      log('no row in sight to pause');
      missed += 2;
    }
    id = await rowInSight(page, ['Đang chờ', 'Đang truyền'], 'cancel');
    if (id) {
      const sel = `#qList .q-row[data-id="${id}"] button[data-act="cancel"]`;
      if (!(await timedClick(page, 'cancel one', sel, { row: id, text: 'Đã huỷ' }))) missed++;
    } else {
      log('no row in sight to cancel');
      missed++;
    }
    if (!(await timedClick(page, 'pause all', '#qPause', { el: 'qPause', text: 'Tiếp tục' }))) missed++;
    await sleep(300);
    if (!(await timedClick(page, 'resume all', '#qPause', { el: 'qPause', text: 'Tạm dừng tất cả' }))) missed++;
    // The pointer leaves: the list takes its order again.
    await page.mouse.move(5, 5);
    await sleep(400);
  }
  const results = await page.evaluate(() => window.__probe.results);
  return { results, missed };
}

// Whole replies fetched by the page itself, so with Chromium's own headers.
function fullFetches(page, n) {
  return page.evaluate(async (n) => {
    const key = sessionStorage.getItem('marovane.pageKey');
    const out = [];
    let encoding = '';
    let bytes = 0;
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      const r = await fetch('/api/transfer/queue', { headers: { 'X-Marovane-Page-Key': key } });
      const body = await r.text();
      out.push(performance.now() - t0);
      if (!r.ok) throw new Error('queue reply ' + r.status);
      encoding = r.headers.get('content-encoding') || 'none';
      bytes = body.length;
      await new Promise((res) => setTimeout(res, 100));
    }
    return { times: out, encoding, bytes };
  }, n);
}

// The page's own polls: "?since=" ones and whole ones, from Resource Timing.
function pagePolls(page) {
  return page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.includes('/api/transfer/queue'))
    .map((e) => ({ since: e.name.includes('since='), ms: e.responseEnd - e.startTime, ttfb: e.responseStart - e.startTime,
      encoded: e.encodedBodySize, decoded: e.decodedBodySize })));
}

// ---- the page with 10,000 entries moving --------------------------------------

async function queuePhase(browser) {
  log(`${opt.entries} entries, fake paced at ${opt.rate} B/s per connection`);
  const pair = await startPair({ files: folderSeed('many', 'Mười nghìn', opt.entries, opt.size) }, ['--rate', String(opt.rate)]);
  const { app } = pair;
  const { ctx, page, errors } = await openPage(browser, app);
  await queueDownload(app, 'many', 'Mười nghìn', path.join(pair.home, 'Downloads', 'many'));
  await page.waitForFunction((n) => {
    const c = document.querySelector('#qFilters button[data-group=""] .q-count');
    return c && Number(c.textContent) >= n;
  }, opt.entries, { timeout: 300000, polling: 500 });
  log('queued; measuring clicks and polls');
  await page.evaluate(() => performance.clearResourceTimings());
  const t0 = Date.now();
  const clicks = await clickRounds(page);
  log('whole replies from the page');
  const full = await fullFetches(page, opt.full);
  const polls = await pagePolls(page);
  const seconds = (Date.now() - t0) / 1000;
  const counts = await (await apiFetch(app, '/api/transfer/queue?since=0')).json();
  const banner = await page.evaluate(() => !document.getElementById('offlineBar').classList.contains('hidden'));
  const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
  const mem = procStatus(app.proc.pid);
  await ctx.close();
  await stopPair(pair);
  if (errors.length) log('page errors: ' + errors.join(' | '));
  return { clicks, full, polls, seconds, counts: counts.counts, banner, heap, mem, errors };
}

// ---- 1,000 small files, the page open and closed ------------------------------

function countLanded(dir) {
  let n = 0;
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true })) if (e.isFile() && /^f\d+\.bin$/.test(e.name)) n++;
  return n;
}

async function throughputPhase(browser) {
  log(`${opt.files} files of ${opt.size} bytes, page open and closed`);
  const pair = await startPair({ files: folderSeed('few', 'Một nghìn', opt.files, opt.size) }, []);
  const { app } = pair;
  const runs = { open: [], closed: [] };
  let peak = 0;
  for (let i = 0; i < 2 * opt.runs; i++) {
    const mode = i % 2 ? 'open' : 'closed';
    const opened = mode === 'open' ? await openPage(browser, app) : null;
    if (opened) await sleep(1000);
    const dest = path.join(pair.home, 'Downloads', 'run' + i);
    const t0 = performance.now();
    await queueDownload(app, 'few', 'Một nghìn', dest);
    for (;;) {
      if (countLanded(dest) >= opt.files) break;
      if (performance.now() - t0 > 600000) throw new Error('the downloads did not end');
      await sleep(50);
    }
    const s = (performance.now() - t0) / 1000;
    runs[mode].push(opt.files / s);
    log(`${mode}: ${(opt.files / s).toFixed(1)} files/s (${s.toFixed(2)} s)`);
    peak = Math.max(peak, procStatus(app.proc.pid).VmHWM);
    // Every entry ended before the queue is cleared for the next run.
    for (;;) {
      const q = await (await apiFetch(app, '/api/transfer/queue')).json();
      const c = q.counts || {};
      if (!(c.working || c.waiting || c.paused)) break;
      await sleep(100);
    }
    if (opened) await opened.ctx.close();
    await apiFetch(app, '/api/transfer/clear', { method: 'POST' });
    await sleep(500);
  }
  await stopPair(pair);
  return { runs, peak };
}

// ---- report -------------------------------------------------------------------

const load0 = loadavg().map((v) => v.toFixed(2)).join(' ');
const { browser, close } = await launchBrowser();
let q;
let tp;
try {
  q = await queuePhase(browser);
  tp = await throughputPhase(browser);
} finally {
  await close();
  for (const p of [...pairs]) await stopPair(p);
}
const load1 = loadavg().map((v) => v.toFixed(2)).join(' ');

const since = q.polls.filter((p) => p.since).map((p) => p.ms);
const wholeOwn = q.polls.filter((p) => !p.since).map((p) => p.ms);
const compressed = q.polls.some((p) => p.decoded && p.encoded && p.encoded < p.decoded);
const byWhat = {};
for (const r of q.clicks.results) {
  const b = (byWhat[r.what] ||= { dom: [], frame: [] });
  b.dom.push(r.dom);
  b.frame.push(r.frame);
}
const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;
const open = mean(tp.runs.open);
const closed = mean(tp.runs.closed);

const result = {
  date: new Date().toISOString().slice(0, 10), cpus: cpus().length, load: [load0, load1], entries: opt.entries,
  poll_since: { n: since.length, p50: pct(since, 50), p99: pct(since, 99), max: pct(since, 100) },
  poll_whole: { n: q.full.times.length, p50: pct(q.full.times, 50), p99: pct(q.full.times, 99), max: pct(q.full.times, 100),
    bytes: q.full.bytes, encoding: q.full.encoding },
  poll_since_ttfb_p50: pct(q.polls.filter((p) => p.since).map((p) => p.ttfb), 50),
  poll_since_bytes_p50: pct(q.polls.filter((p) => p.since).map((p) => p.decoded), 50),
  poll_whole_page_own: wholeOwn.length, any_compressed: compressed,
  clicks: Object.fromEntries(Object.entries(byWhat).map(([k, v]) => [k, { n: v.dom.length, dom_p50: pct(v.dom, 50),
    dom_p95: pct(v.dom, 95), frame_p95: pct(v.frame, 95) }])),
  clicks_missed: q.clicks.missed,
  rss_peak_mib: q.mem.VmHWM / 1024, rss_end_mib: q.mem.VmRSS / 1024, page_heap_mib: q.heap / 1048576,
  banner_shown: q.banner, page_errors: q.errors.length, measured_s: q.seconds, queue_counts: q.counts,
  throughput: { open: tp.runs.open, closed: tp.runs.closed, open_mean: open, closed_mean: closed, ratio: open / closed,
    rss_peak_mib: tp.peak / 1024 },
};
if (opt.json) writeFileSync(opt.json, JSON.stringify(result, null, 2));

const line = (k, v) => console.log(k + '=' + v);
line('poll_since_p50_ms', ms(result.poll_since.p50));
line('poll_since_p99_ms', ms(result.poll_since.p99));
line('poll_since_n', since.length);
line('poll_whole_p50_ms', ms(result.poll_whole.p50));
line('poll_whole_p99_ms', ms(result.poll_whole.p99));
line('poll_whole_bytes', q.full.bytes);
line('content_encoding', q.full.encoding);
for (const [k, v] of Object.entries(result.clicks)) line('click_' + k.replace(' ', '_') + '_p95_ms', ms(v.dom_p95) + ` (n=${v.n}, frame ${ms(v.frame_p95)})`);
line('clicks_missed', q.clicks.missed);
line('rss_peak_mib', result.rss_peak_mib.toFixed(1));
line('files_per_s_open', open.toFixed(1));
line('files_per_s_closed', closed.toFixed(1));

const c = result.clicks;
const N = opt.entries.toLocaleString('en-US');
const F = opt.files.toLocaleString('en-US');
const worst = Math.max(...Object.values(c).map((v) => v.dom_p95));
console.log(`
Measured ${result.date} on ${result.cpus} CPUs; load average ${load0} before, ${load1} after; ${opt.entries} entries of ${opt.size} bytes downloading from the fake paced at ${opt.rate} B/s per connection (${q.seconds.toFixed(0)} s of clicks and polls); throughput: ${opt.files} files of ${opt.size} bytes, unpaced, ${opt.runs} runs each way, alternated.

| measurement | result | goal |
|---|---|---|
| the page's own polls "?since=V", ${N} entries | p50 ${ms(result.poll_since.p50)} ms, p99 ${ms(result.poll_since.p99)} ms (${since.length} polls) | p99 < 20 ms |
| whole reply fetched by the page | p50 ${ms(result.poll_whole.p50)} ms, p99 ${ms(result.poll_whole.p99)} ms (${q.full.times.length} replies of ${(q.full.bytes / 1048576).toFixed(1)} MiB, encoding: ${q.full.encoding}) | p99 < 20 ms |
| click → change in the page, pause one row | p95 ${ms(c['pause one']?.dom_p95)} ms (next frame ${ms(c['pause one']?.frame_p95)} ms) | p95 < 100 ms |
| click → change, resume one row | p95 ${ms(c['resume one']?.dom_p95)} ms (next frame ${ms(c['resume one']?.frame_p95)} ms) | p95 < 100 ms |
| click → change, cancel one row | p95 ${ms(c['cancel one']?.dom_p95)} ms (next frame ${ms(c['cancel one']?.frame_p95)} ms) | p95 < 100 ms |
| click → change, "Tạm dừng tất cả" | p95 ${ms(c['pause all']?.dom_p95)} ms (next frame ${ms(c['pause all']?.frame_p95)} ms) | p95 < 100 ms |
| click → change, "Tiếp tục" | p95 ${ms(c['resume all']?.dom_p95)} ms (next frame ${ms(c['resume all']?.frame_p95)} ms) | p95 < 100 ms |
| program's peak RSS (VmHWM), page open, ${N} entries | ${result.rss_peak_mib.toFixed(1)} MiB | < 100 MB |
| ${F} files of ${opt.size / 1024} KiB, page open | ${open.toFixed(1)} files/s (${tp.runs.open.map((v) => v.toFixed(1)).join(', ')}) | within ±10 % of closed |
| ${F} files of ${opt.size / 1024} KiB, page closed | ${closed.toFixed(1)} files/s (${tp.runs.closed.map((v) => v.toFixed(1)).join(', ')}) | |
| open ÷ closed | ${(open / closed).toFixed(2)} | 0.90–1.10 |

Clicks per kind: ${Object.values(c).map((v) => v.n).join('/')}; missed: ${q.clicks.missed}; worst p95 ${ms(worst)} ms. Lost-contact banner at the end: ${q.banner ? 'shown' : 'not shown'}; page errors: ${q.errors.length}.`);

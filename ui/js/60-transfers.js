// Queue panel: the 500 ms poll of the transfer queue (what changed since the
// last reply, once the program numbers its replies), the controls, which
// answer at once in the page, the badge, the status bar and the summary, the
// waiting states and the resize handle. The rows: 58-queue-list.js.
const Transfers = (() => {
  'use strict';
  const { S, byId, esc, api, storeGet, storeSet, formatBytes, formatSpeed, formatEta } = Core;
  const { dialog, toast } = Overlays;

  const QUEUE_MIN_HEIGHT = 90;
  const POLL_TIMEOUT_MS = 15000;
  // The Drive folder on screen is listed again at most this often while
  // uploads land in it, so that a thousand files are not a thousand listings.
  const DRIVE_REFRESH_GAP_MS = 3000;
  const RATE_WINDOW_MS = 20000;  // the speed behind the time left is measured over this
  const RATE_MIN_SPAN_S = 2;

  // The queue as the program last told it, in its order. version: the number
  // of that reply, null while the program answers whole lists only (then
  // every poll asks for the whole list). fresh: ids first seen in the last
  // reply (not on the first one: those are an older run's).
  // landed: the Drive folders that uploads finished into since the last paint.
  const Q = {
    version: null, list: [], byId: new Map(), totals: null, conditions: {},
    inflight: false, again: false, seq: 0, first: true, fresh: new Set(),
    active: 0, driveRefresh: false, localRefresh: false, lost: false, all: [], landed: new Set(),
  };
  // The question about another account's entries, hidden from the click
  // that answered it until a poll sent after the answer shows the program's
  // view: { after } (null while unanswered).
  let accountAnswer = null;
  const drive = { timer: 0, at: -Infinity };

  // What the page shows before the program confirms it: id -> { fields,
  // from, after }, kept until a reply to a poll sent after the control was
  // answered (after: that poll's number less one; null while unanswered)
  // shows the entry changed from its status then (from): a running entry
  // takes a moment to stop. A program that changes nothing has the last word
  // a few polls later.
  const O = new Map();
  const CONFIRM_POLLS = 10;
  let pausedShown = null;  // the same for "Tạm dừng tất cả": { value, after }

  // The batch: every entry seen active since the queue was last idle, with
  // its bytes, so that ended entries keep counting until the queue is idle
  // again and the percentage only grows while nothing is added. moved: bytes
  // seen arriving, sampled over a window for the speed behind the time left.
  const B = { entries: new Map(), total: 0, files: 0, pct: 0, moved: 0, samples: [], rate: 0, last: null };

  // The next poll asks for the whole list.
  function forgetDrawn() {
    Q.version = null;
  }

  function activeCount() {
    return Q.active;
  }

  // True while a control's effect waits for the program to confirm it.
  function pending() {
    return O.size > 0 || pausedShown !== null;
  }

  function showQueue(visible) {
    S.queueVisible = !!visible;
    byId('queue').classList.toggle('hidden', !S.queueVisible);
    document.body.classList.toggle('queue-open', S.queueVisible);
    byId('sbShowQueue').classList.toggle('hidden', S.queueVisible);
    byId('sideTransfers').classList.toggle('active', S.queueVisible);
    if (S.queueVisible) QueueList.render();
  }

  function view(t) {
    const o = t && O.get(t.id);
    return o ? Object.assign({}, t, o.fields) : t;
  }

  function viewById(id) {
    return view(Q.byId.get(id));
  }

  // ---- the poll -----------------------------------------------------------

  // One poll at a time: a slow program gets no pile of requests; a control
  // that wants a fresh look while one is out gets the next one at once.
  async function pollQueue() {
    if (Heartbeat.offline()) return;
    if (Q.inflight) {
      Q.again = true;
      return;
    }
    Q.inflight = true;
    const n = ++Q.seq;
    const since = Q.version;
    let reply = null;
    try {
      reply = await api('/api/transfer/queue' + (since != null ? '?since=' + since : ''), { timeout: POLL_TIMEOUT_MS });
    } catch (e) {
      reply = null;  // the heartbeat tells whether the program is gone
    }
    Q.inflight = false;
    if (reply && typeof reply === 'object' && !Heartbeat.offline()) apply(reply, n, since);
    if (Q.again) {
      Q.again = false;
      pollQueue();
    }
  }

  function apply(reply, n, since) {
    const version = typeof reply.version === 'number' ? reply.version : null;
    const diff = version !== null && since !== null && !('items' in reply);
    // A lower number is another run of the program: start over.
    if (diff && version < since) {
      Q.version = null;
      Q.again = true;
      return;
    }
    let structural = diff ? applyDiff(reply) : applyWhole(reply);
    Q.version = version;
    Q.first = false;
    Q.totals = reply.totals && typeof reply.totals === 'object' ? reply.totals : null;
    Q.conditions = reply.conditions && typeof reply.conditions === 'object' ? reply.conditions : {};
    for (const [id, o] of O) {
      const t = Q.byId.get(id);
      const moved = !t || t.status !== o.from || o.fields._front;
      if (o.after !== null && n > o.after && (moved || n > o.after + CONFIRM_POLLS)) {
        O.delete(id);
        structural = true;
      }
    }
    if (pausedShown && pausedShown.after !== null && n > pausedShown.after) pausedShown = null;
    if (accountAnswer && accountAnswer.after !== null && n > accountAnswer.after) accountAnswer = null;
    S.paused = pausedShown ? pausedShown.value : !!reply.paused;
    paint(structural, true);
  }

  function applyWhole(reply) {
    const items = Array.isArray(reply.items) ? reply.items : [];
    const before = Q.list;
    const known = Q.byId;
    Q.list = items;
    Q.byId = new Map(items.map((t) => [t.id, t]));
    if (!Q.first) {
      for (const t of items) {
        const old = known.get(t.id);
        if (!old) Q.fresh.add(t.id);
        noteLanding(old, t);
      }
    }
    if (items.length !== before.length) return true;
    for (let i = 0; i < items.length; i++) {
      if (items[i].id !== before[i].id || items[i].status !== before[i].status) return true;
    }
    return false;
  }

  function applyDiff(reply) {
    let structural = false;
    const removed = Array.isArray(reply.removed) ? reply.removed : [];
    if (removed.length) {
      const gone = new Set(removed);
      Q.list = Q.list.filter((t) => !gone.has(t.id));
      for (const id of removed) Q.byId.delete(id);
      structural = true;
    }
    for (const t of Array.isArray(reply.changed) ? reply.changed : []) {
      const old = Q.byId.get(t.id);
      noteLanding(old, t);
      if (old) {
        // Changed in place: the entry keeps its place in the list.
        if (old.status !== t.status) structural = true;
        for (const k of Object.keys(old)) if (!(k in t)) delete old[k];
        Object.assign(old, t);
      } else {
        Q.list.push(t);
        Q.byId.set(t.id, t);
        Q.fresh.add(t.id);
        structural = true;
      }
    }
    return structural;
  }

  // An upload that has just completed: its Drive folder is listed anew if
  // it is the one on screen.
  function noteLanding(old, t) {
    if (t.direction === 'upload' && t.status === 'completed' && t.folder_id && (!old || old.status !== 'completed')) {
      Q.landed.add(String(t.folder_id));
    }
  }

  // ---- what the page shows from it ------------------------------------------

  function paint(structural, polled) {
    const all = [];
    for (const t of Q.list) {
      const v = view(t);
      if (!v._removed) all.push(v);
    }
    Q.all = all;
    const active = all.filter(Statuses.isActive);
    const working = active.filter((t) => t.status === 'working');
    Q.active = active.length;
    // While the network is away "Tiếp tục" tries again at once.
    byId('qPause').textContent = S.paused || Q.conditions.network_down ? 'Tiếp tục' : 'Tạm dừng tất cả';

    const badge = byId('transferBadge');
    badge.textContent = active.length ? String(active.length) : '';
    badge.classList.toggle('hidden', !active.length);
    Extras.setUpdateBusy(active.length > 0);

    if (polled) refreshPanes(active, working);

    const counts = { all: all.length };
    for (const g of Statuses.GROUPS) counts[g.key] = 0;
    for (const t of all) {
      const g = Statuses.group(t);
      if (g) counts[g]++;
    }
    QueueList.paintFilters(counts);
    byId('qRetryFailed').classList.toggle('hidden', !(Q.version !== null && counts.failed > 0));

    const batch = countBatch(all, active, working, polled);
    paintStatus(active, counts.failed, batch);
    paintSummary(all, active, counts, batch);
    paintConditions();
    QueueList.update(all, structural, Q.version !== null);
  }

  // The Drive folder on screen, listed again soon, then at most every few
  // seconds however many uploads land in it.
  function refreshDriveSoon() {
    if (drive.timer) return;
    drive.timer = setTimeout(() => {
      drive.timer = 0;
      drive.at = performance.now();
      // A Drive-wide search on screen is left as it is.
      if (S.connected && !S.drive.found) Panes.loadDrive(true);
    }, Math.max(0, drive.at + DRIVE_REFRESH_GAP_MS - performance.now()));
  }

  // Panes show what transfers changed: the Drive folder on screen as uploads
  // land in it, and both once the queue is idle.
  function refreshPanes(active, working) {
    const shown = Panes.driveFolderID();
    // "root" is My Drive's top only while My Drive is shown.
    if (Q.landed.has(shown) && (shown !== 'root' || S.location === 'my')) refreshDriveSoon();
    Q.landed.clear();
    if (working.some((t) => t.direction === 'upload')) Q.driveRefresh = true;
    if (working.some((t) => t.direction !== 'upload')) Q.localRefresh = true;
    if (active.length) return;
    if (Q.driveRefresh) {
      Q.driveRefresh = false;
      Panes.loadDrive(true);
      Account.loadAbout();
    }
    if (Q.localRefresh) {
      Q.localRefresh = false;
      Panes.loadLocal();
    }
  }

  // Updates the batch and answers its figures; a batch that has just ended
  // is announced once. The percentage weighs files and bytes alike, so many
  // small files move it as much as one big one.
  function countBatch(all, active, working, polled) {
    let added = false;
    for (const t of active) {
      if (!B.entries.has(t.id)) {
        B.entries.set(t.id, { total: 0, done: 0, status: t.status });
        added = true;
      }
    }
    // Entries that came and ended between two polls belong too.
    for (const id of Q.fresh) {
      if (!B.entries.has(id) && Q.byId.has(id)) {
        B.entries.set(id, { total: 0, done: 0, status: '' });
        added = true;
      }
    }
    Q.fresh.clear();
    let total = 0;
    let done = 0;
    let files = 0;
    let ended = 0;
    let finished = 0;
    let failed = 0;
    for (const [id, e] of B.entries) {
      const t = viewById(id);
      const before = e.done;
      if (t) {
        e.total = Math.max(0, Number(t.total_bytes) || 0);
        e.status = t.status;
        // A restart from the start must not pull the batch back.
        e.done = Statuses.isActive(t) ? Math.max(e.done, Math.min(e.total, Number(t.done_bytes) || 0)) : e.total;
      } else {
        e.done = e.total;  // removed from the list meanwhile
      }
      if (e.status === 'cancelled') continue;  // no longer part of the work
      if (e.status !== 'skipped' && e.done > before) B.moved += e.done - before;
      files++;
      total += e.total;
      done += e.done;
      if (!Statuses.isActive(e)) ended++;
      if (Statuses.isFinished(e)) finished++;
      else if (Statuses.isFailed(e)) failed++;
    }
    if (total !== B.total || files !== B.files) added = true;
    B.total = total;
    B.files = files;
    let pct = 0;
    if (files > 0) pct = total > 0 ? Math.floor(50 * ended / files + 50 * done / total) : Math.floor(100 * ended / files);
    if (!added) pct = Math.max(pct, B.pct);
    B.pct = pct;

    // The speed over the last seconds, not the last poll's: the time left
    // does not swing with every small file.
    const now = performance.now();
    if (active.length && !S.paused && !Q.lost) {
      if (polled) B.samples.push([now, B.moved]);
      while (B.samples.length > 2 && now - B.samples[0][0] > RATE_WINDOW_MS) B.samples.shift();
    } else {
      B.samples = [];
    }
    const instant = working.reduce((s, t) => s + (Number(t.speed) || 0), 0);
    const first = B.samples[0];
    const span = first ? (now - first[0]) / 1000 : 0;
    B.rate = Q.lost ? 0 : span >= RATE_MIN_SPAN_S ? (B.moved - first[1]) / span : instant;
    const eta = B.rate > 0 && total > done ? (total - done) / B.rate : 0;
    const figures = { pct, eta, speed: B.rate, files: B.entries.size, finished, failed };
    if (!active.length && B.entries.size) {
      B.last = Object.assign({}, figures, { pct: 100 });
      B.entries.clear();
      B.total = 0;
      B.files = 0;
      B.pct = 0;
      B.samples = [];
      B.rate = 0;
      toast(failed ? 'Đã xong ' + finished + ' file, ' + failed + ' lỗi' : 'Đã xong ' + finished + ' file', failed > 0);
    }
    return figures;
  }

  // The running batch's figures, or the last batch's once the queue is idle.
  function batchProgress() {
    return Q.active ? { pct: B.pct, files: B.entries.size } : B.last;
  }

  // The status bar is a live region: a text set again unchanged would be
  // announced again, so only a change is written.
  let statusShown = null;
  function setStatusHTML(html) {
    if (html === statusShown) return;
    statusShown = html;
    byId('sbText').innerHTML = html;
  }

  function paintStatus(active, failedCount, batch) {
    const failedHTML = failedCount ? ' · <span class="sb-failed">' + failedCount + ' lỗi</span>' : '';
    const speedHTML = batch.speed > 0 ? ' · <span class="sb-speed">' + esc(formatSpeed(batch.speed)) + '</span>' : '';
    byId('sbDot').classList.toggle('on', active.length > 0 && !Q.conditions.network_down);
    const running = active.length && !S.paused;
    if (S.paused && active.length) {
      setStatusHTML('<span class="sb-paused">Tác vụ đang tạm dừng</span>' + failedHTML);
    } else if (Q.conditions.network_down) {
      setStatusHTML('<span class="sb-paused">Đang chờ mạng…</span>' + failedHTML);
    } else if (active.length) {
      const working = active.filter((t) => t.status === 'working');
      const uploading = working.length > 0 && working.every((t) => t.direction === 'upload');
      setStatusHTML((uploading ? 'Đang tải lên' : 'Đang truyền file') + ' (' + batch.pct + '%) · còn ' +
        active.length + ' file' + speedHTML + failedHTML);
    } else {
      setStatusHTML('Sẵn sàng' + failedHTML);
    }
    document.title = running ? '(' + batch.pct + ' %) Marovane' : 'Marovane';
  }

  // "1,2/2,9 GB" when both amounts read in one unit, else both in full.
  function bytesPair(done, total) {
    const a = formatBytes(done);
    const b = formatBytes(total);
    const ua = a.slice(a.lastIndexOf(' '));
    return ua === b.slice(b.lastIndexOf(' ')) ? a.slice(0, -ua.length) + '/' + b : a + '/' + b;
  }

  // The whole queue's figures: the program's own when it counts them.
  function queueTotals(all) {
    if (Q.totals) return Q.totals;
    const t = { files: 0, files_done: 0, bytes: 0, bytes_done: 0 };
    for (const e of all) {
      if (e.status === 'cancelled') continue;
      const size = Math.max(0, Number(e.total_bytes) || 0);
      t.files++;
      t.bytes += size;
      if (Statuses.isFinished(e)) {
        t.files_done++;
        t.bytes_done += size;
      } else {
        t.bytes_done += Math.min(size, Math.max(0, Number(e.done_bytes) || 0));
      }
    }
    return t;
  }

  function paintSummary(all, active, counts, batch) {
    const failedHTML = counts.failed ? ' · <span class="q-failed">' + counts.failed + ' lỗi</span>' : '';
    const running = active.length && !S.paused && !Q.lost;
    let html = '';
    if (active.length) {
      const t = queueTotals(all);
      html = (Number(t.files_done) || 0) + '/' + (Number(t.files) || 0) + ' file · ' +
        esc(bytesPair(Number(t.bytes_done) || 0, Number(t.bytes) || 0)) + failedHTML +
        (running && batch.speed > 0 ? ' · ' + esc(formatSpeed(batch.speed)) : '') +
        (running && batch.eta > 0 ? ' · còn ' + esc(formatEta(batch.eta)) : '');
    } else if (all.length) {
      html = counts.done + '/' + all.length + ' xong' + failedHTML;
    }
    const q = byId('qSummary');
    if (q.innerHTML !== html) q.innerHTML = html;
  }

  const SIGNED_OUT_TEXT = {
    ended: 'Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi — hãy kết nối lại',
    disconnected: 'Đã ngắt kết nối Google — hãy kết nối lại để tiếp tục',
  };

  function setBarText(id, text) {
    const el = byId(id);
    if (el.textContent !== text) el.textContent = text;  // an alert is read again on every change
  }

  // Waits that are not failures: the sign-in ended (by Google or by the
  // user), the day's upload limit; and entries of another account, which
  // the user is asked about.
  function paintConditions() {
    const c = Q.conditions;
    byId('signedOutBar').classList.toggle('hidden', !c.signed_out);
    if (c.signed_out) setBarText('signedOutText', SIGNED_OUT_TEXT[c.disconnected ? 'disconnected' : 'ended']);
    byId('limitBar').classList.toggle('hidden', !c.upload_limit);
    const others = (Array.isArray(c.other_accounts) ? c.other_accounts : []).filter((a) => typeof a === 'string' && a);
    const ask = others.length > 0 && !accountAnswer;
    byId('accountBar').classList.toggle('hidden', !ask);
    if (ask) {
      setBarText('accountAsk', 'Các mục đang chờ thuộc tài khoản ' + others.join(', ') + '. Giữ lại chờ ' +
        (others.length > 1 ? 'các tài khoản đó' : 'tài khoản đó') + ' hay bỏ chúng?');
    }
  }

  // "Giữ lại" or "Bỏ các mục này": the question goes at once; the program's
  // next reply tells what became of the entries.
  async function answerAccount(action) {
    const mark = { after: null };
    accountAnswer = mark;
    paintConditions();
    try {
      await api('/api/transfer/account?action=' + action, { method: 'POST' });
    } catch (e) {
      toast(e.message, true);
    }
    if (accountAnswer === mark) mark.after = Q.seq;
    pollQueue();
  }

  // The program stopped answering: nothing on the page may look busy.
  function showLost() {
    Q.lost = true;
    byId('sbDot').classList.remove('on');
    setStatusHTML('<span class="sb-failed">Mất kết nối với Marovane</span>');
    byId('transferBadge').classList.add('hidden');
    document.title = 'Marovane';
    B.samples = [];
    B.rate = 0;
    const all = Q.all;
    const counts = { done: all.filter(Statuses.isFinished).length, failed: all.filter(Statuses.isFailed).length };
    paintSummary(all, all.filter(Statuses.isActive), counts, { speed: 0, eta: 0 });
    QueueList.setLost(true);
  }

  // The program answers again, maybe another run of it: the whole list anew.
  function reconnected() {
    Q.lost = false;
    Q.version = null;
    statusShown = null;
    QueueList.setLost(false);
    paint(false, false);
    pollQueue();
  }

  // ---- controls -------------------------------------------------------------

  // Shows the change at once, sends the request, and keeps the change until
  // a reply newer than the request's answer; a refused request gives the
  // program's view back at the next poll.
  async function control(path, changes) {
    const marks = changes.map(([id, fields]) => {
      const t = Q.byId.get(id);
      const o = { fields, from: t ? t.status : '', after: null };
      O.set(id, o);
      return [id, o];
    });
    if (marks.length) paint(true, false);
    let ok = true;
    try {
      await api(path, { method: 'POST' });
    } catch (e) {
      ok = false;
    }
    for (const [id, o] of marks) {
      if (O.get(id) !== o) continue;
      if (ok) o.after = Q.seq;
      else O.delete(id);
    }
    if (!ok) {
      Q.version = null;
      if (marks.length) paint(true, false);
    }
    pollQueue();
  }

  const CANCELLED = { status: 'cancelled', speed: 0, error_msg: '', error_detail: '' };
  const WAITING = { status: 'waiting', speed: 0, error_msg: '', error_detail: '' };
  const HELD = { status: 'held', speed: 0, error_msg: 'Đã tạm dừng', error_detail: '' };

  function cancelTransfer(id) {
    const t = viewById(id);
    const fields = t && !Statuses.isCancellable(t) ? { _removed: true } : CANCELLED;
    return control('/api/transfer/cancel?id=' + encodeURIComponent(id), t ? [[id, fields]] : []);
  }

  function retryTransfer(id) {
    const t = viewById(id);
    return control('/api/transfer/retry?id=' + encodeURIComponent(id), t && Statuses.isRetryable(t) ? [[id, WAITING]] : []);
  }

  function holdTransfer(id) {
    const t = viewById(id);
    return control('/api/transfer/hold?id=' + encodeURIComponent(id), t && Statuses.isHoldable(t) ? [[id, HELD]] : []);
  }

  function frontTransfer(id) {
    const t = viewById(id);
    return control('/api/transfer/front?id=' + encodeURIComponent(id), t ? [[id, { _front: true }]] : []);
  }

  function every(test, fields) {
    return Q.list.map(view).filter((t) => !t._removed && test(t)).map((t) => [t.id, fields]);
  }

  function retryFailed() {
    return control('/api/transfer/retry?status=failed', every(Statuses.isFailed, WAITING));
  }

  async function togglePause() {
    if (!S.paused && Q.conditions.network_down) {
      await api('/api/transfer/resume', { method: 'POST' }).catch(() => {});
      pollQueue();
      return;
    }
    const mark = { value: !S.paused, after: null };
    pausedShown = mark;
    S.paused = mark.value;
    paint(false, false);
    let ok = true;
    try {
      await api(mark.value ? '/api/transfer/pause' : '/api/transfer/resume', { method: 'POST' });
    } catch (e) {
      ok = false;
    }
    if (pausedShown === mark) {
      if (ok) mark.after = Q.seq;
      else pausedShown = null;
    }
    pollQueue();
  }

  function clampQueueHeight(h) {
    return Math.max(QUEUE_MIN_HEIGHT, Math.min(h, window.innerHeight - 260));
  }

  function setQueueHeight(h) {
    document.documentElement.style.setProperty('--qh', clampQueueHeight(h) + 'px');
    QueueList.render();
  }

  function setupQueueResize() {
    const handle = byId('qResize');
    const panel = byId('queue');
    let startY = 0;
    let startH = 0;
    const move = e => setQueueHeight(startH + (startY - e.screenY));
    const up = () => {
      handle.classList.remove('dragging');
      document.body.classList.remove('q-resizing');
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      storeSet('queue-height', Math.round(panel.getBoundingClientRect().height));
    };
    handle.addEventListener('mousedown', e => {
      e.preventDefault();
      startY = e.screenY;
      startH = panel.getBoundingClientRect().height;
      handle.classList.add('dragging');
      document.body.classList.add('q-resizing');
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    });
    const stored = parseInt(storeGet('queue-height') || '0', 10) || 0;
    if (stored) setQueueHeight(stored);
  }

  function setupQueuePanel() {
    byId('qHide').addEventListener('click', () => showQueue(false));
    byId('qPause').addEventListener('click', togglePause);
    byId('qCancelAll').addEventListener('click', async () => {
      const ok = await dialog({ title: 'Huỷ mọi tác vụ đang chờ và đang chạy?', ok: 'Huỷ tất cả', danger: true, cancel: 'Không' });
      if (!ok) return;
      control('/api/transfer/cancel', every(Statuses.isCancellable, CANCELLED));
    });
    byId('qClear').addEventListener('click', () => {
      // What the program clears: every entry that has ended, well or not.
      const ended = (t) => Statuses.isFinished(t) || t.status === 'failed' || t.status === 'cancelled';
      control('/api/transfer/clear', every(ended, { _removed: true }));
    });
    byId('qRetryFailed').addEventListener('click', retryFailed);
    byId('qAuto').addEventListener('change', e => {
      api('/api/session?action=' + (e.target.checked ? 'auto_on' : 'auto_off'), { method: 'POST' }).catch(() => {});
    });
    byId('qList').addEventListener('click', e => {
      const b = e.target.closest('button[data-act]');
      if (!b) return;
      const act = b.dataset.act;
      if (act === 'retry') retryTransfer(b.dataset.id);
      else if (act === 'hold') holdTransfer(b.dataset.id);
      else if (act === 'front') frontTransfer(b.dataset.id);
      else if (act === 'open') Actions.openLocalFile(b.dataset.path);
      else if (act === 'reveal') Actions.revealLocal(b.dataset.path);
      else cancelTransfer(b.dataset.id);
    });
    byId('signedOutLogin').addEventListener('click', () => Account.login());
    byId('accountKeep').addEventListener('click', () => answerAccount('keep'));
    byId('accountDiscard').addEventListener('click', () => answerAccount('discard'));
    setupQueueResize();
  }

  setupQueuePanel();

  return {
    showQueue, pollQueue, forgetDrawn, cancelTransfer, retryTransfer, holdTransfer, frontTransfer, retryFailed,
    activeCount, pending, batchProgress, showLost, reconnected, setQueueHeight,
  };
})();

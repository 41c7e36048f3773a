// Queue panel: the 500 ms poll of the transfer queue, the rows, the badge and
// status-bar summary, the queue controls and the resize handle.
const Transfers = (() => {
  'use strict';
  const { S, byId, esc, icon, api, storeGet, storeSet, formatBytes, formatSpeed, formatEta } = Core;
  const { dialog, toast } = Overlays;

  const QUEUE_MAX_ROWS = 400;
  const QUEUE_MIN_HEIGHT = 90;

  // Panel state beyond S.queueVisible and S.paused: the signature of the
  // last drawn list, the pending pane refreshes, the number of the newest
  // poll sent and of the newest reply used (polls overlap; an older reply
  // must not undo a newer one).
  const Q = { sig: '', driveRefresh: false, localRefresh: false, sent: 0, used: 0, inflight: 0, active: 0, known: null };

  // The batch: every entry seen active since the queue was last idle, with
  // its bytes, so that finished entries keep counting until the queue is idle
  // again and the percentage only grows while nothing is added.
  const B = { entries: new Map(), total: 0, pct: 0, speed: 0, last: null };

  // The next poll redraws the list even when nothing in it changed.
  function forgetDrawn() {
    Q.sig = '';
  }

  function activeCount() {
    return Q.active;
  }

  function showQueue(visible) {
    S.queueVisible = !!visible;
    byId('queue').classList.toggle('hidden', !S.queueVisible);
    document.body.classList.toggle('queue-open', S.queueVisible);
    byId('sbShowQueue').classList.toggle('hidden', S.queueVisible);
    byId('sideTransfers').classList.toggle('active', S.queueVisible);
  }

  async function pollQueue() {
    // While the program is away one probe at a time is enough.
    if (Heartbeat.offline() && Q.inflight > 0) return;
    const n = ++Q.sent;
    let reply;
    Q.inflight++;
    try {
      reply = await api('/api/transfer/queue', { timeout: 5000 });
    } catch (e) {
      // A refused key is an answer: the program is there.
      if (n > Q.used && e.kind !== 'page-key') Heartbeat.pollFailed();
      return;
    } finally {
      Q.inflight--;
    }
    if (n < Q.used) return;
    Q.used = n;
    Heartbeat.pollAnswered();
    const items = (reply && reply.items) || [];
    S.paused = !!(reply && reply.paused);
    byId('qPause').textContent = S.paused ? 'Tiếp tục' : 'Tạm dừng tất cả';

    const active = items.filter(Statuses.isActive);
    const working = active.filter(t => t.status === 'working');
    Q.active = active.length;

    const badge = byId('transferBadge');
    badge.textContent = active.length ? String(active.length) : '';
    badge.classList.toggle('hidden', !active.length);

    Extras.setUpdateBusy(active.length > 0);

    if (working.some(t => t.direction === 'upload')) Q.driveRefresh = true;
    if (working.some(t => t.direction !== 'upload')) Q.localRefresh = true;
    if (!active.length) {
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

    const batch = countBatch(items, active, working);
    paintQueueStatus(items, active, batch);

    const sig = JSON.stringify(items.map(t => [t.id, t.status, t.done_bytes, t.speed, t.destination, t.error_msg, t.error_detail]));
    if (sig === Q.sig) return;
    Q.sig = sig;
    drawQueueList(items);
  }

  // Updates the batch from one poll and answers its figures; a batch that
  // has just ended is announced once.
  function countBatch(items, active, working) {
    const byKey = new Map(items.map(t => [t.id, t]));
    let added = false;
    // Active entries join the batch; so do entries that came and ended
    // between two polls (not on the first look: those are an older run's).
    const known = Q.known;
    for (const t of items) {
      if (B.entries.has(t.id)) continue;
      if (Statuses.isActive(t) || (known && !known.has(t.id))) {
        B.entries.set(t.id, { total: 0, done: 0, status: t.status });
        added = true;
      }
    }
    Q.known = new Set(byKey.keys());
    let total = 0;
    let done = 0;
    let finished = 0;
    let failed = 0;
    for (const [id, e] of B.entries) {
      const t = byKey.get(id);
      if (t) {
        e.total = Math.max(0, Number(t.total_bytes) || 0);
        e.status = t.status;
        // Ended entries count whole: nothing of theirs is left to do. A
        // restart from the start must not pull the batch back either.
        e.done = Statuses.isActive(t) ? Math.max(e.done, Math.min(e.total, Number(t.done_bytes) || 0)) : e.total;
      } else {
        e.done = e.total;  // removed from the list meanwhile
      }
      total += e.total;
      done += e.done;
      if (Statuses.isFinished(e)) finished++;
      else if (Statuses.isFailed(e)) failed++;
    }
    if (total !== B.total) added = true;
    B.total = total;
    let pct = total > 0 ? Math.floor(done / total * 100) : 0;
    if (!added) pct = Math.max(pct, B.pct);
    B.pct = pct;
    // Recent speed, smoothed over a few polls, for the batch's remaining time.
    const speed = working.reduce((s, t) => s + (Number(t.speed) || 0), 0);
    B.speed = B.speed > 0 && speed > 0 ? B.speed * 0.7 + speed * 0.3 : speed;
    const eta = B.speed > 0 ? (total - done) / B.speed : 0;
    const figures = { pct, eta, speed, files: B.entries.size, finished, failed };
    if (!active.length && B.entries.size) {
      B.last = Object.assign({}, figures, { pct: 100 });
      B.entries.clear();
      B.total = 0;
      B.pct = 0;
      B.speed = 0;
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

  function paintQueueStatus(items, active, batch) {
    const speed = batch.speed;
    const failedCount = items.filter(Statuses.isFailed).length;
    const failedHTML = failedCount ? ' · <span class="sb-failed">' + failedCount + ' lỗi</span>' : '';
    const speedHTML = speed > 0 ? ' · <span class="sb-speed">' + esc(formatSpeed(speed)) + '</span>' : '';

    byId('sbDot').classList.toggle('on', active.length > 0);
    const running = active.length && !S.paused;
    if (S.paused && active.length) {
      setStatusHTML('<span class="sb-paused">Tác vụ đang tạm dừng</span>' + failedHTML);
    } else if (active.length) {
      const working = active.filter(t => t.status === 'working');
      const uploading = working.length > 0 && working.every(t => t.direction === 'upload');
      setStatusHTML((uploading ? 'Đang tải lên' : 'Đang truyền file') + ' (' + batch.pct + '%) · còn ' +
        active.length + ' file' + speedHTML + failedHTML);
    } else {
      setStatusHTML('Sẵn sàng' + failedHTML);
    }
    document.title = running ? '(' + batch.pct + ' %) Marovane' : 'Marovane';

    const finished = items.filter(Statuses.isFinished).length;
    const eta = running && batch.eta > 0 ? ' · còn ' + esc(formatEta(batch.eta)) : '';
    byId('qSummary').innerHTML = items.length
      ? finished + '/' + items.length + ' xong' +
        (failedCount ? ' · <span class="q-failed">' + failedCount + ' lỗi</span>' : '') +
        (speed > 0 ? ' · ' + esc(formatSpeed(speed)) : '') + eta
      : '';
  }

  // The program stopped answering: nothing on the page may look busy.
  function showLost() {
    byId('sbDot').classList.remove('on');
    setStatusHTML('<span class="sb-failed">Mất kết nối với Marovane</span>');
    byId('transferBadge').classList.add('hidden');
    document.title = 'Marovane';
    B.speed = 0;
    for (const r of rows.values()) {
      setText(r, 'speed', '—');
      setText(r, 'eta', '—');
    }
  }

  // ---- rows, kept by entry id and changed in place ------------------------
  // A row is rebuilt never: a pointer held on its ✕ survives every poll.

  const rows = new Map();  // id -> { el, cells, v }
  const CELLS = ['dir', 'name', 'dest', 'status', 'size', 'prog', 'speed', 'eta', 'btns'];

  function makeRow(t) {
    const el = document.createElement('div');
    el.className = 'q-row q-grid';
    el.setAttribute('role', 'listitem');
    el.dataset.id = t.id;
    const cells = {};
    const classes = { dir: 'q-dir', name: 'q-name', dest: 'q-dest wide mono', status: 'q-status', size: 'q-size wide mono',
      prog: 'q-prog', speed: 'q-speed mono', eta: 'q-eta wide mono', btns: 'q-btns' };
    for (const c of CELLS) {
      const d = document.createElement('div');
      d.className = classes[c];
      el.appendChild(d);
      cells[c] = d;
    }
    cells.prog.innerHTML = '<div class="q-bar" role="progressbar" aria-valuemin="0" aria-valuemax="100"><div class="q-fill"></div></div>';
    cells.bar = cells.prog.firstChild;
    cells.fill = cells.bar.firstChild;
    return { el, cells, v: {} };
  }

  function setText(r, cell, text) {
    if (r.v[cell] === text) return;
    r.v[cell] = text;
    r.cells[cell].textContent = text;
  }

  function setAttr(r, key, el, name, value) {
    if (r.v[key] === value) return;
    r.v[key] = value;
    if (value) el.setAttribute(name, value);
    else el.removeAttribute(name);
  }

  // The tooltip is short; the spoken name says which entry the button acts on.
  function buttonHTML(act, t, sym, title, name, extra) {
    return '<button class="icon-btn" data-act="' + act + '" data-id="' + esc(t.id) + '"' + (extra || '') +
      ' title="' + esc(title) + '" aria-label="' + esc(name) + '">' + icon(sym) + '</button>';
  }

  function buttonsHTML(t) {
    const name = String(t.name == null ? '' : t.name);
    const doing = t.direction === 'upload' ? 'tải lên ' : 'tải ';
    let h = '';
    if (Statuses.isFailed(t)) h += buttonHTML('retry', t, 'refresh', 'Thử lại từ chỗ đã dừng', 'Thử lại ' + doing + name);
    else if (Statuses.isRetryable(t)) h += buttonHTML('retry', t, 'play', 'Tiếp tục', 'Tiếp tục ' + doing + name);
    // Finished downloads open where they landed.
    if (t.status === 'completed' && t.direction !== 'upload' && t.destination) {
      const path = ' data-path="' + esc(t.destination) + '"';
      h += buttonHTML('open', t, 'file', 'Mở file', 'Mở ' + name, path) +
        buttonHTML('reveal', t, 'folder', 'Mở thư mục chứa', 'Mở thư mục chứa ' + name, path);
    }
    h += Statuses.isCancellable(t)
      ? buttonHTML('cancel', t, 'x', 'Huỷ tác vụ', 'Huỷ ' + doing + name)
      : buttonHTML('cancel', t, 'x', 'Xoá khỏi danh sách', 'Xoá ' + name + ' khỏi danh sách');
    return h;
  }

  function updateRow(r, t) {
    const up = t.direction === 'upload';
    const total = Number(t.total_bytes) || 0;
    const done = Number(t.done_bytes) || 0;
    const speed = Number(t.speed) || 0;
    const working = t.status === 'working';
    const pct = total > 0 ? Math.min(100, done / total * 100) : (t.status === 'completed' ? 100 : 0);
    const err = t.error_msg || '';
    // The cell says what happened; the library's own wording waits in the tooltip.
    setAttr(r, 'title', r.el, 'title', err + (t.error_detail ? '\n' + t.error_detail : ''));
    if (r.v.dirUp !== up) {
      r.v.dirUp = up;
      r.cells.dir.className = 'q-dir ' + (up ? 'up' : 'down');
      r.cells.dir.innerHTML = icon(up ? 'up' : 'down') + '<span>' + (up ? 'Tải lên' : 'Tải xuống') + '</span>';
    }
    setText(r, 'name', String(t.name == null ? '' : t.name));
    setAttr(r, 'nameTitle', r.cells.name, 'title', String(t.source || ''));
    setText(r, 'dest', String(t.destination || ''));
    setAttr(r, 'destTitle', r.cells.dest, 'title', String(t.destination || ''));
    const cls = 'q-status ' + Statuses.cls(t);
    if (r.v.statusCls !== cls) {
      r.v.statusCls = cls;
      r.cells.status.className = cls;
    }
    setText(r, 'status', Statuses.label(t) + (err ? ': ' + err : ''));
    setText(r, 'size', formatBytes(done) + ' / ' + formatBytes(total));
    const width = pct.toFixed(1) + '%';
    if (r.v.width !== width) {
      r.v.width = width;
      r.cells.fill.style.width = width;
    }
    setAttr(r, 'barName', r.cells.bar, 'aria-label', 'Tiến độ ' + String(t.name == null ? '' : t.name));
    // An entry of unknown size has no amount to tell: the bar stays without a value.
    const known = total > 0 || t.status === 'completed';
    setAttr(r, 'barNow', r.cells.bar, 'aria-valuenow', known ? String(Math.floor(pct)) : '');
    setText(r, 'speed', working ? formatSpeed(speed) : '—');
    setText(r, 'eta', working && speed > 0 ? formatEta((total - done) / speed) : '—');
    const btns = buttonsHTML(t);
    if (r.v.btns !== btns) {
      r.v.btns = btns;
      r.cells.btns.innerHTML = btns;
    }
  }

  // Longest run of rows already in order: those stay where they are, the
  // others are moved in beside them.
  function keptPositions(seq) {
    const tails = [];
    const prev = new Array(seq.length).fill(-1);
    for (let i = 0; i < seq.length; i++) {
      let lo = 0;
      let hi = tails.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (seq[tails[mid]] < seq[i]) lo = mid + 1;
        else hi = mid;
      }
      if (lo > 0) prev[i] = tails[lo - 1];
      tails[lo] = i;
    }
    const keep = new Set();
    for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = prev[i]) keep.add(seq[i]);
    return keep;
  }

  function drawQueueList(items) {
    const list = byId('qList');
    if (!items.length) {
      rows.clear();
      list.innerHTML = '<div class="q-empty" role="listitem">Không có tiến trình nào trong hàng đợi. Chọn file rồi bấm Tải lên / Tải xuống, hoặc kéo thả giữa hai khung.</div>';
      return;
    }
    const emptyLine = list.querySelector('.q-empty');
    if (emptyLine) emptyLine.remove();
    const rank = Statuses.rank;
    const sorted = items.map((t, i) => [t, i]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(p => p[0]);
    const shown = sorted.slice(0, QUEUE_MAX_ROWS);
    const ordered = [];
    const ids = new Set();
    for (const t of shown) {
      let r = rows.get(t.id);
      if (!r) {
        r = makeRow(t);
        rows.set(t.id, r);
      }
      updateRow(r, t);
      ordered.push(r.el);
      ids.add(t.id);
    }
    for (const [id, r] of rows) {
      if (!ids.has(id)) {
        r.el.remove();
        rows.delete(id);
      }
    }
    let more = list.querySelector('.q-more');
    const pos = new Map(ordered.map((el, i) => [el, i]));
    const current = Array.from(list.children).filter(el => pos.has(el)).map(el => pos.get(el));
    const keep = keptPositions(current);
    let next = more;
    for (let i = ordered.length - 1; i >= 0; i--) {
      if (!keep.has(i)) list.insertBefore(ordered[i], next);
      next = ordered[i];
    }
    if (sorted.length > QUEUE_MAX_ROWS) {
      if (!more) {
        more = document.createElement('div');
        more.className = 'q-more';
        more.setAttribute('role', 'listitem');
        list.appendChild(more);
      }
      more.textContent = '… và ' + (sorted.length - QUEUE_MAX_ROWS) + ' mục khác';
    } else if (more) {
      more.remove();
    }
  }

  // A control answers nothing the page needs; the poll that follows shows the
  // queue as the server has it, so a failed request is left unreported.
  function queueControl(path) {
    return api(path, { method: 'POST' }).catch(() => {});
  }

  async function cancelTransfer(id) {
    await queueControl('/api/transfer/cancel?id=' + encodeURIComponent(id));
    forgetDrawn();
    pollQueue();
  }

  async function retryTransfer(id) {
    await queueControl('/api/transfer/retry?id=' + encodeURIComponent(id));
    forgetDrawn();
    pollQueue();
  }

  function clampQueueHeight(h) {
    return Math.max(QUEUE_MIN_HEIGHT, Math.min(h, window.innerHeight - 260));
  }

  function setQueueHeight(h) {
    document.documentElement.style.setProperty('--qh', clampQueueHeight(h) + 'px');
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
    byId('qPause').addEventListener('click', async () => {
      await queueControl(S.paused ? '/api/transfer/resume' : '/api/transfer/pause');
      pollQueue();
    });
    byId('qCancelAll').addEventListener('click', async () => {
      const ok = await dialog({ title: 'Huỷ mọi tác vụ đang chờ và đang chạy?', ok: 'Huỷ tất cả', danger: true, cancel: 'Không' });
      if (!ok) return;
      await queueControl('/api/transfer/cancel');
      pollQueue();
    });
    byId('qClear').addEventListener('click', async () => {
      await queueControl('/api/transfer/clear');
      forgetDrawn();
      pollQueue();
    });
    byId('qAuto').addEventListener('change', e => {
      queueControl('/api/session?action=' + (e.target.checked ? 'auto_on' : 'auto_off'));
    });
    byId('qList').addEventListener('click', e => {
      const b = e.target.closest('button[data-act]');
      if (!b) return;
      const act = b.dataset.act;
      if (act === 'retry') retryTransfer(b.dataset.id);
      else if (act === 'open') Actions.openLocalFile(b.dataset.path);
      else if (act === 'reveal') Actions.revealLocal(b.dataset.path);
      else cancelTransfer(b.dataset.id);
    });
    setupQueueResize();
  }

  setupQueuePanel();

  return {
    showQueue, pollQueue, forgetDrawn, cancelTransfer, retryTransfer, activeCount, batchProgress, showLost, setQueueHeight,
  };
})();

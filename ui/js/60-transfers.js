// Queue panel: the 500 ms poll of the transfer queue, the rows, the badge and
// status-bar summary, the queue controls and the resize handle.
const Transfers = (() => {
  'use strict';
  const { S, byId, esc, icon, api, storeGet, storeSet, formatBytes, formatSpeed, formatEta } = Core;
  const { dialog } = Overlays;

  const QUEUE_MAX_ROWS = 400;
  const QUEUE_MIN_HEIGHT = 90;

  // Panel state beyond S.queueVisible and S.paused.
  const Q = { sig: '', driveRefresh: false, localRefresh: false };

  // The next poll redraws the list even when nothing in it changed.
  function forgetDrawn() {
    Q.sig = '';
  }

  function showQueue(visible) {
    S.queueVisible = !!visible;
    byId('queue').classList.toggle('hidden', !S.queueVisible);
    document.body.classList.toggle('queue-open', S.queueVisible);
    byId('sbShowQueue').classList.toggle('hidden', S.queueVisible);
    byId('sideTransfers').classList.toggle('active', S.queueVisible);
  }

  async function pollQueue() {
    let reply;
    try {
      reply = await api('/api/transfer/queue');
    } catch (e) {
      return;
    }
    const items = (reply && reply.items) || [];
    S.paused = !!(reply && reply.paused);
    byId('qPause').textContent = S.paused ? 'Tiếp tục' : 'Tạm dừng tất cả';

    const active = items.filter(Statuses.isActive);
    const working = active.filter(t => t.status === 'working');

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

    paintQueueStatus(items, active, working);

    const sig = JSON.stringify(items.map(t => [t.id, t.status, t.done_bytes, t.speed, t.destination]));
    if (sig === Q.sig) return;
    Q.sig = sig;
    drawQueueList(items);
  }

  function paintQueueStatus(items, active, working) {
    const speed = working.reduce((s, t) => s + (Number(t.speed) || 0), 0);
    const total = active.reduce((s, t) => s + (Number(t.total_bytes) || 0), 0);
    const done = active.reduce((s, t) => s + (Number(t.done_bytes) || 0), 0);
    const speedHTML = speed > 0 ? ' · <span class="sb-speed">' + esc(formatSpeed(speed)) + '</span>' : '';

    byId('sbDot').classList.toggle('on', active.length > 0);
    const text = byId('sbText');
    if (S.paused && active.length) {
      text.innerHTML = '<span class="sb-paused">Tác vụ đang tạm dừng</span>';
    } else if (active.length) {
      const uploading = working.length > 0 && working.every(t => t.direction === 'upload');
      const pct = total > 0 ? Math.floor(done / total * 100) : 0;
      text.innerHTML = (uploading ? 'Đang tải lên' : 'Đang truyền file') + ' (' + pct + '%) · còn ' +
        active.length + ' file' + speedHTML;
    } else {
      text.textContent = 'Sẵn sàng';
    }

    const finished = items.filter(Statuses.isFinished).length;
    byId('qSummary').innerHTML = items.length
      ? finished + '/' + items.length + ' xong' + (speed > 0 ? ' · ' + esc(formatSpeed(speed)) : '')
      : '';
  }

  function drawQueueList(items) {
    const list = byId('qList');
    if (!items.length) {
      list.innerHTML = '<div class="q-empty">Không có tiến trình nào trong hàng đợi. Chọn file rồi bấm Tải lên / Tải xuống, hoặc kéo thả giữa hai khung.</div>';
      return;
    }
    const rank = Statuses.rank;
    const sorted = items.map((t, i) => [t, i]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(p => p[0]);
    let html = '';
    for (const t of sorted.slice(0, QUEUE_MAX_ROWS)) html += queueRow(t);
    if (sorted.length > QUEUE_MAX_ROWS) {
      html += '<div class="q-more">… và ' + (sorted.length - QUEUE_MAX_ROWS) + ' mục khác</div>';
    }
    list.innerHTML = html;
  }

  function queueRow(t) {
    const up = t.direction === 'upload';
    const total = Number(t.total_bytes) || 0;
    const done = Number(t.done_bytes) || 0;
    const speed = Number(t.speed) || 0;
    const working = t.status === 'working';
    const pct = total > 0 ? Math.min(100, done / total * 100) : (t.status === 'completed' ? 100 : 0);
    const err = t.error_msg || '';

    let buttons = '';
    if (Statuses.isFailed(t)) {
      buttons += '<button class="icon-btn" data-act="retry" data-id="' + esc(t.id) + '" title="Thử lại từ chỗ đã dừng">' + icon('refresh') + '</button>';
    } else if (Statuses.isRetryable(t)) {
      buttons += '<button class="icon-btn" data-act="retry" data-id="' + esc(t.id) + '" title="Tiếp tục">' + icon('play') + '</button>';
    }
    const cancelTitle = Statuses.isCancellable(t) ? 'Huỷ tác vụ' : 'Xoá khỏi danh sách';
    buttons += '<button class="icon-btn" data-act="cancel" data-id="' + esc(t.id) + '" title="' + cancelTitle + '">' + icon('x') + '</button>';

    return '<div class="q-row q-grid" data-id="' + esc(t.id) + '" title="' + esc(err) + '">' +
      '<div class="q-dir ' + (up ? 'up' : 'down') + '">' + icon(up ? 'up' : 'down') + '<span>' + (up ? 'Tải lên' : 'Tải xuống') + '</span></div>' +
      '<div class="q-name" title="' + esc(t.source) + '">' + esc(t.name) + '</div>' +
      '<div class="q-dest wide mono" title="' + esc(t.destination) + '">' + esc(t.destination) + '</div>' +
      '<div class="q-status ' + Statuses.cls(t) + '">' + esc(Statuses.label(t)) + (err ? ': ' + esc(err) : '') + '</div>' +
      '<div class="q-size wide mono">' + esc(formatBytes(done)) + ' / ' + esc(formatBytes(total)) + '</div>' +
      '<div class="q-prog"><div class="q-bar"><div class="q-fill" style="width:' + pct.toFixed(1) + '%"></div></div></div>' +
      '<div class="q-speed mono">' + esc(working ? formatSpeed(speed) : '—') + '</div>' +
      '<div class="q-eta wide mono">' + esc(working && speed > 0 ? formatEta((total - done) / speed) : '—') + '</div>' +
      '<div class="q-btns">' + buttons + '</div>' +
      '</div>';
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
      if (b.dataset.act === 'retry') retryTransfer(b.dataset.id);
      else cancelTransfer(b.dataset.id);
    });
    setupQueueResize();
  }

  setupQueuePanel();

  return {
    showQueue, pollQueue, forgetDrawn, cancelTransfer, retryTransfer, setQueueHeight,
  };
})();

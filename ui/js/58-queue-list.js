// The queue's list: every entry, but only the rows in sight are in the page
// (fixed row height; two empty boxes before and after stand in for the rest), filtered by status and
// searched by name. Rows keep their places while the pointer is over the list.
const QueueList = (() => {
  'use strict';
  const { byId, esc, icon, fold, formatBytes, formatSpeed, formatEta } = Core;

  const OVERSCAN = 8;           // rows drawn beyond each edge of the view
  const HIDDEN_VIEW_PX = 400;   // the view's height while the panel is closed

  const L = {
    entries: [],        // display entries, queue order
    byId: new Map(),
    order: [],          // ids in display order
    stale: true,        // the order must be worked out again
    frozen: false,      // the pointer is over the list
    filter: '',         // a Statuses group key, or '' for all
    words: [],          // the search, folded
    rich: false,        // the server takes per-entry pause and "to the front"
    lost: false,        // the program is away: no speed, no time left
    raf: 0,
  };
  const rows = new Map();  // id -> { el, cells, v }
  const folded = new Map();  // name -> folded name
  const CELLS = ['dir', 'name', 'dest', 'status', 'size', 'prog', 'speed', 'eta', 'btns'];

  function foldedName(name) {
    const key = String(name == null ? '' : name);
    let f = folded.get(key);
    if (f === undefined) {
      if (folded.size > 50000) folded.clear();
      f = fold(key);
      folded.set(key, f);
    }
    return f;
  }

  function matches(t) {
    if (L.filter && Statuses.group(t) !== L.filter) return false;
    if (!L.words.length) return true;
    const f = foldedName(t.name);
    return L.words.every((w) => f.includes(w));
  }

  // Grouped by rank (running, waiting, failed, ended), queue order within;
  // an entry just sent to the front leads the waiting ones.
  function computeOrder() {
    const buckets = [[], [], [], [], [], []];
    for (const t of L.entries) {
      if (!matches(t)) continue;
      const rank = Statuses.rank(t);
      buckets[t._front && rank === 1 ? 1 : rank === 0 ? 0 : rank + 1].push(t.id);
    }
    return [].concat(...buckets);
  }

  // entries: the queue as the page shows it; structural: an entry came, went
  // or changed status, so the order may change.
  function update(entries, structural, rich) {
    L.rich = !!rich;
    const next = new Map();
    for (const t of entries) next.set(t.id, t);
    if (L.frozen) {
      // Gone entries keep their rows until the pointer leaves.
      for (const id of L.order) {
        if (!next.has(id) && L.byId.has(id)) next.set(id, Object.assign({}, L.byId.get(id), { _gone: true }));
      }
    }
    L.entries = entries;
    L.byId = next;
    if (structural) L.stale = true;
    if (L.stale && !L.frozen) {
      L.order = computeOrder();
      L.stale = false;
    } else if (L.stale) {
      const have = new Set(L.order);
      for (const t of entries) if (!have.has(t.id) && matches(t)) L.order.push(t.id);
    }
    render();
  }

  function reorder() {
    L.order = computeOrder();
    L.stale = false;
    L.byId = new Map(L.entries.map((t) => [t.id, t]));
    render();
  }

  function rowHeight(list) {
    return parseFloat(getComputedStyle(list).getPropertyValue('--qrow')) || 28;
  }

  function render() {
    const list = byId('qList');
    const n = L.order.length;
    if (!n) {
      for (const r of rows.values()) r.el.remove();
      rows.clear();
      list.style.setProperty('--q-before', '0px');
      list.style.setProperty('--q-after', '0px');
      const text = L.entries.length
        ? 'Không có mục nào khớp bộ lọc.'
        : 'Không có tiến trình nào trong hàng đợi. Chọn file rồi bấm Tải lên / Tải xuống, hoặc kéo thả giữa hai khung.';
      let empty = list.querySelector('.q-empty');
      if (!empty) {
        empty = document.createElement('div');
        empty.className = 'q-empty';
        empty.setAttribute('role', 'listitem');
        list.appendChild(empty);
      }
      if (empty.textContent !== text) empty.textContent = text;
      return;
    }
    const emptyLine = list.querySelector('.q-empty');
    if (emptyLine) emptyLine.remove();
    const rowH = rowHeight(list);
    const viewH = list.clientHeight || HIDDEN_VIEW_PX;
    const top = Math.min(list.scrollTop, Math.max(0, n * rowH - viewH));
    const first = Math.max(0, Math.floor(top / rowH) - OVERSCAN);
    const last = Math.min(n, Math.ceil((top + viewH) / rowH) + OVERSCAN);
    list.style.setProperty('--q-before', first * rowH + 'px');
    list.style.setProperty('--q-after', (n - last) * rowH + 'px');

    const ordered = [];
    const ids = new Set();
    for (let i = first; i < last; i++) {
      const id = L.order[i];
      const t = L.byId.get(id);
      if (!t) continue;
      let r = rows.get(id);
      if (!r) {
        r = makeRow(t);
        rows.set(id, r);
      }
      updateRow(r, t, i, n);
      ordered.push(r.el);
      ids.add(id);
    }
    for (const [id, r] of rows) {
      if (!ids.has(id)) {
        r.el.remove();
        rows.delete(id);
      }
    }
    // Rows already in order stay where they are (a pressed button survives);
    // the others are moved in beside them.
    const pos = new Map(ordered.map((el, i) => [el, i]));
    const current = Array.from(list.children).filter((el) => pos.has(el)).map((el) => pos.get(el));
    const keep = keptPositions(current);
    let next = null;
    for (let i = ordered.length - 1; i >= 0; i--) {
      if (!keep.has(i)) list.insertBefore(ordered[i], next);
      next = ordered[i];
    }
  }

  function scheduleRender() {
    if (L.raf) return;
    L.raf = requestAnimationFrame(() => {
      L.raf = 0;
      render();
    });
  }

  // Longest run of rows already in order: those stay where they are.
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

  // ---- one row, changed in place ------------------------------------------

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
    if (L.rich && Statuses.isHoldable(t)) h += buttonHTML('hold', t, 'pause', 'Tạm dừng', 'Tạm dừng ' + doing + name);
    if (L.rich && Statuses.isFrontable(t)) {
      h += buttonHTML('front', t, 'top', 'Đưa lên đầu hàng đợi', 'Đưa lên đầu hàng đợi: ' + doing + name);
    }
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

  function updateRow(r, t, index, count) {
    const up = t.direction === 'upload';
    const total = Number(t.total_bytes) || 0;
    const done = Number(t.done_bytes) || 0;
    const speed = L.lost ? 0 : Number(t.speed) || 0;
    const working = t.status === 'working' && !L.lost;
    const pct = total > 0 ? Math.min(100, done / total * 100) : (t.status === 'completed' ? 100 : 0);
    const err = t.error_msg || '';
    setAttr(r, 'pos', r.el, 'aria-posinset', String(index + 1));
    setAttr(r, 'size', r.el, 'aria-setsize', String(count));
    const gone = t._gone ? 'q-row q-grid q-gone' : 'q-row q-grid';
    if (r.v.rowCls !== gone) {
      r.v.rowCls = gone;
      r.el.className = gone;
    }
    // The cell says what happened; the library's own wording waits in the tooltip.
    setAttr(r, 'title', r.el, 'title', err + (t.error_detail ? '\n' + t.error_detail : ''));
    if (r.v.dirUp !== up) {
      r.v.dirUp = up;
      r.cells.dir.className = 'q-dir ' + (up ? 'up' : 'down');
      r.cells.dir.innerHTML = icon(up ? 'up' : 'down') + '<span>' + (up ? 'Tải lên' : 'Tải xuống') + '</span>';
    }
    const name = String(t.name == null ? '' : t.name);
    setText(r, 'name', name);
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
    setAttr(r, 'barName', r.cells.bar, 'aria-label', 'Tiến độ ' + name);
    // An entry of unknown size has no amount to tell: the bar stays without a value.
    const known = total > 0 || t.status === 'completed';
    setAttr(r, 'barNow', r.cells.bar, 'aria-valuenow', known ? String(Math.floor(pct)) : '');
    setText(r, 'speed', working ? formatSpeed(speed) : '—');
    setText(r, 'eta', working && speed > 0 ? formatEta((total - done) / speed) : '—');
    // A row on its way out offers nothing more to press.
    const btns = t._gone ? '' : buttonsHTML(t);
    if (r.v.btns !== btns) {
      r.v.btns = btns;
      r.cells.btns.innerHTML = btns;
    }
  }

  // ---- filter, search, keys -------------------------------------------------

  function setFilter(key) {
    L.filter = key;
    for (const b of byId('qFilters').querySelectorAll('button[data-group]')) {
      b.setAttribute('aria-pressed', String(b.dataset.group === key));
    }
    byId('qList').scrollTop = 0;
    reorder();
  }

  // counts: entries per Statuses group, and "all".
  function paintFilters(counts) {
    for (const b of byId('qFilters').querySelectorAll('button[data-group]')) {
      const n = counts[b.dataset.group || 'all'] || 0;
      const c = b.querySelector('.q-count');
      const text = String(n);
      if (c.textContent !== text) c.textContent = text;
    }
  }

  // One step of the keys, from a button of a row to the same button of the
  // row it lands on, drawing that row first when it is out of sight.
  function keyNav(e) {
    const b = e.target.closest && e.target.closest('.q-row button[data-act]');
    if (!b || e.altKey || e.ctrlKey || e.metaKey) return;
    const list = byId('qList');
    const rowH = rowHeight(list);
    const page = Math.max(1, Math.floor(list.clientHeight / rowH) - 1);
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity }[e.key];
    if (!step) return;
    e.preventDefault();
    const from = L.order.indexOf(b.closest('.q-row').dataset.id);
    if (from < 0) return;
    const to = Math.max(0, Math.min(L.order.length - 1, from + step));
    if (to * rowH < list.scrollTop) list.scrollTop = to * rowH;
    else if ((to + 1) * rowH > list.scrollTop + list.clientHeight) list.scrollTop = (to + 1) * rowH - list.clientHeight;
    render();
    const r = rows.get(L.order[to]);
    if (!r) return;
    const same = r.el.querySelector('button[data-act="' + b.dataset.act + '"]');
    const target = same || r.el.querySelector('button[data-act]');
    if (target) target.focus();
  }

  function setLost(lost) {
    if (L.lost === lost) return;
    L.lost = lost;
    render();
  }

  function setup() {
    const list = byId('qList');
    byId('qFilters').innerHTML = [{ key: '', label: 'Tất cả' }].concat(Statuses.GROUPS).map((g) =>
      '<button type="button" class="q-chip" data-group="' + g.key + '" aria-pressed="' + (g.key === '' ? 'true' : 'false') + '">' +
      esc(g.label) + ' <span class="q-count">0</span></button>').join('');
    byId('qFilters').addEventListener('click', (e) => {
      const b = e.target.closest('button[data-group]');
      if (b) setFilter(b.dataset.group);
    });
    const search = byId('qSearch');
    search.addEventListener('input', () => {
      L.words = fold(search.value).split(/\s+/).filter(Boolean);
      list.scrollTop = 0;
      reorder();
    });
    search.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && search.value) {
        e.preventDefault();
        e.stopPropagation();
        search.value = '';
        search.dispatchEvent(new Event('input'));
      }
    });
    list.addEventListener('scroll', scheduleRender, { passive: true });
    window.addEventListener('resize', scheduleRender);
    list.addEventListener('keydown', keyNav);
    list.addEventListener('pointerenter', () => { L.frozen = true; });
    list.addEventListener('pointerleave', () => {
      L.frozen = false;
      // What waited for the pointer: new places, rows that left.
      reorder();
    });
  }

  setup();

  return { update, render, setLost, paintFilters, setFilter };
})();

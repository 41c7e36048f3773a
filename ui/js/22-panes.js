// Loading and drawing the two panes: breadcrumbs, rows, empty states, footers
// and the toolbar's enabled state.
const Panes = (() => {
  'use strict';
  const { S, byId, esc, icon, api, fold, formatBytes, formatDate, fileIcon } = Core;
  const { keyOf, visible, selectedItems, paintSortControls, LOCATIONS } = Sort;
  const { toast } = Overlays;

  // Each pane numbers its listing requests; only the latest reply is used.
  let localSeq = 0;
  let localPending = null;  // path of the newest local request still in flight
  let driveSeq = 0;

  function localFolderOpen() {
    return !!S.local.path && S.local.path !== '::drives';
  }

  function driveFolderID() {
    const c = S.drive.crumbs;
    return c.length ? c[c.length - 1].id : 'root';
  }

  // The folder shown as the user reads it: "Drive của tôi/Ảnh/2024".
  function driveFolderPath() {
    const loc = LOCATIONS[S.location] || LOCATIONS.my;
    return [loc.label, ...S.drive.crumbs.map((c) => c.name)].join('/');
  }

  function driveWritable() {
    return S.connected && !(S.drive.crumbs.length === 0 && (S.location === 'shared' || S.location === 'team'));
  }

  function pruneSelection(side) {
    const st = S[side];
    const keys = new Set(st.items.map((e) => keyOf(side, e)));
    for (const k of Array.from(st.sel)) if (!keys.has(k)) st.sel.delete(k);
  }

  function loadLocal(path) {
    // A reload targets the folder being opened when one is on its way, so a
    // reload on focus cannot bring back the folder the user just left.
    const p = path === undefined ? (localPending !== null ? localPending : S.local.path) : path;
    const n = ++localSeq;
    localPending = p;
    return api('/api/local/list?path=' + encodeURIComponent(p)).then((r) => {
      if (n !== localSeq) return false;
      localPending = null;
      const st = S.local;
      const changed = (r.current_path || '') !== st.path;
      st.path = r.current_path || '';
      st.parent = r.parent_path || '';
      st.items = Array.isArray(r.items) ? r.items : [];
      st.free = Number(r.free) || 0;
      if (changed) {
        st.sel.clear();
        st.anchor = null;
        st.search = '';
        byId('localSearch').value = '';
        byId('localList').scrollTop = 0;
      } else {
        pruneSelection('local');
      }
      renderLocalCrumbs();
      renderList('local');
      return true;
    }, (err) => {
      if (n !== localSeq) return false;
      localPending = null;
      toast(err.message, true);
      return false;
    });
  }

  // Splits a local path into crumbs. Windows paths join with a back slash,
  // POSIX paths with a slash.
  // A "raw:" path (a Linux name that is not UTF-8) keeps its form in every
  // crumb; its escaped bytes show as U+FFFD, as the listing shows them.
  function localCrumbPaths(fullPath) {
    const raw = String(fullPath).startsWith('raw:');
    const path = raw ? String(fullPath).slice(4) : String(fullPath);
    const parts = path.split(/[\\/]+/).filter(Boolean);
    const winStyle = path.includes('\\') || (parts.length > 0 && parts[0].endsWith(':'));
    const sep = winStyle ? '\\' : '/';
    const out = [];
    let cur = '';
    parts.forEach((p, i) => {
      if (i === 0) cur = p.endsWith(':') ? p + '\\' : '/' + p;
      else cur = cur.replace(/[\\/]+$/, '') + sep + p;
      out.push(raw ? { name: p.replace(/%([0-9A-F]{2})/g, (m, h) => (h === '25' ? '%' : '\uFFFD')), path: 'raw:' + cur }
        : { name: p, path: cur });
    });
    return out;
  }

  function crumbSep() {
    return '<span class="crumb-sep">' + icon('chev-r') + '</span>';
  }

  function renderLocalCrumbs() {
    const st = S.local;
    const inPC = st.path === '::drives';
    let h = '<button class="crumb-back" data-path="' + esc(st.parent) + '" title="Lên thư mục cha"' +
      (inPC || !st.parent ? ' disabled' : '') + '>' + icon('chev-l') + '</button>' +
      '<button class="crumb' + (inPC ? ' cur' : '') + '" data-path="::drives">' + icon('pc') + 'Máy tính</button>';
    if (!inPC && st.path) {
      const crumbs = localCrumbPaths(st.path);
      crumbs.forEach((c, i) => {
        h += crumbSep() + '<button class="crumb' + (i === crumbs.length - 1 ? ' cur' : '') + '" data-path="' +
          esc(c.path) + '" title="' + esc(c.path) + '">' + esc(c.name) + '</button>';
      });
    }
    const bar = byId('localCrumbs');
    bar.innerHTML = h;
    bar.scrollLeft = bar.scrollWidth;
  }

  // What the Drive pane last showed in full, and the watch of the Drive
  // request in flight: giving up on a slow request brings the pane back to
  // that view.
  let settled = null;
  let driveWatch = null;

  function settle() {
    const st = S.drive;
    settled = { location: S.location, crumbs: st.crumbs.slice(), items: st.items, found: st.found };
  }

  // Starts watching the new Drive request; the one before it is given up.
  function watchDrive() {
    if (driveWatch) driveWatch.stop();
    const st = S.drive;
    const before = { sel: new Set(st.sel), anchor: st.anchor, search: st.search };
    const w = Overlays.busyWatch(byId('driveBusy'), () => {
      if (driveWatch === w) driveWatch = null;
      backToSettled(before);
    });
    driveWatch = w;
    return w;
  }

  function endWatch(w) {
    w.end();
    if (driveWatch === w) driveWatch = null;
  }

  function backToSettled(before) {
    const st = S.drive;
    driveSeq++;
    st.loading = false;
    if (settled) {
      S.location = settled.location;
      st.crumbs = settled.crumbs.slice();
      st.items = settled.items;
      st.found = settled.found;
      st.error = '';
      st.search = settled.found && !before.search ? settled.found.query : before.search;
      byId('driveSearch').value = st.search;
      st.sel = before.sel;
      st.anchor = before.anchor;
      pruneSelection('drive');
    } else {
      st.items = [];
      st.error = 'Anh đã dừng chờ Google. Bấm Thử lại để tải lại.';
    }
    renderDriveCrumbs();
    renderList('drive');
    Select.paintSearchAll();
    byId('driveList').focus({ preventScroll: true });
  }

  function loadDrive(keepSelection) {
    const st = S.drive;
    if (!S.connected) {
      renderDriveCrumbs();
      renderList('drive');
      return Promise.resolve();
    }
    const w = watchDrive();
    const n = ++driveSeq;
    st.loading = true;
    st.error = '';
    st.found = null;
    renderDriveCrumbs();
    if (!keepSelection) {
      st.sel.clear();
      st.anchor = null;
      st.items = [];
      renderList('drive');
    }
    const q = '?location=' + encodeURIComponent(S.location) + '&folder_id=' + encodeURIComponent(driveFolderID());
    return api('/api/drive/list' + q, { signal: w.signal }).then((r) => {
      if (n !== driveSeq) return;
      st.items = Array.isArray(r.items) ? r.items : [];
      pruneSelection('drive');
      settle();
    }, (err) => {
      if (n !== driveSeq) return;
      st.error = err.message;
      st.items = [];
      if (err.kind === 'signed-out') Account.refreshStatus();
    }).then(() => {
      if (n !== driveSeq) return false;
      endWatch(w);
      st.loading = false;
      renderList('drive');
      return !st.error;
    });
  }

  // What to ask Drive for a query. Drive matches the start of words, with
  // tone marks as written: besides the query itself, each word of a query
  // of several words, and the query without tone marks, so that the page's
  // own rule (which ignores them) has the names to choose from.
  const MAX_ASKS = 6;
  function driveAsks(query) {
    const words = query.split(/\s+/).filter(Boolean);
    const asks = [query];
    if (words.length > 1) asks.push(...words.filter((w) => w.length > 1));
    const bare = fold(query);
    if (bare !== query.toLowerCase()) {
      asks.push(bare);
      if (words.length > 1) asks.push(...words.map(fold).filter((w) => w.length > 1));
    }
    const seen = new Set();
    return asks.filter((a) => {
      const k = a.toLowerCase();
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    }).slice(0, MAX_ASKS);
  }

  // Drive-wide name search: the pane shows the hits that pass the page's
  // search rule, each with its folder, until a folder or place is opened.
  function searchAllDrive(text) {
    const st = S.drive;
    const query = String(text || '').trim();
    if (!S.connected || !query) return Promise.resolve(false);
    const w = watchDrive();
    const n = ++driveSeq;
    st.loading = true;
    st.error = '';
    st.found = { query };
    st.sel.clear();
    st.anchor = null;
    st.items = [];
    renderDriveCrumbs();
    renderList('drive');
    const ask = (q) => api('/api/drive/search?q=' + encodeURIComponent(q), { signal: w.signal })
      .then((r) => (Array.isArray(r.items) ? r.items : []));
    // The query as typed decides success; the other asks only add names.
    const [first, ...more] = driveAsks(query);
    return Promise.all([ask(first), ...more.map((q) => ask(q).catch(() => []))]).then((lists) => {
      if (n !== driveSeq) return false;
      const byKey = new Map();
      for (const list of lists) for (const e of list) if (!byKey.has(e.id)) byKey.set(e.id, e);
      st.items = Array.from(byKey.values());
      settle();
      return true;
    }, (err) => {
      if (n !== driveSeq) return false;
      st.error = err.message;
      return false;
    }).then((used) => {
      if (n !== driveSeq) return false;
      endWatch(w);
      st.loading = false;
      renderList('drive');
      return used;
    });
  }

  // Makes any Drive listing in flight stale (used when the connection drops).
  function dropDriveReplies() {
    driveSeq++;
    S.drive.loading = false;
    if (driveWatch) driveWatch.stop();
    driveWatch = null;
    settled = null;
  }

  function renderDriveCrumbs() {
    const cr = S.drive.crumbs;
    const found = S.drive.found;
    const loc = LOCATIONS[S.location] || LOCATIONS.my;
    let h = '<button class="crumb-back" title="Quay lại thư mục trước" aria-label="Quay lại thư mục trước"' +
      (cr.length || found ? '' : ' disabled') + '>' + icon('chev-l') + '</button>' +
      '<button class="crumb' + (cr.length || found ? '' : ' cur') + '" data-i="-1">' + icon(loc.icon) + esc(loc.label) + '</button>';
    cr.forEach((c, i) => {
      h += crumbSep() + '<button class="crumb' + (i === cr.length - 1 && !found ? ' cur' : '') + '" data-i="' + i + '" title="' +
        esc(c.name) + '">' + esc(c.name) + '</button>';
    });
    if (found) {
      h += crumbSep() + '<button class="crumb cur" data-found="1" title="' + esc(found.query) + '">' + icon('search') +
        'Tìm trong toàn bộ Drive: ' + esc(found.query) + '</button>';
    }
    const bar = byId('driveCrumbs');
    bar.innerHTML = h;
    bar.scrollLeft = bar.scrollWidth;
    document.querySelectorAll('.side-btn[data-loc]').forEach((b) => {
      b.classList.toggle('active', S.connected && b.dataset.loc === S.location);
    });
  }

  function sizeText(side, e) {
    if (side === 'local' && e.kind === 'drive') return Number(e.total) ? formatBytes(e.free) + ' trống' : '—';
    if (side === 'local' && e.kind === 'place') return '';
    if (e.is_google_doc) return 'Google Docs';
    if (e.is_dir) return '—';
    return formatBytes(e.size);
  }

  // The file a Google document downloads as (the program exports it), or
  // '' for kinds that cannot be exported (forms, sites…).
  const EXPORTS = {
    'application/vnd.google-apps.document': '.docx',
    'application/vnd.google-apps.spreadsheet': '.xlsx',
    'application/vnd.google-apps.presentation': '.pptx',
    'application/vnd.google-apps.drawing': '.pdf',
  };
  function exportExtension(e) {
    return EXPORTS[e.mime_type] || '';
  }

  // Why a Drive entry cannot be downloaded, or '' when it can.
  function downloadRefusal(e) {
    if (e.is_dir) return '';
    if (e.is_google_doc && !exportExtension(e)) return 'Loại tài liệu Google này không tải về được thành tệp; hãy mở trên Google Drive.';
    if (e.can_download === false) return 'Chủ sở hữu đã tắt quyền tải xuống của file này.';
    return '';
  }

  function isDownloadable(e) {
    return !downloadRefusal(e);
  }

  // What a screen reader says of a row, in place of its cells: what kind of
  // entry it is, its name, and the one figure that matters for that kind.
  function rowLabel(side, e) {
    const day = formatDate(side === 'local' ? e.mod_time : e.modified_time).split(' ')[0];
    const edited = day ? ', sửa ' + day : '';
    let label;
    if (side === 'local' && e.kind === 'drive') label = 'Ổ đĩa ' + e.name + ', ' + sizeText(side, e);
    else if (side === 'local' && e.kind === 'place') label = 'Thư mục ' + e.name;
    else if (e.is_google_doc) label = 'Tài liệu Google ' + e.name + edited;
    else if (e.is_dir) label = 'Thư mục ' + e.name + edited;
    else label = 'Tệp ' + e.name + ', ' + sizeText(side, e);
    if (side === 'drive' && S.drive.found) label += ', trong ' + (e.parent_name || LOCATIONS.my.label);
    return label;
  }

  // Rows are options of a listbox, which may hold no control of their own:
  // the open mark is a mouse shortcut (Enter does the same), out of the
  // tab order and the reading.
  function rowHTML(side, e, sel, i, cur) {
    const key = keyOf(side, e);
    const local = side === 'local';
    const selected = sel.has(key);
    const cls = 'row' + (selected ? ' sel' : '') + (key === cur ? ' cur' : '') + (e.is_google_doc && !exportExtension(e) ? ' dim' : '');
    const drag = local && e.kind ? '' : ' draggable="true"';
    const date = local && e.kind ? '' : formatDate(local ? e.mod_time : e.modified_time);
    const open = e.is_dir ? '<span class="open-btn" aria-hidden="true" title="Mở thư mục (hoặc nhấp đúp)">' + icon('chev-r') + '</span>' : '';
    const refusal = local ? '' : downloadRefusal(e);
    const where = !local && S.drive.found
      ? '<span class="in-folder" title="Thư mục chứa">' + icon('folder') + esc(e.parent_name || LOCATIONS.my.label) + '</span>' : '';
    return '<div class="' + cls + '" id="' + side + '-row-' + i + '" role="option" aria-selected="' + selected + '" aria-label="' + esc(rowLabel(side, e)) + '" data-key="' + esc(key) + '"' + drag +
      (refusal ? ' title="' + esc(refusal) + '"' : '') + '>' +
      '<span class="c-ic">' + fileIcon(e) + '</span>' +
      '<span class="c-name"><span class="nm" title="' + esc(e.name) + '">' + esc(e.name) + '</span>' + where + open + '</span>' +
      '<span class="c-date">' + esc(date) + '</span>' +
      '<span class="c-size">' + esc(sizeText(side, e)) + '</span></div>';
  }

  function renderList(side) {
    const st = S[side];
    const vis = visible(side);
    const parts = new Array(vis.length);
    for (let i = 0; i < vis.length; i++) parts[i] = rowHTML(side, vis[i], st.sel, i, st.anchor);
    const list = byId(side + 'List');
    list.innerHTML = parts.join('');
    const cur = list.querySelector('.row.cur');
    if (cur) list.setAttribute('aria-activedescendant', cur.id);
    else list.removeAttribute('aria-activedescendant');
    renderEmpty(side, vis);
    paintSortControls(side);
    updateFooter(side);
    updateToolbar();
  }

  function ring(name) {
    return '<div class="ring"><div class="ring-disc">' + icon(name) + '</div></div>';
  }

  function renderEmpty(side, vis) {
    const st = S[side];
    let h = '';
    if (side === 'drive' && !S.connected) {
      h = ring('cloud') + '<div class="e-h">Kết nối không gian của anh</div>' +
        '<div class="e-t">Đăng nhập Google Drive để duyệt file\nvà tải lên chỉ bằng một lần kéo thả.</div>' +
        '<button class="primary e-btn" data-act="login">' + icon('plus') + 'Kết nối Google Drive</button>' +
        '<div class="e-note">Đăng nhập an toàn qua Google</div>';
      // In case no browser window opened: the address to open by hand.
      if (S.signInURL) {
        h += '<div class="e-signin"><span>Trình duyệt không tự mở? Mở địa chỉ đăng nhập:</span>' +
          '<span class="e-signin-row"><a id="signInLink" href="' + esc(S.signInURL) + '" target="_blank" rel="noopener" class="mono">' +
          esc(S.signInURL) + '</a><button class="icon-btn" data-act="copy-signin" title="Sao chép địa chỉ đăng nhập" aria-label="Sao chép địa chỉ đăng nhập">' +
          icon('copy') + '</button></span></div>';
      }
    } else if (side === 'drive' && st.error) {
      h = ring('warn') + '<div class="e-h">' + (st.found ? 'Chưa tìm được trên Drive' : 'Chưa tải được thư mục') +
        '</div><div class="e-t">' + esc(st.error) + '</div>' +
        '<button class="primary e-btn" data-act="retry">Thử lại</button>';
    } else if (side === 'drive' && st.loading && !st.items.length) {
      h = '<div class="e-t">Đang tải…</div>';
    } else if (!vis.length && (side === 'drive' || st.path)) {
      const text = st.search.trim() || st.found ? 'Không tìm thấy mục phù hợp'
        : side === 'drive' ? 'Thả file vào đây để tải lên' : 'Không có mục nào';
      h = ring(side === 'drive' ? 'up' : 'folder') + '<div class="e-t">' + text + '</div>';
      // Drive finds less than the page's own rule would; say how it matches.
      if (side === 'drive' && st.found) {
        h += '<div class="e-t e-hint">Tìm trên toàn bộ Drive chỉ khớp phần đầu của từ, đúng dấu như anh gõ ' +
          '(gõ "tài" thấy "Tài liệu", gõ "tai" thì không).</div>';
      }
    }
    const el = byId(side + 'Empty');
    el.innerHTML = h;
    el.classList.toggle('hidden', !h);
  }

  function updateFooter(side) {
    const st = S[side];
    let left;
    if (side === 'drive' && !S.connected) {
      left = '—';
    } else {
      const vis = visible(side);
      const sel = vis.filter((e) => st.sel.has(keyOf(side, e)));
      if (sel.length) {
        const total = sel.reduce((t, e) => t + (e.is_dir ? 0 : Number(e.size) || 0), 0);
        left = sel.length + ' mục đã chọn: ' + formatBytes(total);
      } else {
        left = vis.length + ' mục';
      }
    }
    byId(side + 'FootL').textContent = left;
    if (side === 'local') {
      byId('localFootR').textContent = localFolderOpen() && st.free > 0 ? formatBytes(st.free) + ' trống' : '';
    }
  }

  function updateToolbar() {
    const localOpen = localFolderOpen();
    const writable = driveWritable();
    const down = S.connected ? selectedItems('drive').filter(isDownloadable) : [];
    const up = selectedItems('local').filter((e) => !e.kind);
    const bd = byId('btnDownload');
    bd.disabled = !(S.connected && down.length && localOpen);
    const refused = S.connected && !down.length ? selectedItems('drive').map(downloadRefusal).find(Boolean) : '';
    bd.title = refused || (localOpen ? 'Tải ' + down.length + ' mục về ' + S.local.path : 'Mở một thư mục trên máy để làm nơi lưu');
    const bu = byId('btnUpload');
    bu.disabled = !(writable && up.length);
    bu.title = up.length ? 'Tải ' + up.length + ' mục lên thư mục Drive đang mở' : 'Chọn file hoặc thư mục bên máy để tải lên';
    byId('btnMkdir').disabled = !writable;
    byId('btnLink').disabled = !S.connected;
  }

  return {
    localFolderOpen, driveFolderID, driveFolderPath, driveWritable, loadLocal, loadDrive, searchAllDrive, downloadRefusal, isDownloadable, dropDriveReplies, renderDriveCrumbs, renderList, updateFooter, updateToolbar,
  };
})();

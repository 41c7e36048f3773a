// Page state and the helpers every part of the page shares. Each script of
// the page is one namespace; later scripts call these by name (Core.api), so
// a renamed function fails loudly instead of switching a feature off.
const Core = (() => {
  'use strict';

  const S = {
    connected: false,
    location: 'my',
    local: { path: '', parent: '', items: [], sel: new Set(), anchor: null, free: 0, search: '', sort: null },
    drive: { crumbs: [], items: [], sel: new Set(), anchor: null, search: '', sort: null, loading: false, error: '' },
    queueVisible: false,
    paused: false,
    os: '',  // the status reply's "os"; the platform's own texts follow it
    signInURL: '',  // the sign-in address while a sign-in is awaited
  };

  // Texts that name the platform's own tools. Windows keeps its names; other
  // systems get words that hold there.
  const PLATFORM_WORDS = {
    windows: {
      fileManager: 'File Explorer',
      downloadsLine: 'Thư mục Tải về của Windows',
      otherPlaces: 'Muốn lưu chỗ khác (ổ D:, E:…)? Mở thư mục đó ở khung "Máy của anh" trước rồi bấm lại nút này.',
      saveExample: 'ví dụ ổ D: hoặc Downloads',
    },
    other: {
      fileManager: 'Trình quản lý tệp',
      downloadsLine: 'Thư mục Tải về',
      otherPlaces: 'Muốn lưu chỗ khác? Mở thư mục đó ở khung "Máy của anh" trước rồi bấm lại nút này.',
      saveExample: 'ví dụ Downloads',
    },
  };

  function words() {
    return S.os && S.os !== 'windows' ? PLATFORM_WORDS.other : PLATFORM_WORDS.windows;
  }

  // Letter case and tone marks left out, so "tai lieu" finds "Tài liệu".
  function fold(text) {
    return String(text == null ? '' : text).normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(/[đĐ]/g, 'd').toLowerCase();
  }

  // The one search rule of the page (a folder's filter and the Drive-wide
  // results): every word of the query appears in the name, folded alike.
  function nameMatcher(query) {
    const words = fold(query).split(/\s+/).filter(Boolean);
    return (name) => {
      const n = fold(name);
      return words.every((w) => n.includes(w));
    };
  }

  function byId(id) { return document.getElementById(id); }

  // Storage may be unavailable or full; callers get the default then.
  function storeGet(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function storeSet(key, value) {
    try { localStorage.setItem(key, String(value)); } catch (e) { /* ignored */ }
  }

  function esc(v) {
    return String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
      ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  }

  function icon(name, cls) {
    return '<svg class="ic' + (cls ? ' ' + esc(cls) : '') + '" aria-hidden="true"><use href="#i-' + esc(name) + '"/></svg>';
  }

  // True when a key or paste comes from a place where the user types text.
  function isTyping(target) {
    const t = target;
    return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
  }

  // The program opens its page at "/#k=KEY"; only requests that carry the
  // key are served. The key stays with this tab (sessionStorage survives a
  // reload) and leaves the address bar, so it is not shared or bookmarked.
  const PAGE_KEY_STORE = 'marovane.pageKey';
  const pageKey = (() => {
    const m = /^#k=([A-Za-z0-9_-]+)$/.exec(location.hash);
    if (!m) {
      try { return sessionStorage.getItem(PAGE_KEY_STORE) || ''; } catch (e) { return ''; }
    }
    try { sessionStorage.setItem(PAGE_KEY_STORE, m[1]); } catch (e) { /* kept for this load only */ }
    history.replaceState(null, '', location.pathname + location.search);
    return m[1];
  })();

  // A tab without the right key can do nothing: say how to open the page.
  function showKeyGate() {
    const gate = document.getElementById('keyGate');
    if (gate) gate.classList.remove('hidden');
    document.body.classList.add('no-key');
  }

  // opts.timeout (ms) gives up on a server that does not answer, as a failure
  // to reach it. opts.signal lets the caller give up; the call then rejects
  // with kind "aborted".
  async function api(path, opts) {
    const { json, timeout, ...init } = opts || {};
    if (timeout) init.signal = AbortSignal.timeout(timeout);
    init.method = init.method || 'GET';
    init.headers = Object.assign({}, init.headers, { 'X-Marovane-Page-Key': pageKey });
    if (json !== undefined) {
      if (!opts.method) init.method = 'POST';
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(json);
    }
    let res;
    try {
      res = await fetch(path, init);
    } catch (e) {
      throw failure(opts);
    }
    let text;
    try {
      text = await res.text();
    } catch (e) {
      throw failure(opts);
    }
    if (!res.ok) {
      const err = new Error(text.trim() || 'Lỗi ' + res.status);
      err.status = res.status;  // the program answered, if only to refuse
      // What the server says the failure is ("signed-out"), never read from the wording.
      err.kind = res.headers.get('X-Error-Kind') || '';
      if (err.kind === 'page-key') showKeyGate();
      throw err;
    }
    return JSON.parse(text);
  }

  function failure(opts) {
    if (opts && opts.signal && opts.signal.aborted) {
      const err = new Error('Đã dừng chờ');
      err.kind = 'aborted';
      return err;
    }
    return new Error('Không kết nối được tới Marovane. Hãy kiểm tra ứng dụng còn đang chạy.');
  }

  // A refused or unavailable clipboard must not hold up or hide the toast.
  function writeClipboard(text) {
    try {
      navigator.clipboard.writeText(String(text || '')).catch(() => {});
    } catch (e) { /* no clipboard */ }
  }

  // ---- formatters ---------------------------------------------------------

  function formatBytes(n) {
    n = Number(n);
    if (!(n > 0)) return '0 B';
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let i = 0;
    while (i < units.length - 1 && n >= Math.pow(1024, i + 1)) i++;
    if (i === 0) return Math.round(n) + ' B';
    return (n / Math.pow(1024, i)).toFixed(1).replace('.', ',') + ' ' + units[i];
  }

  function formatSpeed(n) {
    return Number(n) > 0 ? formatBytes(n) + '/s' : '—';
  }

  function formatEta(s) {
    s = Number(s);
    if (!isFinite(s) || s <= 0) return '—';
    if (s < 60) return Math.ceil(s) + ' giây';
    if (s < 3600) {
      let m = Math.floor(s / 60);
      let sec = Math.round(s - m * 60);
      if (sec === 60) { m++; sec = 0; }  // 119.6 s reads 2 phút 0 giây, not 1 phút 60 giây
      if (m === 60) return '1 giờ 0 phút';
      return m + ' phút ' + sec + ' giây';
    }
    let h = Math.floor(s / 3600);
    let min = Math.round((s - h * 3600) / 60);
    if (min === 60) { h++; min = 0; }
    return h + ' giờ ' + min + ' phút';
  }

  function formatDate(text) {
    if (!text) return '';
    const d = new Date(text);
    if (isNaN(d.getTime())) return '';
    const p = (n) => String(n).padStart(2, '0');
    return p(d.getDate()) + '/' + p(d.getMonth() + 1) + '/' + p(d.getFullYear() % 100) + ' ' +
      p(d.getHours()) + ':' + p(d.getMinutes());
  }

  // ---- file-type symbol ---------------------------------------------------

  const FILE_TYPES = [
    ['img', 'fi-img', 'jpg jpeg png gif webp bmp heic heif tif tiff jfif raw cr2 cr3 nef arw dng psd svg'],
    ['vid', 'fi-vid', 'mp4 mov avi mkv wmv m4v webm mts mxf flv'],
    ['zip', 'fi-zip', 'zip rar 7z tar gz bz2 xz iso'],
    ['file', 'fi-pdf', 'pdf'],
    ['file', 'fi-doc', 'doc docx xls xlsx ppt pptx txt csv rtf odt ods'],
  ].map(([sym, cls, exts]) => ({ sym, cls, exts: new Set(exts.split(' ')) }));

  function extOf(name) {
    const n = String(name == null ? '' : name).toLowerCase();
    const i = n.lastIndexOf('.');
    return i < 0 ? n : n.slice(i + 1);
  }

  function fileIcon(e) {
    if (e.kind === 'drive') return icon('hdd', 'fi fi-drive');
    if (e.is_dir) return icon('folder', 'fi fi-folder');
    if (e.is_google_doc) return icon('file', 'fi fi-gdoc');
    const x = extOf(e.name);
    for (const t of FILE_TYPES) if (t.exts.has(x)) return icon(t.sym, 'fi ' + t.cls);
    return icon('file', 'fi fi-file');
  }

  return {
    S, byId, storeGet, storeSet, esc, icon, isTyping, api, writeClipboard, words, fold, nameMatcher,
    formatBytes, formatSpeed, formatEta, formatDate, fileIcon,
  };
})();

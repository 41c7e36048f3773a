// Sort settings, search filter and the order of the entries in a pane.
const Sort = (() => {
  'use strict';
  const { S, byId, esc, icon, storeGet, storeSet, nameMatcher } = Core;

  const SORT_KEYS = {
    name: { label: 'Tên', asc: 'A → Z', desc: 'Z → A' },
    modified: { label: 'Ngày sửa đổi', asc: 'Cũ đến mới', desc: 'Mới đến cũ' },
    size: { label: 'Dung lượng', asc: 'Nhỏ đến lớn', desc: 'Lớn đến nhỏ' },
    kind: { label: 'Loại file', asc: 'A → Z', desc: 'Z → A' },
  };

  const LOCATIONS = {
    my: { label: 'Drive của tôi', icon: 'hdd' },
    shared: { label: 'Được chia sẻ', icon: 'people' },
    team: { label: 'Bộ nhớ dùng chung', icon: 'building' },
  };

  // Base strength: letter case and tone marks do not count; digit runs compare as numbers.
  const COLLATOR = new Intl.Collator('vi', { sensitivity: 'base', numeric: true });

  function keyOf(side, e) {
    return side === 'local' ? e.path : e.id;
  }

  function readSort(side) {
    const def = { key: 'name', asc: true, foldersFirst: true };
    try {
      const v = JSON.parse(storeGet('sort-' + side));
      if (!v || typeof v !== 'object' || !Object.prototype.hasOwnProperty.call(SORT_KEYS, v.key)) return def;
      return {
        key: v.key,
        asc: typeof v.asc === 'boolean' ? v.asc : def.asc,
        foldersFirst: typeof v.foldersFirst === 'boolean' ? v.foldersFirst : def.foldersFirst,
      };
    } catch (e) {
      return def;
    }
  }

  function fileKind(e) {
    if (e.is_dir || e.kind) return '';
    const n = String(e.name || '');
    const i = n.lastIndexOf('.');
    return i < 0 ? '' : n.slice(i + 1).toLowerCase();
  }

  function entryTime(e) {
    const t = Date.parse(e.mod_time || e.modified_time || '');
    return isNaN(t) ? 0 : t;
  }

  function compareEntries(s, a, b) {
    if (s.foldersFirst && !!a.is_dir !== !!b.is_dir) return a.is_dir ? -1 : 1;
    let d;
    if (s.key === 'modified') d = entryTime(a) - entryTime(b);
    else if (s.key === 'size') d = (Number(a.size) || 0) - (Number(b.size) || 0);
    else if (s.key === 'kind') d = COLLATOR.compare(fileKind(a), fileKind(b));
    else d = COLLATOR.compare(String(a.name || ''), String(b.name || ''));
    if (d === 0) return COLLATOR.compare(String(a.name || ''), String(b.name || ''));
    return s.asc ? d : -d;
  }

  // The pane's entries after filter and sort, in display order. Cached until the
  // entries, the search text, the sort settings or the folder change.
  function visible(side) {
    const st = S[side];
    // Drive-wide results follow the query they were asked with, whatever
    // the field says meanwhile.
    const q = (side === 'drive' && st.found ? st.found.query : st.search).trim();
    const sig = [q, st.sort.key, st.sort.asc, st.sort.foldersFirst, side === 'local' ? st.path : ''].join('\u0001');
    if (st._vis && st._visItems === st.items && st._visSig === sig) return st._vis;
    const match = nameMatcher(q);
    let list = q ? st.items.filter((e) => match(e.name)) : st.items.slice();
    // The Computer view keeps the server's order (places, then volumes).
    if (!(side === 'local' && st.path === '::drives')) list.sort((a, b) => compareEntries(st.sort, a, b));
    st._vis = list;
    st._visItems = st.items;
    st._visSig = sig;
    return list;
  }

  function selectedItems(side) {
    const st = S[side];
    return visible(side).filter((e) => st.sel.has(keyOf(side, e)));
  }

  function setSort(side, change) {
    Object.assign(S[side].sort, change);
    storeSet('sort-' + side, JSON.stringify(S[side].sort));
    Panes.renderList(side);
  }

  function directionLabel(side, asc) {
    const k = SORT_KEYS[S[side].sort.key];
    return asc ? k.asc : k.desc;
  }

  function sortMenu(side, x, y) {
    const s = S[side].sort;
    const entries = [{ heading: 'Sắp xếp theo' }];
    for (const k of Object.keys(SORT_KEYS)) {
      entries.push({ label: SORT_KEYS[k].label, checked: s.key === k, run: () => setSort(side, { key: k }) });
    }
    entries.push('-', { heading: 'Chiều sắp xếp' },
      { label: directionLabel(side, true), checked: s.asc, run: () => setSort(side, { asc: true }) },
      { label: directionLabel(side, false), checked: !s.asc, run: () => setSort(side, { asc: false }) },
      '-', { heading: 'Thư mục' },
      { label: 'Trên cùng', checked: s.foldersFirst, run: () => setSort(side, { foldersFirst: true }) },
      { label: 'Xếp lẫn với file', checked: !s.foldersFirst, run: () => setSort(side, { foldersFirst: false }) });
    Overlays.openMenu(x, y, entries);
  }

  function headClick(side, key) {
    const s = S[side].sort;
    if (s.key === key) setSort(side, { asc: !s.asc });
    else setSort(side, { key: key, asc: key === 'name' });
  }

  function paintSortControls(side) {
    const s = S[side].sort;
    byId(side === 'local' ? 'sortLocal' : 'sortDrive').innerHTML =
      icon('sort') + '<span>' + esc(SORT_KEYS[s.key].label) + '</span>';
    // The arrow is for the eye; the column head tells a screen reader the order.
    document.querySelectorAll('.cols[data-side="' + side + '"] [data-sort]').forEach((h) => {
      const on = h.dataset.sort === s.key;
      h.classList.toggle('active', on);
      h.innerHTML = esc(h.dataset.label) + (on ? '<span aria-hidden="true">' + (s.asc ? ' ↑' : ' ↓') + '</span>' : '');
      const head = h.closest('[role="columnheader"]');
      if (on) head.setAttribute('aria-sort', s.asc ? 'ascending' : 'descending');
      else head.removeAttribute('aria-sort');
    });
  }

  S.local.sort = readSort('local');
  S.drive.sort = readSort('drive');

  return {
    SORT_KEYS, LOCATIONS, keyOf, visible, selectedItems, setSort, sortMenu, headClick, paintSortControls,
  };
})();

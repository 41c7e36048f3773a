'use strict';
// Selection, opening entries, list keys, and the handlers of both panes.

function paintSelection(side) {
  const sel = S[side].sel;
  for (const row of byId(side + 'List').children) row.classList.toggle('sel', sel.has(row.dataset.key));
  updateFooter(side);
  updateToolbar();
}

function handleRowClick(side, key, e) {
  const st = S[side];
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.shiftKey && st.anchor != null) {
    if (!ctrl) st.sel.clear();
    const keys = visible(side).map((x) => keyOf(side, x));
    const a = keys.indexOf(st.anchor);
    const b = keys.indexOf(key);
    if (a >= 0 && b >= 0) for (let i = Math.min(a, b); i <= Math.max(a, b); i++) st.sel.add(keys[i]);
  } else if (ctrl) {
    if (st.sel.has(key)) st.sel.delete(key);
    else st.sel.add(key);
    st.anchor = key;
  } else {
    st.sel.clear();
    st.sel.add(key);
    st.anchor = key;
  }
  paintSelection(side);
}

function openItem(side, e) {
  if (side === 'local') {
    if (e.is_dir) loadLocal(e.path);
    return;
  }
  if (e.is_dir) {
    // A shortcut opens the folder it points to.
    S.drive.crumbs.push({ id: e.shortcut_target_id || e.id, name: e.name });
    clearSearch('drive');
    byId('driveList').scrollTop = 0;
    loadDrive();
  } else if (e.web_view_link) {
    window.open(e.web_view_link, '_blank', 'noopener');
  }
}

function clearSearch(side) {
  S[side].search = '';
  byId(side + 'Search').value = '';
}

function entryByKey(side, key) {
  return S[side].items.find((e) => keyOf(side, e) === key);
}

function keyNav(side, e) {
  const st = S[side];
  const k = e.key;
  if ((e.ctrlKey || e.metaKey) && (k === 'a' || k === 'A')) {
    e.preventDefault();
    for (const x of visible(side)) st.sel.add(keyOf(side, x));
    paintSelection(side);
  } else if (k === 'Escape') {
    st.sel.clear();
    paintSelection(side);
  } else if (k === 'Enter') {
    const s = selectedItems(side);
    if (s.length === 1) openItem(side, s[0]);
  } else if (k === 'Backspace') {
    e.preventDefault();
    if (side === 'local') {
      if (S.local.parent) loadLocal(S.local.parent);
    } else if (S.drive.crumbs.length) {
      S.drive.crumbs.pop();
      loadDrive();
    }
  } else if (k === 'Delete') {
    if (side !== 'drive') return;
    const s = selectedItems('drive');
    if (s.length && window.deleteDrive) deleteDrive(s, e.shiftKey);
  } else if (k === 'ArrowDown' || k === 'ArrowUp') {
    e.preventDefault();
    const vis = visible(side);
    if (!vis.length) return;
    const keys = vis.map((x) => keyOf(side, x));
    const i = st.anchor == null ? -1 : keys.indexOf(st.anchor);
    const j = k === 'ArrowDown' ? Math.min(i + 1, keys.length - 1) : Math.max(i - 1, 0);
    if (!e.shiftKey) st.sel.clear();
    st.sel.add(keys[j]);
    st.anchor = keys[j];
    paintSelection(side);
    const row = byId(side + 'List').children[j];
    if (row) row.scrollIntoView({ block: 'nearest' });
  }
}

function bindPane(side) {
  const list = byId(side + 'List');
  list.addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (!row) {
      S[side].sel.clear();
      paintSelection(side);
      return;
    }
    const entry = entryByKey(side, row.dataset.key);
    if (!entry) return;
    if (e.target.closest('.open-btn')) {
      openItem(side, entry);
      return;
    }
    handleRowClick(side, row.dataset.key, e);
    list.focus({ preventScroll: true });
  });
  list.addEventListener('dblclick', (e) => {
    const row = e.target.closest('.row');
    if (!row || e.target.closest('.open-btn')) return;
    const entry = entryByKey(side, row.dataset.key);
    if (entry) openItem(side, entry);
  });
  list.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('.row');
    if (!row) return;
    e.preventDefault();
    const st = S[side];
    const key = row.dataset.key;
    if (!st.sel.has(key)) {
      st.sel.clear();
      st.sel.add(key);
      st.anchor = key;
      paintSelection(side);
    }
    if (window.showMenu) showMenu(side, e.clientX, e.clientY);
  });
  list.addEventListener('keydown', (e) => keyNav(side, e));

  const search = byId(side + 'Search');
  search.addEventListener('input', () => {
    S[side].search = search.value;
    renderList(side);
  });

  document.querySelectorAll('.cols[data-side="' + side + '"] [data-sort]').forEach((h) => {
    h.addEventListener('click', () => headClick(side, h.dataset.sort));
  });

  const sortBtn = byId(side === 'local' ? 'sortLocal' : 'sortDrive');
  sortBtn.addEventListener('click', () => {
    const r = sortBtn.getBoundingClientRect();
    sortMenu(side, r.left, r.bottom + 4);
  });

  byId(side + 'Empty').addEventListener('click', (e) => {
    const b = e.target.closest('[data-act]');
    if (!b) return;
    if (b.dataset.act === 'login') { if (window.login) login(); }
    else if (b.dataset.act === 'retry') loadDrive();
  });
}

bindPane('local');
bindPane('drive');

byId('localCrumbs').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || b.disabled) return;
  const p = b.dataset.path;
  if (p) loadLocal(p);
});

byId('driveCrumbs').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || b.disabled) return;
  if (b.classList.contains('crumb-back')) {
    S.drive.crumbs.pop();
  } else {
    S.drive.crumbs = S.drive.crumbs.slice(0, Number(b.dataset.i) + 1);
  }
  clearSearch('drive');
  loadDrive();
});

document.querySelectorAll('.side-btn[data-loc]').forEach((b) => {
  b.addEventListener('click', () => {
    if (!S.connected) {
      if (window.login) login();
      return;
    }
    S.location = b.dataset.loc;
    S.drive.crumbs = [];
    clearSearch('drive');
    loadDrive();
  });
});

byId('btnThisPC').addEventListener('click', () => loadLocal('::drives'));
byId('btnLocalRefresh').addEventListener('click', () => loadLocal());
byId('btnDriveRefresh').addEventListener('click', () => {
  loadDrive(true);
  if (window.loadAbout) loadAbout();
});

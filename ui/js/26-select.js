// Selection, opening entries, list keys, and the handlers of both panes.
const Select = (() => {
  'use strict';
  const { S, byId, fold } = Core;
  const { keyOf, visible, selectedItems, headClick, sortMenu } = Sort;
  const { loadLocal, loadDrive, renderList, updateFooter, updateToolbar } = Panes;

  // The anchor is the keyboard's current row: marked, and announced as the
  // list's active option.
  function paintSelection(side) {
    const st = S[side];
    const list = byId(side + 'List');
    let cur = null;
    for (const row of list.children) {
      const on = st.sel.has(row.dataset.key);
      row.classList.toggle('sel', on);
      row.setAttribute('aria-selected', String(on));
      const isCur = row.dataset.key === st.anchor;
      row.classList.toggle('cur', isCur);
      if (isCur) cur = row;
    }
    if (cur) list.setAttribute('aria-activedescendant', cur.id);
    else list.removeAttribute('aria-activedescendant');
    updateFooter(side);
    updateToolbar();
  }

  // Makes the entry with this key the only selection and the current row,
  // scrolled into view (after going up, the folder one came from).
  function selectKey(side, key) {
    const st = S[side];
    if (!visible(side).some((x) => keyOf(side, x) === key)) return;
    st.sel.clear();
    st.sel.add(key);
    st.anchor = key;
    paintSelection(side);
    const row = Array.from(byId(side + 'List').children).find((r) => r.dataset.key === key);
    if (row) row.scrollIntoView({ block: 'nearest' });
  }

  function goUp(side) {
    if (side === 'local') {
      const child = S.local.path;
      if (S.local.parent) loadLocal(S.local.parent).then((used) => { if (used) selectKey('local', child); });
    } else if (S.drive.found) {
      leaveFound();
    } else if (S.drive.crumbs.length) {
      const child = S.drive.crumbs.pop();
      loadDrive().then((used) => { if (used) selectKey('drive', child.id); });
    }
  }

  // Back from Drive-wide results to the folder shown before.
  function leaveFound() {
    clearSearch('drive');
    loadDrive();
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
      else Actions.openLocalFile(e.path);
      return;
    }
    if (S.drive.found) {
      openFound(e);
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

  // A Drive-wide hit opens its folder in "Drive của tôi" (a folder hit opens
  // itself), with the hit selected there.
  function openFound(e) {
    S.location = 'my';
    clearSearch('drive');
    if (e.is_dir) S.drive.crumbs = [{ id: e.shortcut_target_id || e.id, name: e.name }];
    else if (e.parent_id && e.parent_name) S.drive.crumbs = [{ id: e.parent_id, name: e.parent_name }];
    else S.drive.crumbs = [];
    byId('driveList').scrollTop = 0;
    loadDrive().then((used) => { if (used && !e.is_dir) selectKey('drive', e.id); });
  }

  function clearSearch(side) {
    S[side].search = '';
    byId(side + 'Search').value = '';
  }

  // The row menu from the keyboard, beside the current row (or the list's
  // top when there is none).
  function menuAtCurrentRow(side) {
    const st = S[side];
    const list = byId(side + 'List');
    if (st.anchor != null && !st.sel.has(st.anchor)) selectKey(side, st.anchor);
    if (!selectedItems(side).length) return;
    const row = list.querySelector('.row.cur') || list.querySelector('.row.sel');
    const r = (row || list).getBoundingClientRect();
    Actions.showMenu(side, r.left + 24, r.bottom);
    const first = document.querySelector('.menu .menu-item:not(:disabled)');
    if (first) first.focus();
  }

  let keyMenuAt = 0;  // when a key last opened a row menu

  function entryByKey(side, key) {
    return S[side].items.find((e) => keyOf(side, e) === key);
  }

  // Makes row j of the visible entries the current row. Alone it becomes the
  // selection; with Shift it is added (a run from the current row when run is
  // set); with Ctrl the selection stays as it is, for Space to change.
  function moveTo(side, j, e, run) {
    const st = S[side];
    const keys = visible(side).map((x) => keyOf(side, x));
    if (j < 0 || j >= keys.length) return;
    const from = st.anchor == null ? -1 : keys.indexOf(st.anchor);
    if (e.ctrlKey || e.metaKey) {
      // only the current row moves
    } else if (e.shiftKey) {
      if (run && from >= 0) for (let i = Math.min(from, j); i <= Math.max(from, j); i++) st.sel.add(keys[i]);
      else st.sel.add(keys[j]);
    } else {
      st.sel.clear();
      st.sel.add(keys[j]);
    }
    st.anchor = keys[j];
    paintSelection(side);
    const row = byId(side + 'List').children[j];
    if (row) row.scrollIntoView({ block: 'nearest' });
  }

  // Rows that fit in the list's height, less one so a page keeps some context.
  function pageRows(side) {
    const list = byId(side + 'List');
    const row = list.querySelector('.row');
    return row && row.offsetHeight ? Math.max(1, Math.floor(list.clientHeight / row.offsetHeight) - 1) : 1;
  }

  // Type-to-find: keys typed less than a second apart make one prefix.
  const FIND_PAUSE_MS = 1000;
  const find = { side: '', text: '', at: 0 };

  function forgetFind() {
    find.text = '';
  }

  // The first entry from the current row on whose name starts with the typed
  // prefix, tone marks and letter case aside, becomes the current row. A
  // first key, or the same letter again, looks past the current row, so
  // repeating a letter steps through the names that start with it.
  function typeToFind(side, ch) {
    const now = Date.now();
    if (find.side !== side || now - find.at > FIND_PAUSE_MS) find.text = '';
    find.side = side;
    find.at = now;
    find.text += ch;
    const vis = visible(side);
    if (!vis.length) return;
    const st = S[side];
    const from = st.anchor == null ? -1 : vis.findIndex((x) => keyOf(side, x) === st.anchor);
    const repeated = Array.from(find.text).every((c) => c === find.text[0]);
    const prefix = fold(repeated ? find.text[0] : find.text);
    const start = find.text.length === 1 || repeated ? from + 1 : Math.max(from, 0);
    for (let n = 0; n < vis.length; n++) {
      const i = (start + n) % vis.length;
      if (fold(vis[i].name).startsWith(prefix)) {
        moveTo(side, i, {});
        return;
      }
    }
  }

  function findGoingOn(side) {
    return find.side === side && find.text !== '' && Date.now() - find.at <= FIND_PAUSE_MS;
  }

  function keyNav(side, e) {
    const st = S[side];
    const k = e.key;
    if (e.isComposing) return;
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    // A space inside a prefix being typed is part of the name sought.
    if (plain && k.length === 1 && (k !== ' ' || findGoingOn(side))) {
      e.preventDefault();
      typeToFind(side, k);
      return;
    }
    forgetFind();
    if ((e.ctrlKey || e.metaKey) && (k === 'a' || k === 'A')) {
      e.preventDefault();
      for (const x of visible(side)) st.sel.add(keyOf(side, x));
      paintSelection(side);
    } else if (k === 'Escape') {
      // Drive-wide results are left for the folder they replaced.
      if (side === 'drive' && st.found) {
        leaveFound();
        return;
      }
      st.sel.clear();
      paintSelection(side);
    } else if (k === 'Enter') {
      const s = selectedItems(side);
      if (s.length === 1) openItem(side, s[0]);
    } else if (k === 'Backspace') {
      e.preventDefault();
      goUp(side);
    } else if (k === 'F2') {
      e.preventDefault();
      const s = selectedItems(side);
      if (side === 'drive' && s.length === 1) Actions.renameSelected(s[0]);
    } else if (k === 'ContextMenu' || (k === 'F10' && e.shiftKey)) {
      e.preventDefault();
      keyMenuAt = Date.now();
      menuAtCurrentRow(side);
    } else if (k === 'Delete') {
      if (side !== 'drive') return;
      const s = selectedItems('drive');
      if (s.length) Actions.deleteDrive(s, e.shiftKey);
    } else if (k === ' ') {
      // Space toggles the current row (the first one when there is none).
      e.preventDefault();
      const keys = visible(side).map((x) => keyOf(side, x));
      if (!keys.length) return;
      const key = keys.includes(st.anchor) ? st.anchor : keys[0];
      if (st.sel.has(key)) st.sel.delete(key);
      else st.sel.add(key);
      st.anchor = key;
      paintSelection(side);
    } else if (['ArrowDown', 'ArrowUp', 'Home', 'End', 'PageDown', 'PageUp'].includes(k)) {
      // No current row counts as before the first one.
      e.preventDefault();
      const keys = visible(side).map((x) => keyOf(side, x));
      const n = keys.length;
      if (!n) return;
      const i = st.anchor == null ? -1 : keys.indexOf(st.anchor);
      const page = pageRows(side);
      const j = {
        ArrowDown: Math.min(i + 1, n - 1),
        ArrowUp: Math.max(i - 1, 0),
        Home: 0,
        End: n - 1,
        PageDown: i < 0 ? 0 : Math.min(i + page, n - 1),
        PageUp: Math.max(i - page, 0),
      }[k];
      moveTo(side, j, e, k !== 'ArrowDown' && k !== 'ArrowUp');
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
      if (!row) {
        // The browser's own menu event that follows the menu key must not
        // close the menu the key just opened.
        if (Date.now() - keyMenuAt < 1000) {
          e.preventDefault();
          e.stopPropagation();
        }
        return;
      }
      e.preventDefault();
      const st = S[side];
      const key = row.dataset.key;
      if (!st.sel.has(key)) {
        st.sel.clear();
        st.sel.add(key);
        st.anchor = key;
        paintSelection(side);
      }
      Actions.showMenu(side, e.clientX, e.clientY);
    });
    list.addEventListener('keydown', (e) => keyNav(side, e));

    const search = byId(side + 'Search');
    search.addEventListener('input', () => {
      S[side].search = search.value;
      if (side === 'drive') paintSearchAll();
      renderList(side);
    });
    search.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (side === 'drive' && e.key === 'Enter' && search.value.trim()) {
        e.preventDefault();
        Panes.searchAllDrive(search.value);
      } else if (e.key === 'Escape') {
        // Back to the whole folder: the filter goes, or the Drive-wide results.
        e.preventDefault();
        if (side === 'drive' && S.drive.found) {
          leaveFound();
        } else {
          clearSearch(side);
          renderList(side);
        }
        if (side === 'drive') paintSearchAll();
      }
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
      if (b.dataset.act === 'login') Account.login();
      else if (b.dataset.act === 'retry') S.drive.found ? Panes.searchAllDrive(S.drive.found.query) : loadDrive();
      else if (b.dataset.act === 'copy-signin') {
        Core.writeClipboard(S.signInURL);
        Overlays.toast('Đã sao chép địa chỉ đăng nhập');
      }
    });
  }

  // The offer of a Drive-wide search follows the search text.
  function paintSearchAll() {
    const b = byId('driveSearchAll');
    const text = byId('driveSearch').value.trim();
    b.classList.toggle('hidden', !text || !S.connected);
    b.textContent = 'Tìm trong toàn bộ Drive';
    b.title = text ? 'Tìm "' + text + '" trong toàn bộ Drive (Enter)' : '';
  }

  bindPane('local');
  bindPane('drive');
  byId('driveSearchAll').addEventListener('click', () => Panes.searchAllDrive(byId('driveSearch').value));

  byId('localCrumbs').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b.disabled) return;
    if (b.classList.contains('crumb-back')) {
      goUp('local');
      return;
    }
    const p = b.dataset.path;
    if (p) loadLocal(p);
  });

  byId('driveCrumbs').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b.disabled) return;
    if (b.dataset.found) return;
    let child = null;
    if (b.classList.contains('crumb-back')) {
      if (!S.drive.found) child = S.drive.crumbs.pop();
    } else {
      S.drive.crumbs = S.drive.crumbs.slice(0, Number(b.dataset.i) + 1);
    }
    clearSearch('drive');
    loadDrive().then((used) => { if (used && child) selectKey('drive', child.id); });
  });

  document.querySelectorAll('.side-btn[data-loc]').forEach((b) => {
    b.addEventListener('click', () => {
      if (!S.connected) {
        Account.login();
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
    Account.loadAbout();
  });

  return {
    paintSelection, openItem, clearSearch, paintSearchAll,
  };
})();

// Pane actions: context menus, queuing downloads and uploads, the Drive
// operations, dragging rows between the panes and drops on a pane.
const Actions = (() => {
  'use strict';
  const { S, byId, api, writeClipboard, words } = Core;
  const { toast, dialog, alertBox, openMenu } = Overlays;
  const { selectedItems } = Sort;
  const { localFolderOpen, driveFolderID, loadDrive } = Panes;
  const { paintSelection } = Select;

  const DRAG_TYPE = 'application/x-marovane';
  // A Drive or Docs address with something after the host, or a bare Drive id.
  const DRIVE_LINK = /(?:drive\.google\.com|docs\.google\.com)\/\S|^[A-Za-z0-9_-]{25,60}$/;

  // The shared-with-me list and the shared-drive list are not folders one can
  // write into; everything below them is.
  function driveTopOfSharedPlace() {
    return (S.location === 'shared' || S.location === 'team') && S.drive.crumbs.length === 0;
  }

  function driveTrashable() {
    return !(S.location === 'team' && S.drive.crumbs.length === 0);
  }

  async function downloadSelected(entries) {
    const list = (entries || selectedItems('drive')).filter(Panes.isDownloadable);
    if (!list.length) return;
    if (!localFolderOpen()) {
      alertBox('Chưa chọn nơi lưu', 'Hãy mở một thư mục bên khung "Máy của anh" (' + words().saveExample + ') rồi tải về lại.');
      return;
    }
    try {
      await api('/api/transfer/download', {
        json: {
          dest_dir: S.local.path,
          items: list.map(e => ({
            id: e.shortcut_target_id || e.id, name: e.name, size: Number(e.size) || 0, is_dir: !!e.is_dir, mime_type: e.mime_type || '',
          })),
        },
      });
      toast('Đã thêm ' + list.length + ' mục vào hàng đợi tải xuống');
      Transfers.showQueue(true);
    } catch (err) {
      toast(err.message, true);
    }
  }

  async function uploadSelected(entries) {
    const list = (entries || selectedItems('local')).filter(e => !e.kind);
    if (!list.length) return;
    if (driveTopOfSharedPlace()) {
      alertBox('Chưa chọn thư mục Drive', 'Hãy mở một thư mục trên Google Drive làm nơi tải lên.');
      return;
    }
    try {
      await api('/api/transfer/upload', { json: { folder_id: driveFolderID(), paths: list.map(e => e.path) } });
      toast('Đã thêm ' + list.length + ' mục vào hàng đợi tải lên');
      Transfers.showQueue(true);
    } catch (err) {
      toast(err.message, true);
    }
  }

  function showMenu(side, x, y) {
    if (side === 'local') openMenu(x, y, localMenuEntries());
    else openMenu(x, y, driveMenuEntries());
  }

  function localMenuEntries() {
    const sel = selectedItems('local');
    const one = sel.length === 1 ? sel[0] : null;
    const uploadable = sel.filter(e => !e.kind);
    const entries = [];
    if (one && (one.is_dir || one.kind)) {
      entries.push({ label: 'Mở thư mục', icon: 'folder', run: () => Select.openItem('local', one) });
    }
    entries.push({
      label: uploadable.length > 1 ? 'Tải ' + uploadable.length + ' mục lên Google Drive' : 'Tải lên Google Drive',
      icon: 'up',
      disabled: !uploadable.length || !S.connected,
      run: () => uploadSelected(uploadable),
    });
    entries.push({
      label: 'Hiện trong ' + words().fileManager,
      icon: 'eye',
      disabled: !(one && !one.kind),
      run: () => revealLocal(one.path),
    });
    return entries;
  }

  function driveMenuEntries() {
    const sel = selectedItems('drive');
    const one = sel.length === 1 ? sel[0] : null;
    const trashable = driveTrashable();
    const entries = [];
    if (one) {
      entries.push(one.is_dir
        ? { label: 'Mở thư mục', icon: 'folder', run: () => Select.openItem('drive', one) }
        : { label: 'Mở trên Google Drive', icon: 'eye', run: () => Select.openItem('drive', one) });
      entries.push({ label: 'Sao chép link chia sẻ', icon: 'link', run: () => copyShareLink(one) });
    }
    let downloadLabel = 'Tải xuống';
    if (sel.length > 1) downloadLabel = 'Tải ' + sel.length + ' mục về máy';
    else if (one && one.is_dir) downloadLabel = 'Tải thư mục về máy';
    const downloadable = sel.some(Panes.isDownloadable);
    entries.push({
      label: downloadLabel,
      icon: 'down',
      disabled: !downloadable,
      title: downloadable ? '' : sel.map(Panes.downloadRefusal).find(Boolean) || '',
      run: () => downloadSelected(sel),
    });
    if (one) entries.push({ label: 'Đổi tên…', icon: 'edit', disabled: !trashable, run: () => renameDrive(one) });
    entries.push('-');
    entries.push({ label: 'Chuyển vào thùng rác', icon: 'trash', danger: true, disabled: !trashable, run: () => deleteDrive(sel, false) });
    entries.push({ label: 'Xoá vĩnh viễn…', icon: 'x', danger: true, disabled: !trashable, run: () => deleteDrive(sel, true) });
    return entries;
  }

  async function copyShareLink(entry) {
    const ok = await dialog({
      title: 'Tạo link chia sẻ?',
      message: 'Bất kỳ ai có link đều xem được "' + entry.name + '".',
      ok: 'Tạo & sao chép link',
      cancel: 'Huỷ',
    });
    if (!ok) return;
    try {
      const r = await api('/api/drive/share?file_id=' + encodeURIComponent(entry.shortcut_target_id || entry.id), { method: 'POST' });
      writeClipboard(r && r.share_link);
      toast('Đã sao chép link chia sẻ: ' + entry.name);
    } catch (err) {
      toast(err.message, true);
    }
  }

  // F2: the rename of the menu, where the menu allows it.
  function renameSelected(entry) {
    if (driveTrashable()) renameDrive(entry);
  }

  // The file's own program; the reply only matters when it failed.
  function openLocalFile(path) {
    return api('/api/local/open?path=' + encodeURIComponent(path), { method: 'POST' }).catch((err) => toast(err.message, true));
  }

  function revealLocal(path) {
    return api('/api/local/reveal?path=' + encodeURIComponent(path)).catch(() => {});
  }

  async function renameDrive(entry) {
    const name = await dialog({ title: 'Đổi tên', input: entry.name, ok: 'Lưu' });
    if (!name || name === true || name === entry.name) return;
    try {
      await api('/api/drive/rename', { json: { file_id: entry.id, name } });
      loadDrive(true);
    } catch (err) {
      toast(err.message, true);
    }
  }

  const NAMED_MAX = 3;

  // "a", "b" và "c"; past three names, the rest as a count.
  function namesText(list) {
    const q = list.slice(0, NAMED_MAX).map(e => '"' + e.name + '"');
    const rest = list.length - q.length;
    if (rest > 0) return q.join(', ') + ' và ' + rest + ' mục khác';
    return q.length > 1 ? q.slice(0, -1).join(', ') + ' và ' + q[q.length - 1] : q[0];
  }

  async function deleteDrive(entries, permanent) {
    const list = entries || selectedItems('drive');
    if (!list.length) return;
    const n = list.length;
    // The confirmation names what goes: one entry in the title, several
    // counted there and named above the warning.
    const what = n === 1 ? namesText(list) : n + ' mục';
    const named = n === 1 ? '' : namesText(list) + '.\n\n';
    // The focus starts on "Huỷ": a stray Enter must not delete.
    const ok = await dialog(permanent
      ? {
        title: 'Xoá vĩnh viễn ' + what + '?',
        message: named + 'Hành động này không thể hoàn tác. Các mục này sẽ bị xoá vĩnh viễn khỏi Google Drive để giải phóng dung lượng.',
        ok: 'Xoá vĩnh viễn',
        danger: true,
        focusCancel: true,
      }
      : {
        title: 'Chuyển ' + what + ' vào thùng rác?',
        message: named + 'Anh có thể khôi phục các mục này trong thùng rác Google Drive.',
        ok: 'Chuyển vào thùng rác',
        danger: true,
        focusCancel: true,
      });
    if (!ok) return;
    try {
      await api('/api/drive/delete', { json: { file_ids: list.map(e => e.id), permanent: !!permanent } });
      toast(permanent ? 'Đã xoá vĩnh viễn ' + n + ' mục' : 'Đã chuyển ' + n + ' mục vào thùng rác');
    } catch (err) {
      // One line per failed entry; the toast shows them as one run of text.
      toast(err.message.split(/\s*\n\s*/).join(' '), true);
    }
    loadDrive();
    Account.loadAbout();
  }

  async function mkdirDrive() {
    const name = await dialog({ title: 'Tạo thư mục trên Drive', input: '', ok: 'Tạo' });
    if (!name || name === true) return;
    try {
      await api('/api/drive/mkdir', { json: { name, parent_id: driveFolderID() } });
      toast('Đã tạo thư mục ' + name);
      loadDrive(true);
    } catch (err) {
      toast(err.message, true);
    }
  }

  function onRowDragStart(side, e) {
    const row = e.target.closest && e.target.closest('[data-key]');
    if (!row || !e.dataTransfer) return;
    const key = row.dataset.key;
    const st = S[side];
    if (!st.sel.has(key)) {
      st.sel.clear();
      st.sel.add(key);
      st.anchor = key;
      paintSelection(side);
    }
    e.dataTransfer.setData(DRAG_TYPE, side);
    e.dataTransfer.effectAllowed = 'copy';
  }

  function setupDrop(pane, acceptedSide, action) {
    const isLocal = pane.id === 'localPane';
    let depth = 0;
    // The Drive pane takes files from the computer too; the local pane takes links.
    const fits = dt => {
      const types = Array.from((dt && dt.types) || []);
      if (types.includes(DRAG_TYPE)) return true;
      return isLocal ? types.includes('text/uri-list') || types.includes('text/plain') : types.includes('Files');
    };
    const unmark = () => {
      depth = 0;
      pane.classList.remove('drop');
    };
    pane.addEventListener('dragenter', e => {
      if (!fits(e.dataTransfer)) return;
      depth++;
      pane.classList.add('drop');
    });
    pane.addEventListener('dragleave', e => {
      if (!fits(e.dataTransfer)) return;
      if (--depth <= 0) unmark();
    });
    pane.addEventListener('dragover', e => {
      if (!fits(e.dataTransfer)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    });
    pane.addEventListener('drop', e => {
      e.preventDefault();
      unmark();
      const dt = e.dataTransfer;
      if (!dt) return;
      const types = Array.from(dt.types || []);
      const firstLine = t => (t || '').split(/\r?\n/)[0].trim();
      const link = firstLine(dt.getData('text/uri-list')) || firstLine(dt.getData('text/plain'));
      if (types.includes(DRAG_TYPE) && dt.getData(DRAG_TYPE) === acceptedSide) {
        action();
      } else if (isLocal && link && DRIVE_LINK.test(link)) {
        Extras.linkDialog(link);
      } else if ((dt.files && dt.files.length) || types.includes('Files')) {
        if (isLocal) {
          alertBox('Thả vào khung Google Drive để tải lên',
            'Kéo file hoặc thư mục từ ' + words().fileManager + ' vào khung "Google Drive": chúng được tải lên thư mục đang mở ở đó.');
        } else if (driveTopOfSharedPlace()) {
          alertBox('Chưa chọn thư mục Drive', 'Hãy mở một thư mục trên Google Drive làm nơi tải lên.');
        } else {
          Drop.fromComputer(dt, driveFolderID());
        }
      }
    });
  }

  function setupPaneActions() {
    byId('localList').addEventListener('dragstart', e => onRowDragStart('local', e));
    byId('driveList').addEventListener('dragstart', e => onRowDragStart('drive', e));
    setupDrop(byId('drivePane'), 'local', () => uploadSelected());
    setupDrop(byId('localPane'), 'drive', () => downloadSelected());
    // A file dropped anywhere must never make the window navigate to it.
    window.addEventListener('dragover', e => e.preventDefault());
    window.addEventListener('drop', e => e.preventDefault());
  }

  setupPaneActions();

  return {
    DRIVE_LINK, downloadSelected, uploadSelected, showMenu, mkdirDrive, renameDrive, renameSelected, copyShareLink,
    deleteDrive, openLocalFile, revealLocal,
  };
})();

// Connection status, sign-in, the account button and its menu.
const Account = (() => {
  'use strict';
  const { S, byId, api, formatBytes } = Core;
  const { toast, dialog, openMenu } = Overlays;
  const { loadDrive, dropDriveReplies, renderDriveCrumbs, renderList } = Panes;

  const DRIVE_WEB_HOME = 'https://drive.google.com/';
  let loginWait = null;  // { timer, polls, done } of the running sign-in wait

  function refreshStatus() {
    // While the program does not answer, the heartbeat alone asks after it.
    if (Heartbeat.offline()) return Promise.resolve();
    return api('/api/status').then((r) => {
      byId('sideVersion').textContent = 'v' + r.version;
      S.os = String(r.os || '');
      const was = S.connected;
      S.connected = !!r.connected;
      byId('accountBtn').classList.toggle('on', S.connected);
      for (const id of ['btnDriveRefresh', 'sortDrive', 'driveSearch']) byId(id).disabled = !S.connected;
      if (S.connected) S.signInURL = '';
      Select.paintSearchAll();
      if (S.connected && !was) {
        loadDrive();
        loadAbout();
      } else if (!S.connected) {
        const btn = byId('accountBtn');
        byId('accEmail').textContent = 'Kết nối Google Drive';
        btn.title = 'Đăng nhập Google Drive';
        byId('sbQuota').textContent = '';
        dropDriveReplies();
        S.drive.items = [];
        S.drive.crumbs = [];
        S.drive.sel.clear();
        S.drive.anchor = null;
        S.drive.error = '';
        renderDriveCrumbs();
        renderList('drive');
      }
    }, () => {});
  }

  function loadAbout() {
    return api('/api/drive/about').then((r) => {
      if (!S.connected) return;  // a reply that outlived the connection
      byId('accEmail').textContent = r.email || r.name || 'Google Drive';
      byId('accountBtn').title = (r.name ? r.name + ' · ' : '') + 'Quản lý kết nối';
      const usage = Number(r.usage) || 0;
      const limit = Number(r.limit) || 0;
      byId('sbQuota').textContent = usage > 0
        ? 'Drive: ' + formatBytes(usage) + (limit > 0 ? ' / ' + formatBytes(limit) : ' đã dùng') : '';
    }, () => {});
  }

  function stopLoginWait() {
    if (loginWait) {
      clearInterval(loginWait.timer);
      loginWait.done = true;
      loginWait = null;
    }
    if (S.signInURL) {
      S.signInURL = '';
      if (!S.connected) renderList('drive');
    }
  }

  // True while a sign-in is awaited.
  function waiting() {
    return loginWait !== null;
  }

  function login() {
    return api('/api/login', { method: 'POST' }).then((r) => {
      toast('Đã mở trang đăng nhập Google trong trình duyệt');
      stopLoginWait();
      const wait = { timer: 0, polls: 0, done: false };
      loginWait = wait;
      // Shown while waiting, in case no browser window opened.
      const url = String((r && r.auth_url) || '');
      if (/^https?:\/\//i.test(url)) {
        S.signInURL = url;
        if (!S.connected) renderList('drive');
      }
      wait.timer = setInterval(() => {
        const n = ++wait.polls;
        if (n >= 301) clearInterval(wait.timer);  // the last poll
        refreshStatus().then(() => {
          if (wait.done) return;
          if (S.connected) {
            stopLoginWait();
            toast('Đã kết nối Google Drive');
          } else if (n >= 301) {
            stopLoginWait();
          }
        });
      }, 1000);
    }, (err) => toast(err.message, true));
  }

  function disconnectDrive() {
    const active = Transfers.activeCount();
    let message = 'Marovane sẽ xoá phiên đăng nhập trên máy này. Anh có thể kết nối lại bất cứ lúc nào.';
    if (active > 0) message += '\n\nĐang có ' + active + ' tác vụ truyền chưa xong; chúng sẽ dừng lại khi ngắt kết nối.';
    dialog({
      title: 'Ngắt kết nối Google Drive?',
      message,
      ok: 'Ngắt kết nối',
      danger: true,
      cancel: 'Huỷ',
    }).then((ok) => {
      if (!ok) return;
      api('/api/disconnect', { method: 'POST' }).then(() => refreshStatus(), () => {});
    });
  }

  function accountMenu(x, y) {
    if (!S.connected) {
      login();
      return;
    }
    openMenu(x, y, [
      { label: 'Làm mới Google Drive', icon: 'refresh', run: () => { loadDrive(true); loadAbout(); } },
      { label: 'Mở Google Drive trên web', icon: 'link', run: () => window.open(DRIVE_WEB_HOME, '_blank', 'noopener') },
      '-',
      { label: 'Ngắt kết nối', icon: 'logout', danger: true, run: disconnectDrive },
    ]);
  }

  byId('accountBtn').addEventListener('click', () => {
    const r = byId('accountBtn').getBoundingClientRect();
    accountMenu(r.left, r.bottom + 6);
  });

  return {
    refreshStatus, loadAbout, login, waiting, accountMenu,
  };
})();

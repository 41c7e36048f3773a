// Global keys and the triggers of the frame's buttons.
const Keys = (() => {
  'use strict';
  const { S, byId, isTyping } = Core;

  function reloadAll() {
    Panes.loadLocal();
    if (S.connected) {
      Panes.loadDrive(true);
      Account.loadAbout();
    }
  }

  document.addEventListener('keydown', (e) => {
    if (Overlays.shown() || e.isComposing) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const k = (e.key || '').toLowerCase();
    if (e.key === 'F5' || (ctrl && k === 'r')) {
      e.preventDefault();
      reloadAll();
      return;
    }
    if (!ctrl || e.altKey || isTyping(e.target)) return;
    if (k === 'u') {
      e.preventDefault();
      Actions.uploadSelected();
    } else if (k === 'd' && e.shiftKey) {
      e.preventDefault();
      Actions.downloadSelected();
    } else if (k === 'o') {
      e.preventDefault();
      Panes.loadLocal('::drives');
    } else if (k === 'l') {
      e.preventDefault();
      Extras.linkDialog();
    } else if (k === 'n') {
      e.preventDefault();
      if (!S.connected) Account.login();
    } else if (k === 'f') {
      e.preventDefault();
      const drive = byId('driveSearch');
      (document.activeElement === byId('driveList') && !drive.disabled ? drive : byId('localSearch')).focus();
    }
  });

  // Changes made outside the page show up when the window comes back.
  window.addEventListener('focus', () => {
    if (S.local.path && !Heartbeat.offline()) Panes.loadLocal();
  });

  byId('btnDownload').addEventListener('click', () => Actions.downloadSelected());
  byId('btnUpload').addEventListener('click', () => Actions.uploadSelected());
  byId('btnMkdir').addEventListener('click', () => Actions.mkdirDrive());
  byId('btnLink').addEventListener('click', () => Extras.linkDialog());
  // A build without bank values has no support button.
  byId('btnCoffee')?.addEventListener('click', () => Extras.coffeeDialog());
  byId('sideTransfers').addEventListener('click', () => Transfers.showQueue(!S.queueVisible));
  byId('sbShowQueue').addEventListener('click', () => Transfers.showQueue(true));

  return { reloadAll };
})();

'use strict';
// Global keys and the triggers of the frame's buttons. Actions that belong to
// later features are called by name only when their script defines them, so
// the page works without them; their scripts define the functions and need
// not bind these buttons again.

function isTyping(e) {
  const t = e.target;
  return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
}

function callIf(name, ...args) {
  const f = window[name];
  return typeof f === 'function' ? f(...args) : undefined;
}

function reloadAll() {
  loadLocal();
  if (S.connected) {
    loadDrive(true);
    callIf('loadAbout');
  }
}

document.addEventListener('keydown', (e) => {
  if (overlayShown() || e.isComposing) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = (e.key || '').toLowerCase();
  if (e.key === 'F5' || (ctrl && k === 'r')) {
    e.preventDefault();
    reloadAll();
    return;
  }
  if (!ctrl || e.altKey || isTyping(e)) return;
  if (k === 'u') {
    e.preventDefault();
    callIf('uploadSelected');
  } else if (k === 'd' && e.shiftKey) {
    e.preventDefault();
    callIf('downloadSelected');
  } else if (k === 'o') {
    e.preventDefault();
    loadLocal('::drives');
  } else if (k === 'l') {
    e.preventDefault();
    callIf('linkDialog');
  } else if (k === 'n') {
    e.preventDefault();
    if (!S.connected) callIf('login');
  } else if (k === 'f') {
    e.preventDefault();
    const drive = byId('driveSearch');
    (document.activeElement === byId('driveList') && !drive.disabled ? drive : byId('localSearch')).focus();
  }
});

// Changes made outside the page show up when the window comes back.
window.addEventListener('focus', () => {
  if (S.local.path) loadLocal();
});

byId('btnDownload').addEventListener('click', () => callIf('downloadSelected'));
byId('btnUpload').addEventListener('click', () => callIf('uploadSelected'));
byId('btnMkdir').addEventListener('click', () => callIf('mkdirDrive'));
byId('btnLink').addEventListener('click', () => callIf('linkDialog'));
byId('btnCoffee')?.addEventListener('click', () => callIf('coffeeDialog'));
byId('sideTransfers').addEventListener('click', () => callIf('showQueue', !S.queueVisible));
byId('sbShowQueue').addEventListener('click', () => callIf('showQueue', true));

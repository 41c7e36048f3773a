'use strict';
// Start-up. Runs once every script of the page has loaded, so the features
// defined in later files take part when they exist.

function startPage() {
  if (window.showQueue) showQueue(false);
  else byId('queue').classList.add('hidden');
  refreshStatus().then(() => {
    renderDriveCrumbs();
    if (!S.connected) renderList('drive');
  });
  loadLocal('');
  setInterval(() => callIf('pollQueue'), 500);
  setInterval(refreshStatus, 15000);
  callIf('checkUpdate');
  setInterval(() => callIf('checkUpdate'), 86400000);
  callIf('pollQueue');
  callIf('checkSession');
}

renderDriveCrumbs();
renderList('local');
renderList('drive');
document.addEventListener('DOMContentLoaded', startPage);

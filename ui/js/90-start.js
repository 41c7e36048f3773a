// Start-up, once every script of the page has loaded.
const Start = (() => {
  'use strict';
  const { S } = Core;

  function startPage() {
    Transfers.showQueue(false);
    Account.refreshStatus().then(() => {
      Panes.renderDriveCrumbs();
      if (!S.connected) Panes.renderList('drive');
    });
    Panes.loadLocal('');
    setInterval(Transfers.pollQueue, 500);
    Heartbeat.start();
    setInterval(Account.refreshStatus, 15000);
    Extras.checkUpdate();
    setInterval(Extras.checkUpdate, 86400000);
    Transfers.pollQueue();
    Extras.checkSession();
  }

  Panes.renderDriveCrumbs();
  Panes.renderList('local');
  Panes.renderList('drive');
  document.addEventListener('DOMContentLoaded', startPage);

  return { startPage };
})();

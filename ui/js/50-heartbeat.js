// Whether the program still answers. The queue poll is the heartbeat: two
// failed polls in a row show the banner and quiet the other timers; the
// first poll answered again brings the page back.
const Heartbeat = (() => {
  'use strict';
  const { byId } = Core;

  const FAILS_BEFORE_BANNER = 2;
  let fails = 0;
  let lost = false;

  function offline() {
    return lost;
  }

  function pollFailed() {
    fails++;
    if (lost || fails < FAILS_BEFORE_BANNER) return;
    lost = true;
    byId('offlineBar').classList.remove('hidden');
    document.body.classList.add('offline');
    Transfers.showLost();
  }

  function pollAnswered() {
    fails = 0;
    if (!lost) return;
    lost = false;
    byId('offlineBar').classList.add('hidden');
    document.body.classList.remove('offline');
    // What changed while the program was away: the sign-in, the folders.
    Account.refreshStatus();
    Panes.loadLocal();
  }

  return { offline, pollFailed, pollAnswered };
})();

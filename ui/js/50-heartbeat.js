// Whether the program is still there. A light ping of its own, apart from the
// queue poll, decides it: a slow queue reply says the program is busy, not
// gone. Two pings unanswered in a row show the banner and quiet the other
// timers; the first ping answered again brings the page back.
const Heartbeat = (() => {
  'use strict';
  const { byId, api } = Core;

  const EVERY_MS = 1000;
  const CONFIRM_MS = 300;    // a failed ping is asked again this soon
  const TIMEOUT_MS = 4000;
  const FAILS_BEFORE_BANNER = 2;
  let fails = 0;
  let lost = false;
  let timer = 0;
  let started = false;

  function offline() {
    return lost;
  }

  function schedule(ms) {
    clearTimeout(timer);
    timer = setTimeout(ping, ms);
  }

  async function ping() {
    let answered = true;
    try {
      await api('/api/ping', { timeout: TIMEOUT_MS });
    } catch (e) {
      // Any HTTP reply, even a refusal, comes from a running program.
      answered = e.status > 0;
    }
    if (answered) {
      fails = 0;
      if (lost) back();
      schedule(EVERY_MS);
      return;
    }
    fails++;
    if (!lost && fails >= FAILS_BEFORE_BANNER) gone();
    schedule(lost || fails >= FAILS_BEFORE_BANNER ? EVERY_MS : CONFIRM_MS);
  }

  function gone() {
    lost = true;
    byId('offlineBar').classList.remove('hidden');
    document.body.classList.add('offline');
    Transfers.showLost();
  }

  function back() {
    lost = false;
    byId('offlineBar').classList.add('hidden');
    document.body.classList.remove('offline');
    // What changed while the program was away (it may be another run of it):
    // the queue from the start, the sign-in, the folders.
    Transfers.reconnected();
    Account.refreshStatus();
    Panes.loadLocal();
  }

  function start() {
    if (started) return;
    started = true;
    schedule(EVERY_MS);
  }

  return { offline, start };
})();

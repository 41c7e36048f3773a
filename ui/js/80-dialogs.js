// Restore prompt, update notice, link dialog, paste of Drive links and the
// support dialog.
const Extras = (() => {
  'use strict';
  const { S, byId, esc, icon, api, storeGet, storeSet, formatBytes, isTyping, writeClipboard, words } = Core;
  const { toast, dialog, alertBox } = Overlays;
  const { localFolderOpen } = Panes;

  // Filled in by the build from its configuration.
  const BANK = {
    name: '@MAROVANE_BANK_NAME@',
    account: '@MAROVANE_BANK_ACCOUNT@',
    holder: '@MAROVANE_BANK_HOLDER@',
  };

  const UPD = { info: null, later: false, busy: false };

  // --- restore prompt --------------------------------------------------------

  async function checkSession() {
    let r;
    try {
      r = await api('/api/session');
    } catch (e) {
      return;
    }
    byId('qAuto').checked = !!r.auto_resume;
    if (!(r.restored > 0 || r.failed > 0) || Overlays.shown()) return;
    Transfers.showQueue(true);
    restorePrompt(r);
  }

  // Unfinished entries of the last run wait for a choice; failed ones are
  // counted beside them, so a file that never arrived is not forgotten.
  function restorePrompt(r) {
    const restored = Number(r.restored) || 0;
    const failed = Number(r.failed) || 0;
    let msg;
    let buttons;
    if (restored > 0) {
      msg = 'Lần trước Marovane dừng khi còn ' + restored + ' tác vụ chưa xong';
      if (r.bytes_left > 0) msg += ' (còn khoảng ' + formatBytes(r.bytes_left) + ')';
      if (failed > 0) msg += ' và ' + failed + ' mục lỗi';
      msg += '. Phần đã truyền vẫn được giữ, tiếp tục sẽ chạy từ chỗ đã dừng.';
      if (failed > 0) msg += ' Tiếp tục cũng thử lại các mục lỗi.';
      buttons = '<button class="ghost rs-discard" data-act="discard">Bỏ các tác vụ này</button>' +
        '<button class="ghost" data-act="later">Để sau</button>' +
        '<button class="ghost" data-act="always">Luôn tự tiếp tục</button>' +
        '<button class="primary" data-act="resume">Tiếp tục</button>';
    } else {
      msg = 'Lần trước Marovane còn ' + failed + ' mục lỗi chưa truyền được. Thử lại sẽ chạy từ chỗ đã dừng.';
      buttons = '<button class="ghost" data-act="later">Để sau</button>' +
        '<button class="primary" data-act="resume">Thử lại tất cả lỗi</button>';
    }
    const dlg = Overlays.open({
      cls: 'restore-dlg',
      html: '<div class="dlg-title">Tiếp tục phiên làm việc trước?</div>' +
      '<div class="dlg-msg">' + esc(msg) + '</div>' +
      '<div class="dlg-btns wrap">' + buttons + '</div>',
      onKey: e => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          choose('later');
        }
      },
    });
    let chosen = false;
    async function choose(act) {
      if (chosen) return;
      chosen = true;
      dlg.close();
      const send = a => api('/api/session?action=' + a, { method: 'POST' }).catch(() => {});
      if (act === 'always') {
        await send('auto_on');
        byId('qAuto').checked = true;
        act = 'resume';
      }
      if (restored > 0) await send(act);
      if (act === 'resume' && failed > 0) {
        await Transfers.retryFailed();
      } else {
        Transfers.forgetDrawn();
        Transfers.pollQueue();
      }
    }
    dlg.box.addEventListener('click', e => {
      const b = e.target.closest('button[data-act]');
      if (b) choose(b.dataset.act);
    });
    dlg.box.querySelector('[data-act="resume"]').focus();
  }

  // --- update notice ---------------------------------------------------------

  function skippedVersion() {
    return storeGet('update-skipped-version') || '';
  }

  async function checkUpdate() {
    if (Heartbeat.offline()) return;
    try {
      const r = await api('/api/update/check');
      if (r && r.available === true && r.version !== skippedVersion()) UPD.info = r;
    } catch (e) { /* no update this turn */ }
    paintUpdate();
  }

  function paintUpdate() {
    const bar = byId('updateBar');
    const info = UPD.info;
    bar.classList.toggle('hidden', !(info && !UPD.later && !UPD.busy));
    if (!info) return;
    byId('updTitle').textContent = 'Đã có Marovane ' + info.version;
    byId('updCurrent').textContent = 'Anh đang dùng ' + info.current;
    byId('updNotes').classList.toggle('hidden', !info.notes);
  }

  // Called by the queue poll: the notice waits while transfers run.
  function setUpdateBusy(busy) {
    if (UPD.busy === busy) return;
    UPD.busy = busy;
    paintUpdate();
  }

  async function getUpdate() {
    if (!UPD.info) return;
    try {
      await api('/api/update/open?url=' + encodeURIComponent(UPD.info.url), { method: 'POST' });
      UPD.later = true;
      paintUpdate();
      toast('Đã mở trang tải bản mới trong trình duyệt');
    } catch (err) {
      toast(err.message, true);
    }
  }

  function setupUpdateNotice() {
    byId('updGet').addEventListener('click', () => getUpdate());
    byId('updLater').addEventListener('click', () => {
      UPD.later = true;
      paintUpdate();
    });
    byId('updSkip').addEventListener('click', () => {
      if (!UPD.info) return;
      storeSet('update-skipped-version', UPD.info.version);
      UPD.info = null;
      paintUpdate();
    });
    byId('updNotes').addEventListener('click', async () => {
      const info = UPD.info;
      if (!info) return;
      const ok = await dialog({ title: 'Marovane ' + info.version + ' có gì mới', message: info.notes, ok: 'Tải về', cancel: 'Để sau' });
      if (ok) getUpdate();
    });
  }

  // --- link dialog -----------------------------------------------------------

  function linkDialog(initial) {
    if (Overlays.shown()) return;
    if (!S.connected) {
      alertBox('Chưa kết nối Google Drive', 'Vui lòng kết nối tài khoản Google Drive trước khi tải file từ liên kết.');
      return;
    }
    const openFolder = localFolderOpen() ? S.local.path : null;
    let dest = openFolder || '';
    const choice = (dir, sym, title, line, on) =>
      '<button type="button" class="dest' + (on ? ' on' : '') + '" role="radio" aria-checked="' + on + '" tabindex="' + (on ? 0 : -1) +
      '" data-dir="' + esc(dir) + '">' + icon(sym) +
      '<span class="dest-text"><span class="dest-title">' + title + '</span><span class="dest-line" title="' + esc(line) + '">' + esc(line) + '</span></span></button>';
    const dlg = Overlays.open({
      cls: 'link-dlg',
      html: '<div class="lk-head"><div class="lk-badge">' + icon('link') + '</div><div>' +
      '<div class="lk-title">Tải từ liên kết Google Drive</div>' +
      '<div class="lk-sub">Dán link file hoặc thư mục Google Drive để tải thẳng về máy</div></div></div>' +
      '<div class="lk-label">LIÊN KẾT GOOGLE DRIVE</div>' +
      '<input id="lkInput" type="text" aria-label="Liên kết Google Drive" spellcheck="false" autocomplete="off" placeholder="https://drive.google.com/file/d/... hoặc /drive/folders/..." value="' + esc(initial || '') + '">' +
      '<div class="lk-label" id="lkDestLabel">THƯ MỤC LƯU TRÊN MÁY</div>' +
      '<div class="lk-dests" role="radiogroup" aria-labelledby="lkDestLabel">' +
      (openFolder ? choice(openFolder, 'folder', 'Thư mục đang mở', openFolder, true) : '') +
      choice('', 'down', 'Downloads', words().downloadsLine, !openFolder) +
      '</div>' +
      '<div class="lk-note">' + esc(words().otherPlaces) + '</div>' +
      '<div id="lkErr" class="lk-err hidden"></div>' +
      '<div id="lkBusy" class="busy-bar lk-busy" role="status"></div>' +
      '<div class="dlg-btns"><button type="button" class="ghost" data-act="cancel">Huỷ</button>' +
      '<button type="button" id="lkGo" class="primary">' + icon('down') + ' Tải về</button></div>',
      onBackdrop: () => leave(),
      onKey: e => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          leave();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          e.stopPropagation();
          submit();
        }
      },
    });
    const input = dlg.box.querySelector('#lkInput');
    const go = dlg.box.querySelector('#lkGo');
    const errLine = dlg.box.querySelector('#lkErr');
    let watch = null;  // the link request in flight

    // Closing gives up on a request still waiting for Google.
    function leave() {
      if (watch) watch.stop();
      dlg.close();
    }

    async function submit() {
      const link = input.value.trim();
      if (!link) {
        input.focus();
        return;
      }
      if (go.disabled) return;
      go.disabled = true;
      errLine.classList.add('hidden');
      // Giving up leaves the dialog as it was before "Tải về".
      const w = Overlays.busyWatch(dlg.box.querySelector('#lkBusy'), () => input.focus());
      watch = w;
      try {
        const r = await api('/api/transfer/link', { json: { link, dest_dir: dest }, signal: w.signal });
        dlg.close();
        toast('Đang tải ' + (r.is_dir ? 'thư mục ' : '') + '"' + r.name + '" về ' + r.dest_dir);
        Transfers.showQueue(true);
        if (S.local.path !== r.dest_dir) Panes.loadLocal(r.dest_dir);
      } catch (err) {
        if (err.kind !== 'aborted') {
          errLine.textContent = err.message;
          errLine.classList.remove('hidden');
        }
      } finally {
        w.end();
        watch = null;
        go.disabled = false;
      }
    }

    dlg.box.querySelector('[data-act="cancel"]').addEventListener('click', () => leave());
    go.addEventListener('click', submit);
    // The choices are one radio group: one Tab stop, the arrows choose.
    const choices = Array.from(dlg.box.querySelectorAll('.dest'));
    const choose = (b) => {
      for (const o of choices) {
        o.classList.toggle('on', o === b);
        o.setAttribute('aria-checked', String(o === b));
        o.tabIndex = o === b ? 0 : -1;
      }
      dest = b.dataset.dir;
    };
    choices.forEach((b, i) => {
      b.addEventListener('click', () => choose(b));
      b.addEventListener('keydown', (e) => {
        const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
        if (!step) return;
        e.preventDefault();
        const next = choices[(i + step + choices.length) % choices.length];
        choose(next);
        next.focus();
      });
    });
    input.focus();
    input.select();
  }

  function onPaste(e) {
    if (isTyping(e.target) || Overlays.shown() || !S.connected) return;
    const text = ((e.clipboardData && e.clipboardData.getData('text/plain')) || '').trim();
    if (!Actions.DRIVE_LINK.test(text)) return;
    e.preventDefault();
    linkDialog(text);
  }

  // --- support dialog --------------------------------------------------------

  function coffeeDialog() {
    if (Overlays.shown()) return;
    const dlg = Overlays.open({
      cls: 'coffee-dlg',
      html: '<div class="cf-cup">' + icon('coffee') + '</div>' +
      '<div class="cf-title">Mời Vorn một ly cà phê</div>' +
      '<div class="cf-text">Marovane miễn phí và sẽ luôn miễn phí. Nếu app giúp anh tiết kiệm được chút thời gian, anh có thể mời Vorn một ly cà phê để có thêm động lực làm tiếp. Hoàn toàn tuỳ tâm, anh dùng app là Vorn vui rồi.</div>' +
      '<div class="cf-qr"><img src="/donate-qr.png" alt="' + esc('Mã VietQR ngân hàng ' + BANK.name) + '"></div>' +
      '<div class="cf-hint">Quét bằng app ngân hàng bất kỳ (VietQR · Napas 247)</div>' +
      '<div class="cf-acc"><span class="cf-bank">' + esc(BANK.name) + '</span>' +
      '<span class="cf-num">' + esc(BANK.account) + '</span>' +
      '<button type="button" class="icon-btn cf-copy" title="Sao chép số tài khoản">' + icon('copy') + '</button></div>' +
      '<div class="cf-holder">' + esc(BANK.holder.toUpperCase()) + '</div>' +
      '<div class="dlg-btns center"><button type="button" class="ghost" data-act="close">Để lần sau</button>' +
      '<button type="button" class="primary" data-act="close">Cảm ơn</button></div>',
      onBackdrop: () => dlg.close(),
      onKey: e => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          dlg.close();
        }
      },
    });
    dlg.box.querySelectorAll('[data-act="close"]').forEach(b => b.addEventListener('click', () => dlg.close()));
    dlg.box.querySelector('.cf-copy').addEventListener('click', () => {
      writeClipboard(BANK.account);
      toast('Đã sao chép số tài khoản');
    });
    dlg.overlay.tabIndex = -1;
    dlg.overlay.focus();
  }

  function setupDialogs() {
    setupUpdateNotice();
    document.addEventListener('paste', onPaste);
  }

  setupDialogs();

  return {
    checkSession, checkUpdate, paintUpdate, getUpdate, setUpdateBusy, linkDialog, coffeeDialog,
  };
})();

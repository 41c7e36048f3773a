// Toast, the one dialog system (every dialog of the page is an overlay made
// by Overlays.open) and the pop-up menu, plus the page-wide mouse rules.
const Overlays = (() => {
  'use strict';
  const { byId, icon } = Core;

  let toastTimer = 0;

  function toast(message, isError) {
    const t = byId('toast');
    byId('toastText').textContent = message == null ? '' : String(message);
    byId('toastIcon').innerHTML = icon(isError ? 'warn' : 'check');
    t.classList.toggle('error', !!isError);
    t.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => t.classList.remove('show'), isError ? 5000 : 2600);
  }

  // True while any dialog overlay is on screen.
  function shown() {
    return !!document.querySelector('.overlay');
  }

  let dialogCount = 0;

  function topmost(ov) {
    const all = document.querySelectorAll('.overlay');
    return all[all.length - 1] === ov;
  }

  // Opens an overlay holding one dialog box. opts: cls (extra class of the
  // box), html (its content) or content (a node), onKey (keys while this
  // overlay is the topmost one), onBackdrop (a click outside the box).
  // Returns { overlay, box, close }; close() removes the overlay and its key
  // handler and is safe to call twice.
  function open(opts) {
    const o = opts || {};
    const overlay = document.createElement('div');
    overlay.className = 'overlay';
    const box = document.createElement('div');
    box.className = 'dialog' + (o.cls ? ' ' + o.cls : '');
    box.setAttribute('role', 'dialog');
    box.tabIndex = -1;
    if (o.html !== undefined) box.innerHTML = o.html;
    if (o.content) box.appendChild(o.content);
    box.setAttribute('aria-modal', 'true');
    const title = box.querySelector('.dlg-title, .lk-title, .cf-title');
    if (title) {
      title.id = 'dlgTitle' + (++dialogCount);
      box.setAttribute('aria-labelledby', title.id);
    }
    overlay.appendChild(box);

    // Focus goes back where it came from when the dialog closes; an element
    // gone meanwhile (a menu entry) hands it to the list last used.
    const returnTo = document.activeElement;
    let closed = false;
    const keys = (e) => {
      if (!topmost(overlay) || e.isComposing) return;
      if (e.key === 'Tab') {
        trapTab(box, e);
        return;
      }
      if (o.onKey) o.onKey(e);
    };
    const close = () => {
      if (closed) return;
      closed = true;
      document.removeEventListener('keydown', keys, true);
      overlay.remove();
      if (!shown()) restoreFocus(returnTo);
    };
    document.addEventListener('keydown', keys, true);
    overlay.addEventListener('mousedown', (e) => { if (e.target === overlay) e.preventDefault(); });
    overlay.addEventListener('click', (e) => { if (e.target === overlay && o.onBackdrop) o.onBackdrop(); });
    overlay.addEventListener('contextmenu', (e) => e.preventDefault());
    closeMenu();
    document.body.appendChild(overlay);
    return { overlay, box, close };
  }

  function focusables(box) {
    return Array.from(box.querySelectorAll('button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])'))
      .filter((el) => !el.disabled && el.offsetParent !== null && el.getAttribute('tabindex') !== '-1');
  }

  // Tab and Shift+Tab cycle inside the dialog; the page behind stays out of reach.
  function trapTab(box, e) {
    const items = focusables(box);
    e.preventDefault();
    if (!items.length) {
      box.focus();
      return;
    }
    const i = items.indexOf(document.activeElement);
    const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i < 0 || i === items.length - 1 ? 0 : i + 1);
    items[next].focus();
  }

  let lastList = null;
  document.addEventListener('focusin', (e) => {
    if (e.target.classList && e.target.classList.contains('list')) lastList = e.target;
  });

  function restoreFocus(el) {
    const usable = el && el !== document.body && el.isConnected && !el.disabled && el.offsetParent !== null;
    const target = usable ? el : lastList;
    if (target && target.isConnected) target.focus({ preventScroll: true });
  }

  function dialog(options) {
    const o = Object.assign({ title: '', message: '', ok: 'Đồng ý', danger: false }, options || {});
    const cancelLabel = o.cancel === undefined ? 'Huỷ' : o.cancel;
    return new Promise((resolve) => {
      const frag = document.createDocumentFragment();
      const title = document.createElement('div');
      title.className = 'dlg-title';
      title.textContent = o.title;
      frag.appendChild(title);
      if (o.message) {
        const msg = document.createElement('div');
        msg.className = 'dlg-msg';
        msg.textContent = o.message;
        frag.appendChild(msg);
      }
      let input = null;
      if (o.input !== undefined && o.input !== null) {
        input = document.createElement('input');
        input.type = 'text';
        input.className = 'dlg-input';
        input.setAttribute('aria-label', o.title);
        input.spellcheck = false;
        input.value = String(o.input);
        frag.appendChild(input);
      }
      const btns = document.createElement('div');
      btns.className = 'dlg-btns';
      let cancelBtn = null;
      if (cancelLabel) {
        cancelBtn = document.createElement('button');
        cancelBtn.className = 'ghost';
        cancelBtn.textContent = cancelLabel;
        btns.appendChild(cancelBtn);
      }
      const okBtn = document.createElement('button');
      okBtn.className = o.danger ? 'danger-btn' : 'primary';
      okBtn.textContent = o.ok;
      btns.appendChild(okBtn);
      frag.appendChild(btns);

      let dlg = null;
      const finish = (value) => {
        dlg.close();
        resolve(value);
      };
      const confirm = () => finish(input ? input.value.trim() : true);
      dlg = open({
        content: frag,
        onBackdrop: () => finish(undefined),
        onKey: (e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            finish(undefined);
          } else if (e.key === 'Enter') {
            e.preventDefault();
            e.stopPropagation();
            if (cancelBtn && document.activeElement === cancelBtn) finish(undefined);
            else confirm();
          }
        },
      });
      okBtn.addEventListener('click', confirm);
      if (cancelBtn) cancelBtn.addEventListener('click', () => finish(undefined));
      if (input) {
        input.focus();
        const v = input.value;
        const dot = v.lastIndexOf('.');
        input.setSelectionRange(0, dot > 0 ? dot : v.length);
      } else if (o.focusCancel && cancelBtn) {
        cancelBtn.focus();
      } else {
        okBtn.focus();
      }
    });
  }

  function alertBox(title, message) {
    return dialog({ title: title, message: message, ok: 'Đã hiểu', cancel: null });
  }

  // ---- pop-up menu ----------------------------------------------------------

  let menuEl = null;

  let menuReturn = null;  // what had the focus when a key opened the menu

  function closeMenu() {
    if (menuEl) {
      const hadFocus = menuEl.contains(document.activeElement);
      menuEl.remove();
      menuEl = null;
      if (hadFocus && menuReturn && menuReturn.isConnected) menuReturn.focus({ preventScroll: true });
    }
    menuReturn = null;
  }

  // Arrow keys move between the entries; Escape closes and gives the focus back.
  function menuKeys(m, e) {
    const items = Array.from(m.querySelectorAll('.menu-item:not(:disabled)'));
    const i = items.indexOf(document.activeElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!items.length) return;
      const next = e.key === 'ArrowDown' ? (i + 1) % items.length : (i <= 0 ? items.length - 1 : i - 1);
      items[next].focus();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      closeMenu();
    }
  }

  function openMenu(x, y, entries) {
    closeMenu();
    const m = document.createElement('div');
    m.className = 'menu';
    m.setAttribute('role', 'menu');
    menuReturn = document.activeElement;
    for (const e of entries || []) {
      if (e === '-') {
        const sep = document.createElement('div');
        sep.className = 'menu-sep';
        sep.setAttribute('role', 'separator');
        m.appendChild(sep);
      } else if (e && e.heading !== undefined) {
        const h = document.createElement('div');
        h.className = 'menu-head';
        h.textContent = e.heading;
        m.appendChild(h);
      } else if (e) {
        const b = document.createElement('button');
        b.className = 'menu-item' + (e.danger ? ' danger' : '');
        b.disabled = !!e.disabled;
        const tickable = Object.prototype.hasOwnProperty.call(e, 'checked');
        if (tickable) b.dataset.checked = e.checked ? 'true' : 'false';
        b.setAttribute('role', tickable ? 'menuitemcheckbox' : 'menuitem');
        if (tickable) b.setAttribute('aria-checked', String(!!e.checked));
        if (e.title) b.title = e.title;
        b.innerHTML = (tickable ? icon('tick', e.checked ? '' : 'invisible') : icon(e.icon || 'file')) + '<span></span>';
        b.lastChild.textContent = e.label;
        b.addEventListener('click', (ev) => {
          ev.stopPropagation();
          if (b.disabled) return;
          closeMenu();
          if (e.run) e.run();
        });
        m.appendChild(b);
      }
    }
    m.addEventListener('contextmenu', (ev) => ev.preventDefault());
    m.addEventListener('keydown', (ev) => menuKeys(m, ev));
    m.style.left = '0px';
    m.style.top = '0px';
    document.body.appendChild(m);
    const r = m.getBoundingClientRect();
    const left = Math.max(0, Math.min(x, window.innerWidth - 8 - r.width));
    const top = Math.max(0, Math.min(y, window.innerHeight - 8 - r.height));
    m.style.left = left + 'px';
    m.style.top = top + 'px';
    menuEl = m;
  }

  // A click outside the menu closes it, except the click on the button that
  // opened it (those buttons carry data-opens-menu).
  document.addEventListener('click', (e) => {
    if (!menuEl || menuEl.contains(e.target)) return;
    if (e.target.closest && e.target.closest('[data-opens-menu]')) return;
    closeMenu();
  });

  // The browser's own context menu never shows; a right click on a list row is
  // the page's context menu (handled by the list).
  document.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (!(e.target.closest && (e.target.closest('.row') || e.target.closest('.menu')))) closeMenu();
  });

  window.addEventListener('blur', closeMenu);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeMenu(); });

  // While Google asks the program to back off, one request can take up to
  // ~15 s. A request watched here shows so in its box after BUSY_AFTER_MS,
  // with a button that gives up on it; the box is a live region that stays
  // in the page, empty while there is nothing to say.
  const BUSY_AFTER_MS = 1500;

  function busyWatch(box, onStop) {
    const ctl = new AbortController();
    const timer = setTimeout(() => {
      box.innerHTML = '<span class="busy-text">' + icon('refresh', 'busy-ic') + 'Google đang bận, đang thử lại…</span>' +
        '<button type="button" class="busy-stop" title="Thôi chờ và quay lại như trước">Dừng chờ</button>';
      box.querySelector('.busy-stop').addEventListener('click', () => {
        stop();
        onStop();
      });
    }, BUSY_AFTER_MS);
    function end() {
      clearTimeout(timer);
      box.innerHTML = '';
    }
    function stop() {
      end();
      ctl.abort();
    }
    return { signal: ctl.signal, end, stop };
  }

  return { toast, shown, open, dialog, alertBox, openMenu, closeMenu, busyWatch };
})();

'use strict';
// Toast, dialogs and the pop-up menu, plus the page-wide mouse rules.

var toastTimer = 0;

function toast(message, isError) {
  const t = byId('toast');
  byId('toastText').textContent = message == null ? '' : String(message);
  byId('toastIcon').innerHTML = icon(isError ? 'warn' : 'check');
  t.classList.toggle('error', !!isError);
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), isError ? 5000 : 2600);
}

// True while any dialog overlay (this file's or a later feature's) is on screen.
function overlayShown() {
  return !!document.querySelector('.overlay');
}

function dialog(options) {
  const o = Object.assign({ title: '', message: '', ok: 'Đồng ý', danger: false }, options || {});
  const cancelLabel = o.cancel === undefined ? 'Huỷ' : o.cancel;
  return new Promise((resolve) => {
    const ov = document.createElement('div');
    ov.className = 'overlay';
    const box = document.createElement('div');
    box.className = 'dialog';
    box.tabIndex = -1;
    const title = document.createElement('div');
    title.className = 'dlg-title';
    title.textContent = o.title;
    box.appendChild(title);
    if (o.message) {
      const msg = document.createElement('div');
      msg.className = 'dlg-msg';
      msg.textContent = o.message;
      box.appendChild(msg);
    }
    let input = null;
    if (o.input !== undefined && o.input !== null) {
      input = document.createElement('input');
      input.type = 'text';
      input.className = 'dlg-input';
      input.spellcheck = false;
      input.value = String(o.input);
      box.appendChild(input);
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
    box.appendChild(btns);
    ov.appendChild(box);

    let done = false;
    const close = (value) => {
      if (done) return;
      done = true;
      document.removeEventListener('keydown', onKey, true);
      ov.remove();
      resolve(value);
    };
    const confirm = () => close(input ? input.value.trim() : true);
    const onKey = (e) => {
      // Only the topmost overlay answers keys.
      const all = document.querySelectorAll('.overlay');
      if (all[all.length - 1] !== ov || e.isComposing) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close(undefined);
      } else if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        if (cancelBtn && document.activeElement === cancelBtn) close(undefined);
        else confirm();
      }
    };
    document.addEventListener('keydown', onKey, true);
    okBtn.addEventListener('click', confirm);
    if (cancelBtn) cancelBtn.addEventListener('click', () => close(undefined));
    ov.addEventListener('mousedown', (e) => { if (e.target === ov) e.preventDefault(); });
    ov.addEventListener('click', (e) => { if (e.target === ov) close(undefined); });
    ov.addEventListener('contextmenu', (e) => e.preventDefault());

    closeMenu();
    document.body.appendChild(ov);
    if (input) {
      input.focus();
      const v = input.value;
      const dot = v.lastIndexOf('.');
      input.setSelectionRange(0, dot > 0 ? dot : v.length);
    } else {
      okBtn.focus();
    }
  });
}

function alertBox(title, message) {
  return dialog({ title: title, message: message, ok: 'Đã hiểu', cancel: null });
}

// ---- pop-up menu ------------------------------------------------------------

var menuEl = null;

function closeMenu() {
  if (menuEl) {
    menuEl.remove();
    menuEl = null;
  }
}

function openMenu(x, y, entries) {
  closeMenu();
  const m = document.createElement('div');
  m.className = 'menu';
  for (const e of entries || []) {
    if (e === '-') {
      const sep = document.createElement('div');
      sep.className = 'menu-sep';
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
  if (!(e.target.closest && e.target.closest('.row'))) closeMenu();
});

window.addEventListener('blur', closeMenu);
document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeMenu(); });

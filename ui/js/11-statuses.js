// The transfer statuses, written once: label, colour class, display rank and
// the sets every other script asks about (active, finished, retryable).
const Statuses = (() => {
  'use strict';

  // active: the queue still works on it; finished: it ended well;
  // retryable: the row offers to run it again; cancellable: its ✕ stops it
  // (on any other entry the ✕ removes it from the list); holdable: it can be
  // paused on its own; frontable: it can move ahead of the other waiting ones;
  // group: the queue filter it falls under.
  const TABLE = {
    working: { label: 'Đang truyền', cls: 'st-working', rank: 0, group: 'running', active: true, cancellable: true, holdable: true },
    paused: { label: 'Tạm dừng', cls: 'st-paused', rank: 0, group: 'running', active: true, cancellable: true, holdable: true },
    waiting: { label: 'Đang chờ', cls: 'st-waiting', rank: 1, group: 'waiting', active: true, cancellable: true, holdable: true, frontable: true },
    restored: { label: 'Chưa xong từ lần trước', cls: 'st-restored', rank: 1, group: 'waiting', retryable: true, cancellable: true },
    held: { label: 'Để sau', cls: 'st-held', rank: 1, group: 'waiting', retryable: true, cancellable: true, frontable: true },
    failed: { label: 'Lỗi', cls: 'st-failed', rank: 2, group: 'failed', retryable: true },
    cancelled: { label: 'Đã huỷ', cls: 'st-cancelled', rank: 3, group: 'cancelled' },
    completed: { label: 'Hoàn tất', cls: 'st-completed', rank: 3, group: 'done', finished: true },
    skipped: { label: 'Đã có sẵn', cls: 'st-skipped', rank: 3, group: 'done', finished: true },
  };

  // The queue filter's choices, in the order shown, and the statuses each
  // one gathers (the reply's "counts" are per status).
  const GROUPS = [
    { key: 'running', label: 'Đang chạy' },
    { key: 'waiting', label: 'Chờ' },
    { key: 'failed', label: 'Lỗi' },
    { key: 'done', label: 'Xong' },
    { key: 'cancelled', label: 'Đã huỷ' },
  ];
  for (const g of GROUPS) g.statuses = Object.keys(TABLE).filter((s) => TABLE[s].group === g.key);

  const of = (t) => TABLE[t && t.status] || null;
  const has = (flag) => (t) => !!(of(t) && of(t)[flag]);

  return {
    GROUPS,
    STATUSES: Object.keys(TABLE),
    isActive: has('active'),
    isFinished: has('finished'),
    isRetryable: has('retryable'),
    isCancellable: has('cancellable'),
    isHoldable: has('holdable'),
    isFrontable: has('frontable'),
    isFailed: (t) => !!t && t.status === 'failed',
    // A status outside the table shows as its raw text, after every known one.
    label: (t) => (of(t) ? of(t).label : String(t.status)),
    cls: (t) => (of(t) ? of(t).cls : ''),
    rank: (t) => (of(t) ? of(t).rank : 4),
    group: (t) => (of(t) ? of(t).group : ''),
  };
})();

// The transfer statuses, written once: label, colour class, display rank and
// the sets every other script asks about (active, finished, retryable).
const Statuses = (() => {
  'use strict';

  // active: the queue still works on it; finished: it ended well;
  // retryable: the row offers to run it again; cancellable: its ✕ stops it
  // (on any other entry the ✕ removes it from the list).
  const TABLE = {
    working: { label: 'Đang truyền', cls: 'st-working', rank: 0, active: true, cancellable: true },
    paused: { label: 'Tạm dừng', cls: 'st-paused', rank: 0, active: true, cancellable: true },
    waiting: { label: 'Đang chờ', cls: 'st-waiting', rank: 1, active: true, cancellable: true },
    restored: { label: 'Chưa xong từ lần trước', cls: 'st-restored', rank: 1, retryable: true, cancellable: true },
    held: { label: 'Để sau', cls: 'st-held', rank: 1, retryable: true, cancellable: true },
    failed: { label: 'Lỗi', cls: 'st-failed', rank: 2, retryable: true },
    cancelled: { label: 'Đã huỷ', cls: 'st-cancelled', rank: 3 },
    completed: { label: 'Hoàn tất', cls: 'st-completed', rank: 3, finished: true },
    skipped: { label: 'Đã có sẵn', cls: 'st-skipped', rank: 3, finished: true },
  };

  const of = (t) => TABLE[t && t.status] || null;
  const has = (flag) => (t) => !!(of(t) && of(t)[flag]);

  return {
    isActive: has('active'),
    isFinished: has('finished'),
    isRetryable: has('retryable'),
    isCancellable: has('cancellable'),
    isFailed: (t) => !!t && t.status === 'failed',
    // A status outside the table shows as its raw text, after every known one.
    label: (t) => (of(t) ? of(t).label : String(t.status)),
    cls: (t) => (of(t) ? of(t).cls : ''),
    rank: (t) => (of(t) ? of(t).rank : 4),
  };
})();

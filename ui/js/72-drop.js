// Files and folders dropped on the Drive pane from the computer. The page
// knows their bytes, not their paths: it reads the dropped entries (folders
// through the entries API), announces them to the program, sends each
// file's bytes in chunks, then the program queues them as an upload.
const Drop = (() => {
  'use strict';
  const { byId, api, formatBytes } = Core;
  const { toast, alertBox } = Overlays;

  const CHUNK_BYTES = 4 * 1024 * 1024;
  // Files sent at once; the program buffers only a few large requests at a time.
  const FILES_AT_ONCE = 2;
  const BUSY_RETRY_MS = 250;
  const BUSY_TRIES = 40;
  // What one announcement can carry (the program's limit for it).
  const MAX_FILES = 50000;
  const MAX_LIST_BYTES = 4 * 1024 * 1024;
  // Screen readers hear the progress in steps of this many per cent.
  const SPOKEN_STEP = 25;

  const jobs = new Set();

  // The browser empties the drop's data once its event is over: the entries
  // are taken now and read afterwards.
  function takeRoots(dt) {
    const roots = [];
    const items = dt.items ? Array.from(dt.items) : [];
    for (const it of items) {
      if (it.kind !== 'file') continue;
      const entry = typeof it.webkitGetAsEntry === 'function' ? it.webkitGetAsEntry() : null;
      if (entry) {
        roots.push({ entry });
      } else {
        const file = it.getAsFile();
        if (file) roots.push({ file });
      }
    }
    if (!items.length) for (const file of Array.from(dt.files || [])) roots.push({ file });
    return roots;
  }

  // A folder gives its entries in batches until an empty one.
  async function readFolder(dirEntry) {
    const reader = dirEntry.createReader();
    const all = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) return all;
      all.push(...batch);
    }
  }

  function fileOf(entry) {
    return new Promise((resolve, reject) => entry.file(resolve, reject));
  }

  async function collect(roots, job) {
    const files = [];
    const folders = [];
    const walk = async (entry, path) => {
      if (job.cancelled) return;
      if (entry.isDirectory) {
        folders.push(path);
        for (const child of await readFolder(entry)) await walk(child, path + '/' + child.name);
      } else if (entry.isFile) {
        files.push({ path, file: await fileOf(entry) });
      }
    };
    for (const r of roots) {
      if (r.file) files.push({ path: r.file.name, file: r.file });
      else await walk(r.entry, r.entry.name);
    }
    return { files, folders };
  }

  // ---- progress in the status bar ------------------------------------------

  function paint() {
    const box = byId('sbDrop');
    if (!jobs.size) {
      box.classList.add('hidden');
      byId('sbDropText').textContent = '';
      byId('sbDropSaid').textContent = '';
      return;
    }
    let total = 0;
    let sent = 0;
    let files = 0;
    let reading = false;
    for (const j of jobs) {
      total += j.total;
      sent += j.sent;
      files += j.files;
      reading = reading || j.reading;
    }
    const pct = total > 0 ? Math.floor((sent / total) * 100) : 0;
    const head = reading && !files ? 'Đang đọc các file thả vào…' : 'Đang nhận ' + files + ' file thả vào';
    byId('sbDropText').textContent = reading && !files ? head
      : head + ': ' + pct + '% (' + formatBytes(sent) + ' / ' + formatBytes(total) + ')';
    byId('sbDropBar').style.width = pct + '%';
    // The spoken line changes seldom: a polite region that changes every
    // chunk would never stop talking.
    const said = reading && !files ? head : head + ': ' + (Math.floor(pct / SPOKEN_STEP) * SPOKEN_STEP) + '%';
    if (byId('sbDropSaid').textContent !== said) byId('sbDropSaid').textContent = said;
    box.classList.remove('hidden');
  }

  function end(job) {
    jobs.delete(job);
    paint();
  }

  // ---- sending -------------------------------------------------------------

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function sendChunk(job, index, offset, bytes) {
    for (let tries = 1; ; tries++) {
      try {
        return await api('/api/transfer/drop/chunk?id=' + encodeURIComponent(job.id) + '&file=' + index +
          '&offset=' + offset, {
          method: 'POST',
          body: bytes,
          headers: { 'Content-Type': 'application/octet-stream' },
          signal: job.abort.signal,
        });
      } catch (err) {
        // The program is busy with other large requests: a moment later.
        if (err.status === 503 && tries < BUSY_TRIES && !job.cancelled) {
          await sleep(BUSY_RETRY_MS);
          continue;
        }
        throw err;
      }
    }
  }

  async function sendFile(job, f) {
    for (let at = 0; at < f.file.size && !job.cancelled;) {
      const end = Math.min(at + CHUNK_BYTES, f.file.size);
      let bytes;
      try {
        bytes = await f.file.slice(at, end).arrayBuffer();
      } catch (e) {
        // The browser refuses a file changed or removed since it was dropped.
        throw new Error('Không đọc được file "' + f.path + '": file đã thay đổi hoặc không còn trên máy. Hãy thả lại.');
      }
      await sendChunk(job, f.index, at, bytes);
      job.sent += end - at;
      at = end;
      paint();
    }
  }

  async function send(job, roots, folderID) {
    let list;
    try {
      list = await collect(roots, job);
    } catch (e) {
      throw new Error('Không đọc được các file thả vào: trình duyệt không cho đọc một thư mục hoặc file trong đó.');
    }
    job.reading = false;
    if (job.cancelled) return;
    const announced = {
      folder_id: folderID,
      files: list.files.map((f) => ({ path: f.path, size: f.file.size, modified: f.file.lastModified })),
      folders: list.folders,
    };
    const body = JSON.stringify(announced);
    if (list.files.length > MAX_FILES || new Blob([body]).size > MAX_LIST_BYTES) {
      end(job);
      alertBox('Quá nhiều file trong một lần thả',
        'Hãy thả từng thư mục nhỏ hơn, hoặc mở thư mục đó ở khung "Máy của anh" rồi bấm Tải lên.');
      return;
    }
    const started = await api('/api/transfer/drop/start', { json: announced, signal: job.abort.signal });
    job.id = started.id;
    if (job.cancelled) {
      forget(job);
      return;
    }
    const skipped = new Set(started.skipped || []);
    const todo = list.files.map((f, index) => Object.assign({ index }, f))
      .filter((f) => !skipped.has(f.index) && f.file.size > 0);
    job.files = list.files.length - skipped.size;
    job.total = todo.reduce((s, f) => s + f.file.size, 0);
    paint();
    let next = 0;
    const lane = async () => {
      while (!job.cancelled && next < todo.length) await sendFile(job, todo[next++]);
    };
    await Promise.all(Array.from({ length: Math.min(FILES_AT_ONCE, todo.length) }, lane));
    if (job.cancelled) return;
    const done = await api('/api/transfer/drop/finish?id=' + encodeURIComponent(job.id), { method: 'POST' });
    end(job);
    toast('Đã thêm ' + done.accepted + ' mục vào hàng đợi tải lên');
    Transfers.showQueue(true);
  }

  // The program removes what it staged of a drop that will not finish.
  function forget(job) {
    if (job.id) api('/api/transfer/drop/cancel?id=' + encodeURIComponent(job.id), { method: 'POST' }).catch(() => {});
  }

  function stop(job) {
    job.cancelled = true;
    job.abort.abort();
    forget(job);
    end(job);
  }

  // A drop on the Drive pane with files from the computer, into the Drive
  // folder folderID.
  function fromComputer(dt, folderID) {
    const roots = takeRoots(dt);
    if (!roots.length) return;
    const job = { id: '', files: 0, total: 0, sent: 0, reading: true, cancelled: false, abort: new AbortController() };
    jobs.add(job);
    paint();
    send(job, roots, folderID).catch((err) => {
      if (job.cancelled) return;
      job.cancelled = true;
      job.abort.abort();
      forget(job);
      end(job);
      toast(err.message, true);
    });
  }

  function cancelAll() {
    if (!jobs.size) return;
    for (const j of Array.from(jobs)) stop(j);
    toast('Đã huỷ nhận các file thả vào');
  }

  byId('sbDropCancel').addEventListener('click', cancelAll);

  return { fromComputer, cancelAll };
})();

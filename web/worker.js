// The worker's side of the page (bundle.cmake wraps it, with the zip library
// and the engine, into KelvaneWorkerMain). One worker runs the filter, one
// the preview and the list count, and one the runs, so that cancelling a
// run or stopping a filter that takes too long is ending its worker (the
// page then makes another).
//
// Messages in, each answered by one message with the same `id`, except that
// a run also sends {kind: "progress"} and, for each text, {kind: "text",
// error, nul, nulAt, name, blob} as it goes:
//   {kind: "filter", pattern, paths}           -> {matches} or {error} (RE2's)
//   {kind: "preview", text, list, encoding, rules, paragraphs}
//                                              -> {preview} (engine's preview)
//   {kind: "count", list}                      -> {count}
//   {kind: "listText", bytes}                  -> {text} (GBK read, or null)
//   {kind: "gbkList", text, crlf}              -> {bytes, unwritable}
//   {kind: "unwritable", encoding, entries}    -> {message} (the window's)
// A list is its bytes, or {gbk: text, crlf} for one the engine writes in GBK.
//   {kind: "decide", text, encoding}           -> {encoding}
//   {kind: "alreadyListed", paths}             -> {message}
//   {kind: "report", events, ms}               -> {message} (the closing one)
//   {kind: "cantSave", name, reason}           -> {message}
//   {kind: "saveName", typed}                  -> {name}
//   {kind: "run", texts: [{path, file}], list, layout, encoding, output, rules,
//    paragraphs, oneFile, keep}
//                                              -> {done, results?, oneFile?}

// The bytes of a list as the page sends it.
function ListOf(Module, list) {
  return list instanceof Uint8Array ? list : Module.gbkList(list.gbk, list.crlf).bytes;
}

let engine = null;
function Engine() {
  engine ??= KelvaneEngine();
  return engine;
}

// The texts of a run, read in place through the engine's file system. A
// text gone since it was chosen is left out, so that the engine finds no
// such file (the browser reports it as empty).
function MountTexts(Module, texts) {
  const FS = Module.FS;
  const reader = new FileReaderSync();
  const readable = texts.filter((t) => {
    if (!t.file) return false;
    try {
      reader.readAsArrayBuffer(t.file.size === 0 ? t.file : t.file.slice(0, 1));
      return true;
    } catch {
      return false;
    }
  });
  FS.mkdir("/texts");
  FS.mount(FS.filesystems.WORKERFS, {blobs: readable.map((t) => ({name: t.path, data: t.file}))},
           "/texts");
  FS.chdir("/texts");
}

// Reads texts a large piece at a time: each read of a File costs the same
// however short, so the engine's reads are served from a window of
// kReadAhead bytes. Before the engine starts on a text, its first
// kPrefetch bytes are read in pieces at once (Prefetch), which the browser
// does in half the time of one read. Reports how far the engine has read
// into the current text, at most every 50 ms.
const kReadAhead = 32 << 20;
const kPrefetch = 64 << 20;
const kPrefetchPiece = 8 << 20;
const kEio = 29;  // emscripten's EIO
const kLargestText = 2 ** 31 - 1;

// Bytes [at, end) of `file`, in pieces one after another.
const kNoWindow = {file: null, at: 0, end: 0, pieces: []};
let readWindow = kNoWindow;

function CopyOut(buffer, offset, from, to) {
  let at = readWindow.at;
  for (const piece of readWindow.pieces) {
    const end = at + piece.length;
    if (end > from) {
      const a = Math.max(from, at), b = Math.min(to, end);
      buffer.set(piece.subarray(a - at, b - at), offset + (a - from));
      if (end >= to) return;
    }
    at = end;
  }
}

async function Prefetch(file) {
  readWindow = kNoWindow;
  const end = Math.min(file?.size ?? 0, kPrefetch);
  if (end === 0) return;
  const reads = [];
  for (let at = 0; at < end; at += kPrefetchPiece) {
    reads.push(file.slice(at, Math.min(end, at + kPrefetchPiece)).arrayBuffer());
  }
  try {
    const pieces = (await Promise.all(reads)).map((b) => new Uint8Array(b));
    if (pieces.reduce((n, p) => n + p.length, 0) === end) readWindow = {file, at: 0, end, pieces};
  } catch {
    // Gone or changed since it was chosen: the engine's own read reports it.
  }
}

function WatchReading(Module, onRead) {
  const ops = Module.FS.filesystems.WORKERFS.stream_ops;
  const reader = new FileReaderSync();
  readWindow = kNoWindow;
  let last = 0;
  ops.read = function(stream, buffer, offset, length, position) {
    const node = stream.node;
    if (position >= node.size) return 0;
    const n = Math.min(length, node.size - position);
    if (readWindow.file !== node.contents || position < readWindow.at ||
        position + n > readWindow.end) {
      const piece = node.contents.slice(position, position + Math.max(length, kReadAhead));
      try {
        const bytes = new Uint8Array(reader.readAsArrayBuffer(piece));
        readWindow = {file: node.contents, at: position, end: position + bytes.length, pieces: [bytes]};
      } catch {
        // Gone or changed since it was chosen: a read error the engine
        // reports for this text, as it does on disk.
        throw new Module.FS.ErrnoError(kEio);
      }
    }
    const got = Math.min(n, readWindow.end - position);
    CopyOut(buffer, offset, position, position + got);
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      onRead(position + got, node.size);
    }
    return got;
  };
}

function Concat(chunks) {
  let size = 0;
  for (const c of chunks) size += c.length;
  const all = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

// Segments the texts in order: per text into a result beside it, posted
// one by one, or, with `keep`, kept to the end (the only one as it is, more
// in one zip); or all into one result.
async function Run(Module, m) {
  MountTexts(Module, m.texts);
  try {
    return await RunTexts(Module, m);
  } finally {
    // The worker serves the next run too, with its engine compiled.
    Module.FS.chdir("/");
    Module.FS.unmount("/texts");
    Module.FS.rmdir("/texts");
    WatchReading(Module, () => {});
  }
}

async function RunTexts(Module, m) {
  let index = 0;
  WatchReading(Module, (done, size) => postMessage({kind: "progress", index, done, size}));
  const layout = m.layout;
  const kept = [];  // [name, bytes]
  const claims = new Module.Claims();
  let chunks = [];
  const list = ListOf(Module, m.list);
  const NewResult = () => new Module.Result(list, layout.lineNo, layout.paraNo, layout.senTag,
                                            (bytes) => chunks.push(bytes));
  let one = m.oneFile ? NewResult() : null;
  for (; index < m.texts.length; ++index) {
    const path = m.texts[index].path;
    const size = m.texts[index].file?.size ?? 0;
    postMessage({kind: "progress", index, done: 0, size});
    // emscripten's file system reads at offsets below 2 GiB only.
    const tooLarge = size >= kLargestText ? `Cannot open file "${path}". File too large` : "";
    if (one) {
      if (!tooLarge) await Prefetch(m.texts[index].file);
      const text = tooLarge ? {error: tooLarge} : one.segment(path, m.encoding, false, m.output,
                                                                      m.rules, m.paragraphs);
      postMessage({kind: "text", index, ...text});
      continue;
    }
    const name = Module.resultName(path);
    let text = {error: tooLarge || claims.claim(name)};
    let bytes = null;  // the result: a Blob, or an array for the zip
    if (!text.error) {
      await Prefetch(m.texts[index].file);
      const result = NewResult();
      text = result.segment(path, m.encoding, true, m.output, m.rules, m.paragraphs);
      result.flush();
      // The held bytes are the engine's memory: copied before it goes on,
      // as one array for the zip, else into the result's Blob.
      if (!text.error) {
        const parts = chunks.concat(result.held());
        bytes = m.keep && m.texts.length > 1 ? Concat(parts) : new Blob(parts);
      }
      result.delete();
    }
    if (!text.error && m.keep) kept.push([name, bytes]);
    postMessage({kind: "text", index, ...text, name, blob: text.error || m.keep ? null : bytes});
    chunks = [];
  }
  claims.delete();
  const answer = {done: true};
  if (one) {
    one.flush();
    answer.oneFile = new Blob(chunks.concat(one.held()));
    one.delete();
  } else if (kept.length === 1) {
    const [name, only] = kept[0];
    answer.results = {name: name.slice(name.lastIndexOf("/") + 1),
                      blob: only instanceof Blob ? only : new Blob([only])};
  } else if (kept.length > 1) {
    const files = {};
    for (const [name, bytes] of kept) files[name] = bytes;
    // Stored, not compressed: compressing takes longer than segmenting.
    answer.results = {name: "kelvane-results.zip",
                      blob: new Blob([fflate.zipSync(files, {level: 0})], {type: "application/zip"})};
  }
  return answer;
}

self.onmessage = async (event) => {
  const m = event.data;
  let answer;
  try {
    const Module = await Engine();
    if (m.kind === "filter") {
      // The window's filter; the page ends this worker when it takes too long.
      answer = Module.filter(m.pattern, m.paths);
    } else if (m.kind === "preview") {
      // With a GBK list the typed text is matched in GBK, as the window
      // matches it in the texts' encoding.
      const gbk = !(m.list instanceof Uint8Array);
      const text = gbk ? Module.gbkList(new TextDecoder().decode(m.text), false).bytes : m.text;
      answer = {preview: Module.preview(text, ListOf(Module, m.list), gbk ? "gbk" : m.encoding,
                                        m.rules, m.paragraphs)};
    } else if (m.kind === "count") {
      answer = {count: Module.abbrevCount(ListOf(Module, m.list))};
    } else if (m.kind === "listText") {
      answer = {text: Module.listText(m.bytes)};
    } else if (m.kind === "gbkList") {
      answer = Module.gbkList(m.text, m.crlf);
    } else if (m.kind === "unwritable") {
      answer = {message: Module.unwritableMessage(m.encoding, m.entries)};
    } else if (m.kind === "decide") {
      answer = {encoding: Module.decidedEncoding(m.text, m.encoding)};
    } else if (m.kind === "alreadyListed") {
      answer = {message: Module.alreadyListed(m.paths)};
    } else if (m.kind === "report") {
      answer = {message: Module.runMessage(m.events, m.ms)};
    } else if (m.kind === "cantSave") {
      answer = {message: Module.cantSaveResults(m.name, m.reason)};
    } else if (m.kind === "saveName") {
      answer = {name: Module.saveName(m.typed)};
    } else if (m.kind === "run") {
      answer = await Run(Module, m);
    }
  } catch (e) {
    answer = {error: String(e && e.message || e)};
  }
  postMessage({id: m.id, ...answer});
};

// The worker's side of the page (bundle.cmake wraps it, with the zip library
// and the engine, into KelvaneWorkerMain). One worker runs the filter, one
// the preview and the list count, and one the runs, so that cancelling a
// run or stopping a filter that takes too long is ending its worker (the
// page then makes another).
//
// Messages in, each answered by one message with the same `id`, except that
// a run also sends {kind: "progress"} and, for each text, {kind: "begin"},
// {kind: "bytes"} and {kind: "text", error, nul, nulAt, name} as it goes
// (see Run):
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
//    paragraphs, oneFile}
//                                              -> {done}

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

// Segments the texts in order, each into a result of its own or all into
// one. Result bytes go to the page as they are made, each piece moved, not
// copied, so that neither this worker nor the engine's memory grows with a
// result: {kind: "begin", index, name} before a text's own result, then
// {kind: "bytes", index, bytes} as they come (a text that fails drops the
// bytes of its own result; those of one result stay), and {kind: "text"}
// at its end.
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
  const claims = new Module.Claims();
  const list = ListOf(Module, m.list);
  const Send = (bytes) => postMessage({kind: "bytes", index, bytes}, [bytes.buffer]);
  // The held bytes are the engine's memory: copied before it goes on.
  const SendHeld = (result) => {
    for (const view of result.held()) Send(view.slice());
  };
  const NewResult = () => new Module.Result(list, layout.lineNo, layout.paraNo, layout.senTag, Send);
  const one = m.oneFile ? NewResult() : null;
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
    if (!text.error) {
      await Prefetch(m.texts[index].file);
      postMessage({kind: "begin", index, name});
      const result = NewResult();
      text = result.segment(path, m.encoding, true, m.output, m.rules, m.paragraphs);
      result.flush();
      if (!text.error) SendHeld(result);
      result.delete();
    }
    postMessage({kind: "text", index, ...text, name});
  }
  claims.delete();
  if (one) {
    one.flush();
    SendHeld(one);
    one.delete();
  }
  return {done: true};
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

// The worker's side of the page (bundle.cmake wraps it, with the zip library
// and the engine, into KelvaneWorkerMain). One worker runs the filter, one
// the preview and the list count, and one the runs, so that cancelling a
// run or stopping a filter that takes too long is ending its worker (the
// page then makes another).
//
// Messages in, each answered by one message with the same `id`, except that
// a run also sends {kind: "progress"} and, for each text, {kind: "text",
// error, nul, nulAt, name, blob} as it goes:
//   {kind: "filter", pattern, paths}           -> {matches} or {error}
//   {kind: "preview", text, list, encoding}    -> {preview} (engine's preview)
//   {kind: "count", list}                      -> {count}
//   {kind: "decide", text, encoding}           -> {encoding}
//   {kind: "run", texts: [{path, file}], list, layout, encoding, output, oneFile,
//    keep}
//                                              -> {done, results?, oneFile?}

let engine = null;
function Engine() {
  engine ??= KelvaneEngine();
  return engine;
}

// A filter pattern: a regular expression in any letter case, anywhere in
// the path. The page ends this worker when it takes too long.
function Filter(m) {
  let re;
  try {
    re = new RegExp(m.pattern, "i");
  } catch (e) {
    return {error: e.message};
  }
  return {matches: m.paths.map((p) => re.test(p))};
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
// kReadAhead bytes. Reports how far the engine has read into the current
// text, at most every 50 ms.
const kReadAhead = 32 << 20;
const kEio = 29;  // emscripten's EIO
const kLargestText = 2 ** 31 - 1;
function WatchReading(Module, onRead) {
  const ops = Module.FS.filesystems.WORKERFS.stream_ops;
  const reader = new FileReaderSync();
  let window = {node: null, at: 0, bytes: new Uint8Array(0)};
  let last = 0;
  ops.read = function(stream, buffer, offset, length, position) {
    const node = stream.node;
    if (position >= node.size) return 0;
    if (window.node !== node || position < window.at ||
        position + Math.min(length, node.size - position) > window.at + window.bytes.length) {
      const piece = node.contents.slice(position, position + Math.max(length, kReadAhead));
      try {
        window = {node, at: position, bytes: new Uint8Array(reader.readAsArrayBuffer(piece))};
      } catch {
        // Gone or changed since it was chosen: a read error the engine
        // reports for this text, as it does on disk.
        throw new Module.FS.ErrnoError(kEio);
      }
    }
    const from = position - window.at;
    const n = Math.min(length, window.bytes.length - from);
    buffer.set(window.bytes.subarray(from, from + n), offset);
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      onRead(position + n, node.size);
    }
    return n;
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
function Run(Module, m) {
  MountTexts(Module, m.texts);
  try {
    return RunTexts(Module, m);
  } finally {
    // The worker serves the next run too, with its engine compiled.
    Module.FS.chdir("/");
    Module.FS.unmount("/texts");
    Module.FS.rmdir("/texts");
    WatchReading(Module, () => {});
  }
}

function RunTexts(Module, m) {
  let index = 0;
  WatchReading(Module, (done, size) => postMessage({kind: "progress", index, done, size}));
  const layout = m.layout;
  const kept = [];  // [name, chunks]
  const claims = new Module.Claims();
  let chunks = [];
  const NewResult = () => new Module.Result(m.list, layout.lineNo, layout.paraNo, layout.senTag,
                                            (bytes) => chunks.push(bytes));
  let one = m.oneFile ? NewResult() : null;
  for (; index < m.texts.length; ++index) {
    const path = m.texts[index].path;
    const size = m.texts[index].file?.size ?? 0;
    postMessage({kind: "progress", index, done: 0, size});
    // emscripten's file system reads at offsets below 2 GiB only.
    const tooLarge = size >= kLargestText ? `Cannot open file "${path}". File too large` : "";
    if (one) {
      const text = tooLarge ? {error: tooLarge} : one.segment(path, m.encoding, false, m.output);
      postMessage({kind: "text", index, ...text});
      continue;
    }
    const name = Module.resultName(path);
    let text = {error: tooLarge || claims.claim(name)};
    if (!text.error) {
      const result = NewResult();
      text = result.segment(path, m.encoding, true, m.output);
      result.flush();
      result.delete();
    }
    if (!text.error && m.keep) kept.push([name, chunks]);
    postMessage({kind: "text", index, ...text, name,
                 blob: text.error || m.keep ? null : new Blob(chunks)});
    chunks = [];
  }
  claims.delete();
  const answer = {done: true};
  if (one) {
    one.flush();
    one.delete();
    answer.oneFile = new Blob(chunks);
  } else if (kept.length === 1) {
    const [name, only] = kept[0];
    answer.results = {name: name.slice(name.lastIndexOf("/") + 1), blob: new Blob(only)};
  } else if (kept.length > 1) {
    const files = {};
    for (const [name, parts] of kept) files[name] = Concat(parts);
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
    if (m.kind === "filter") {
      answer = Filter(m);
    } else {
      const Module = await Engine();
      if (m.kind === "preview") {
        answer = {preview: Module.preview(m.text, m.list, m.encoding)};
      } else if (m.kind === "count") {
        answer = {count: Module.abbrevCount(m.list)};
      } else if (m.kind === "decide") {
        answer = {encoding: Module.decidedEncoding(m.text, m.encoding)};
      } else if (m.kind === "run") {
        answer = Run(Module, m);
      }
    }
  } catch (e) {
    answer = {error: String(e && e.message || e)};
  }
  postMessage({id: m.id, ...answer});
};

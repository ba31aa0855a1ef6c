// The page's own script: the list, the options, the abbreviation list and
// the run. The engine runs in workers (kelvane-worker.js); this script only
// moves bytes to it and results from it.

const kFilterTimeLimitMs = 1000;  // a pattern that takes longer is stopped
const kPreviewTextLimit = 64 * 1024;
const kPreviewDelayMs = 150;
const kOptionsKey = "kelvane.options";
const kListKey = "kelvane.abbrevs";

const $ = (id) => document.getElementById(id);

// Workers are made from the source of KelvaneWorkerMain, so that nothing is
// fetched by URL: a page opened from a folder may not fetch at all.
let workerUrl = null;
function NewWorker() {
  workerUrl ??= URL.createObjectURL(
      new Blob(["(" + KelvaneWorkerMain.toString() + ")()"], {type: "text/javascript"}));
  return new Worker(workerUrl);
}

// A worker answering one request at a time by id.
class TEngineWorker {
  constructor() {
    this.worker = NewWorker();
    this.next = 1;
    this.waiting = new Map();
    this.onOther = null;
    this.worker.onerror = (event) => Say(event.message, "error");
    this.worker.onmessage = (event) => {
      const m = event.data;
      const answer = this.waiting.get(m.id);
      if (answer) {
        this.waiting.delete(m.id);
        answer(m);
      } else if (this.onOther) {
        this.onOther(m);
      }
    };
  }
  Ask(message, transfer = []) {
    const id = this.next++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({id, ...message}, transfer);
    });
  }
  End() {
    this.worker.terminate();
    for (const answer of this.waiting.values()) answer({ended: true});
    this.waiting.clear();
  }
}

// ---- messages -------------------------------------------------------------

function Say(text, kind = "") {
  const p = document.createElement("p");
  p.textContent = text;
  if (kind) p.className = kind;
  $("memoMessages").append(p);
  p.scrollIntoView({block: "nearest"});
}

function Ask(dialog) {
  return new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue), {once: true});
    dialog.showModal();
  });
}

// ---- the file list --------------------------------------------------------

// Items: {path, file (File) or handle (FileSystemFileHandle), folder
// (FileSystemDirectoryHandle, when the browser can write beside the text),
// checked, li}.
const items = [];
let selectedCount = 0;
let current = -1;

function FolderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

function IsText(name) { return /\.txt$/i.test(name); }

function SetCurrent(index) {
  if (current >= 0 && items[current]) items[current].li.classList.remove("current");
  current = index;
  if (index < 0) return;
  items[index].li.classList.add("current");
  items[index].li.scrollIntoView({block: "nearest"});
  $("lblDir").textContent = FolderOf(items[index].path);
}

function RefreshCounts() {
  selectedCount = items.filter((item) => item.checked).length;
  $("lblFileInfo").textContent =
      selectedCount + " file(s) selected, " + items.length + " file(s) in the list.";
  $("btnSeg").disabled = selectedCount === 0 || running;
  $("gbxSettings").disabled = selectedCount === 0 || running;
}

function SetChecked(item, checked) {
  item.checked = checked;
  item.li.querySelector("input").checked = checked;
}

function EnablePanel() {
  $("plSettings").classList.remove("disabled");
  for (const id of ["edtFileFilter", "btnSelAll", "btnClearSel"]) $(id).disabled = false;
  edtFileFilterChange();
}

function AddItem(entry) {
  const li = document.createElement("li");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.checked = true;
  const name = document.createElement("span");
  name.textContent = entry.path;
  li.append(box, name);
  const item = {...entry, checked: true, li};
  box.addEventListener("change", () => {
    item.checked = box.checked;
    SetCurrent(items.indexOf(item));
    RefreshCounts();
  });
  li.addEventListener("click", (event) => {
    if (event.target !== box) SetCurrent(items.indexOf(item));
  });
  items.push(item);
  $("clbFileList").append(li);
}

// Adds the chosen texts ({path, file | handle, folder}), as choosing a
// folder does in the window: asks first whether to clear a list that holds
// items, reports texts already listed.
async function AddTexts(entries) {
  entries = entries.filter((e) => IsText(e.path));
  entries.sort((a, b) => a.path.localeCompare(b.path, undefined, {numeric: true, sensitivity: "base"}));
  if (items.length > 0 && (await Ask($("dlgConfirm"))) === "yes") {
    items.length = 0;
    current = -1;
    $("clbFileList").replaceChildren();
  }
  const listed = new Map(items.map((item, i) => [item.path.toLowerCase(), i]));
  const duplicates = [];
  let firstDuplicate = -1;
  for (const entry of entries) {
    const at = listed.get(entry.path.toLowerCase());
    if (at !== undefined) {
      if (duplicates.length === 0) firstDuplicate = at;
      duplicates.push(entry.path);
      continue;
    }
    listed.set(entry.path.toLowerCase(), items.length);
    AddItem(entry);
    $("lblDir").textContent = FolderOf(entry.path);
  }
  // One message for all of them, as the window's one box: a folder chosen
  // again may hold thousands.
  if (duplicates.length > 0) {
    Say((await previewWorker.Ask({kind: "alreadyListed", paths: duplicates})).message);
  }
  if (firstDuplicate >= 0) SetCurrent(firstDuplicate);
  if (items.length === 0) return;
  EnablePanel();
  RefreshCounts();
}

// A folder's own .txt files, as the window lists them.
function FromFolderInput(files) {
  return [...files]
      .filter((f) => f.webkitRelativePath.split("/").length === 2)
      .map((f) => ({path: f.webkitRelativePath, file: f}));
}

async function FromFolderHandle(folder) {
  const entries = [];
  for await (const handle of folder.values()) {
    if (handle.kind === "file" && IsText(handle.name)) {
      entries.push({path: folder.name + "/" + handle.name, handle, folder});
    }
  }
  return entries;
}

// Dropped files, and the .txt files directly inside dropped folders.
async function FromDrop(dataTransfer) {
  const entries = [];
  const read = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  const file = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  for (const dropped of [...dataTransfer.items].map((i) => i.webkitGetAsEntry()).filter(Boolean)) {
    if (dropped.isFile) {
      entries.push({path: dropped.name, file: await file(dropped)});
      continue;
    }
    const reader = dropped.createReader();
    for (let batch = await read(reader); batch.length > 0; batch = await read(reader)) {
      for (const entry of batch) {
        if (entry.isFile) entries.push({path: dropped.name + "/" + entry.name, file: await file(entry)});
      }
    }
  }
  return entries;
}

async function TextFile(item) { return item.file ?? (await item.handle.getFile()); }

function btnSelAllClick() {
  for (const item of items) SetChecked(item, true);
  RefreshCounts();
}

function btnClearSelClick() {
  for (const item of items) SetChecked(item, false);
  RefreshCounts();
}

// The filter edit's text without the bytes up to the space at either end,
// as the window trims it (an ideographic space stays).
function FilterPattern() { return $("edtFileFilter").value.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, ""); }

function edtFileFilterChange() {
  $("btnFilter").disabled = FilterPattern() === "";
}

// Ticks exactly the items whose path the pattern matches: the window's
// filter (RE2, in the engine), in a worker of its own. RE2 takes time in
// proportion to the paths, but a long list and a large pattern can still
// take seconds: the worker is ended when it takes too long, so that the page
// always answers. A pattern refused, or stopped, changes no tick.
let filterWorker = null;
async function btnFilterClick() {
  const pattern = FilterPattern();
  if (items.length === 0 || pattern === "") return;
  filterWorker ??= new TEngineWorker();
  const worker = filterWorker;
  const timer = setTimeout(() => {
    if (filterWorker === worker) filterWorker = null;
    worker.End();
  }, kFilterTimeLimitMs);
  const answer = await worker.Ask({kind: "filter", pattern, paths: items.map((i) => i.path)});
  clearTimeout(timer);
  if (answer.ended) {
    Say("The pattern \"" + pattern + "\" took longer than " + kFilterTimeLimitMs / 1000 +
        " second(s) and was stopped.", "error");
    return;
  }
  if (answer.error) {
    Say(answer.error, "error");
    return;
  }
  answer.matches.forEach((match, i) => {
    SetChecked(items[i], match);
    if (match) SetCurrent(i);
  });
  RefreshCounts();
}

// ---- options --------------------------------------------------------------

const kOptionIds = ["ckbOneFile", "cbxSenTag", "cbxLineNo", "cbxParaNo"];

function LoadOptions() {
  let saved = {};
  try {
    saved = JSON.parse(localStorage.getItem(kOptionsKey)) ?? {};
  } catch {}
  for (const id of kOptionIds) $(id).checked = saved[id] === true;
  if (["gbk", "utf-8", "auto"].includes(saved.encoding)) $("cbbEncoding").value = saved.encoding;
  if (["same", "utf-8"].includes(saved.output)) $("cbbResultEncoding").value = saved.output;
  if (["parts", "extended"].includes(saved.rules)) $("cbbRules").value = saved.rules;
  if (["line", "blank"].includes(saved.paragraphs)) $("cbbParagraphs").value = saved.paragraphs;
}

function SaveOptions() {
  const saved = {encoding: $("cbbEncoding").value, output: $("cbbResultEncoding").value,
                 rules: $("cbbRules").value, paragraphs: $("cbbParagraphs").value};
  for (const id of kOptionIds) saved[id] = $(id).checked;
  localStorage.setItem(kOptionsKey, JSON.stringify(saved));
}

// ---- the abbreviation list ------------------------------------------------

// The list as text in the editor and as the bytes a run reads: UTF-8 when
// its bytes are UTF-8, GBK when they are GBK (the engine reads and writes
// it), else one character a byte, so that any bytes come back as they were;
// CR LF kept when the list had it.
const list = {text: "", utf8: true, crlf: false, gbk: false};

function HexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

function ListFromBytes(bytes) {
  let text;
  let utf8 = true;
  try {
    text = new TextDecoder("utf-8", {fatal: true, ignoreBOM: true}).decode(bytes);
  } catch {
    utf8 = false;
    text = Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  }
  return {text: text.replaceAll("\r\n", "\n"), utf8, crlf: text.includes("\r\n")};
}

// A list that is not UTF-8 as the window shows it: GBK when its bytes
// are GBK, else one character a byte.
async function ImportedList(bytes) {
  const l = ListFromBytes(bytes);
  if (l.utf8) return l;
  const {text} = await previewWorker.Ask({kind: "listText", bytes: Uint8Array.from(bytes, (b) => b)});
  return text === null ? l : {text: text.replaceAll("\r\n", "\n"), utf8: false, crlf: l.crlf, gbk: true};
}

// What a run reads: bytes, or a GBK list for the engine to write.
function ListBytes(l) {
  if (l.gbk) return {gbk: l.text, crlf: l.crlf};
  const text = l.crlf ? l.text.replaceAll("\n", "\r\n") : l.text;
  if (l.utf8) return new TextEncoder().encode(text);
  // A line with a character no byte stands for counts as "?"s, as in the
  // window; Save refuses it.
  const lines = text.split("\n").map((line) => (Unwritable(line) ? "?".repeat(line.length) : line));
  return Uint8Array.from(lines.join("\n"), (c) => c.charCodeAt(0));
}

const Unwritable = (line) => [...line].some((c) => c.charCodeAt(0) > 0xff);

function SavedList() {
  try {
    const saved = JSON.parse(localStorage.getItem(kListKey));
    if (saved && typeof saved.text === "string") return saved;
  } catch {}
  return ListFromBytes(HexBytes(kShippedListHex));
}

function EditedList() { return {...list, text: $("memoAbbrevs").value}; }

function ShowList(l) {
  Object.assign(list, l);
  $("memoAbbrevs").value = l.text;
  memoAbbrevsChange();
}

function ListModified() { return $("memoAbbrevs").value !== SavedList().text; }

let previewWorker = null;
let previewTimer = 0;

async function memoAbbrevsChange() {
  const modified = ListModified();
  $("btnSaveAbbrevs").disabled = !modified;
  $("btnRevertAbbrevs").disabled = !modified;
  $("lblAbbrevError").textContent = "";
  SchedulePreview();
  const answer = await previewWorker.Ask({kind: "count", list: ListBytes(EditedList())});
  $("lblAbbrevCount").textContent = answer.count + " entries";
}

// A list that is not UTF-8 saves only when its encoding has bytes for
// every entry: "?" for the others would change them behind the editor's
// back.
async function btnSaveAbbrevsClick() {
  const edited = EditedList();
  let unwritable = [];
  if (edited.gbk) {
    unwritable = (await previewWorker.Ask({kind: "gbkList", text: edited.text, crlf: false})).unwritable;
  } else if (!edited.utf8) {
    unwritable = edited.text.split("\n").filter(Unwritable);
  }
  if (unwritable.length > 0) {
    $("lblAbbrevError").textContent = (await previewWorker.Ask(
        {kind: "unwritable", encoding: edited.gbk ? "gbk" : "auto", entries: unwritable})).message;
    return;
  }
  localStorage.setItem(kListKey, JSON.stringify(edited));
  memoAbbrevsChange();
}

async function btnExportAbbrevsClick() {
  let bytes = ListBytes(EditedList());
  if (!(bytes instanceof Uint8Array)) {
    bytes = (await previewWorker.Ask({kind: "gbkList", text: bytes.gbk, crlf: bytes.crlf})).bytes;
  }
  Download(new Blob([bytes]), "abbrev.ini");
}

function SchedulePreview() {
  clearTimeout(previewTimer);
  previewTimer = setTimeout(tmrPreviewTimer, kPreviewDelayMs);
}

// The sentences of the typed text with the list as edited, cut by the rules
// and paragraphs chosen: the engine's preview, every kept entry in bold.
// Typed text goes to the engine as UTF-8 (browsers cannot write GBK); both
// encodings read the same characters the same way.
async function tmrPreviewTimer() {
  const text = new TextEncoder().encode($("memoPreviewText").value);
  const answer = await previewWorker.Ask(
      {kind: "preview", text, list: ListBytes(EditedList()), encoding: "utf-8",
       rules: $("cbbRules").value, paragraphs: $("cbbParagraphs").value});
  if (!answer.preview) return;
  const decoder = new TextDecoder(answer.preview.encoding === "gbk" ? "gbk" : "utf-8");
  const lines = [];
  let paraNo = 0, senNo = 0;
  for (const sentence of answer.preview.sentences) {
    senNo = sentence.paraNo === paraNo ? senNo + 1 : 1;
    paraNo = sentence.paraNo;
    const line = document.createElement("div");
    line.append(paraNo + "\t" + senNo + "\t");
    let at = 0;
    for (let k = 0; k < sentence.kept.length; k += 2) {
      const [begin, end] = [sentence.kept[k], sentence.kept[k + 1]];
      line.append(decoder.decode(sentence.text.subarray(at, begin)));
      const entry = decoder.decode(sentence.text.subarray(begin, end));
      const bold = document.createElement("b");
      bold.textContent = entry;
      bold.title = sentence.listed[k / 2] ? "Not cut here: \"" + entry + "\" is in the list"
                                          : "Not cut here: the extended rules know \"" + entry + "\"";
      line.append(bold);
      at = end;
    }
    line.append(decoder.decode(sentence.text.subarray(at)));
    lines.push(line);
  }
  $("memoPreview").replaceChildren(...lines);
}

// The first paragraphs (up to 64 KB, whole lines) of the current text.
async function btnUseCurrentTextClick() {
  const item = items[current] ?? items.find((i) => i.checked);
  if (!item) return;
  let bytes = new Uint8Array(await (await TextFile(item)).slice(0, kPreviewTextLimit + 1).arrayBuffer());
  if (bytes.length > kPreviewTextLimit) {
    const end = bytes.subarray(0, kPreviewTextLimit).lastIndexOf(0x0a);
    bytes = bytes.subarray(0, end >= 0 ? end + 1 : kPreviewTextLimit);
  }
  const answer = await previewWorker.Ask({kind: "decide", text: bytes, encoding: $("cbbEncoding").value});
  $("memoPreviewText").value = new TextDecoder(answer.encoding === "gbk" ? "gbk" : "utf-8").decode(bytes);
  SchedulePreview();
}

async function btnImportAbbrevsChange() {
  const file = $("inpAbbrevs").files[0];
  if (!file) return;
  ShowList(await ImportedList(new Uint8Array(await file.arrayBuffer())));
  $("inpAbbrevs").value = "";
}

function Download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// ---- the run --------------------------------------------------------------

let running = false;
let runWorker = null;
// The next run's worker, made and its engine compiled ahead, so that a run
// starts at once; a run that ends by itself leaves its worker to the next.
// Cancelling a run is ending its worker.
let nextRunWorker = null;
function ReadyRunWorker() {
  nextRunWorker = new TEngineWorker();
  nextRunWorker.Ask({kind: "count", list: new Uint8Array(0)});
}

function SetRunning(on) {
  running = on;
  $("plProgress").hidden = !on;
  for (const id of ["btnChoseText", "btnChoseFolder", "edtFileFilter", "btnFilter", "btnSelAll",
                    "btnClearSel", "cbbEncoding", "cbbResultEncoding", "cbbRules", "cbbParagraphs"]) {
    $(id).disabled = on || (["edtFileFilter", "btnFilter", "btnSelAll", "btnClearSel"].includes(id) &&
                            items.length === 0);
  }
  for (const item of items) item.li.querySelector("input").disabled = on;
  if (!on) edtFileFilterChange();
  RefreshCounts();
}

// Where per-file results go: beside the texts when every ticked text came
// from a folder the browser may write to and the user agrees, else a
// download: a result alone as it is, more in one zip.
async function MayWriteBeside(ticked) {
  if (!ticked.every((item) => item.folder)) return false;
  try {
    for (const folder of new Set(ticked.map((item) => item.folder))) {
      if ((await folder.requestPermission({mode: "readwrite"})) !== "granted") return false;
    }
  } catch {
    return false;  // the browser would not ask: download instead
  }
  return true;
}

// A result written beside its text as its bytes come: into the browser's
// file aside, put in place on close, so that a result is whole or absent.
// The file is made at the first bytes (or at the end, for an empty
// result); one that was not there before goes again when its text fails.
// Bytes go to the file 16 MB at a time, as Blobs queued on the file's
// stream without waiting for the one before: the browser writes a Blob
// without the page, and writes in a queue go on one after another.
class TBesideWriter {
  constructor(item, name) {
    this.folder = item.folder;
    this.base = name.slice(name.lastIndexOf("/") + 1);
    this.writer = null;
    this.made = false;
    this.opened = null;
    this.pending = [];
    this.pendingSize = 0;
  }
  Open() {
    this.opened ??= (async () => {
      this.made = await this.folder.getFileHandle(this.base).then(() => false, () => true);
      const file = await this.folder.getFileHandle(this.base, {create: true});
      this.writer = (await file.createWritable()).getWriter();
    })();
    return this.opened;
  }
  Write(bytes) {
    this.pending.push(bytes);
    this.pendingSize += bytes.length;
    if (this.pendingSize >= kBlobPiece) this.Flush();
  }
  Flush() {
    const blob = new Blob(this.pending);
    this.pending = [];
    this.pendingSize = 0;
    // A write that fails fails the close, which reports it.
    this.Open().then(() => this.writer.write(blob)).catch(() => {});
  }
  Close() {
    if (this.pendingSize > 0) this.Flush();
    return this.Open().then(() => this.writer.close());
  }
  async Drop() {
    if (!this.opened) return;
    this.pending = [];
    await this.opened.catch(() => {});
    await this.writer?.abort().catch(() => {});
    if (this.made) await this.folder.removeEntry(this.base).catch(() => {});
  }
}

// Bytes gathered into a Blob as they come: a few MB at a time in the page,
// the rest in Blobs, which the browser keeps outside the page's memory.
const kBlobPiece = 16 << 20;
class TBlobParts {
  constructor() {
    this.blobs = [];
    this.pending = [];
    this.pendingSize = 0;
  }
  Add(bytes) {
    this.pending.push(bytes);
    this.pendingSize += bytes.length;
    if (this.pendingSize >= kBlobPiece) this.Fold();
  }
  Fold() {
    if (this.pending.length === 0) return;
    this.blobs.push(new Blob(this.pending));
    this.pending = [];
    this.pendingSize = 0;
  }
  Whole() {
    this.Fold();
    return new Blob(this.blobs);
  }
}

// The CRC-32 a zip keeps of each file, fed in pieces.
const kCrcTable = Int32Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
class TCrc32 {
  constructor() { this.c = -1; }
  Add(bytes) {
    let c = this.c;
    for (let i = 0; i < bytes.length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    this.c = c;
  }
  Value() { return ~this.c >>> 0; }
}

// A zip of results stored as they are ([{name, blob, crc}]): the headers
// are made here and the results' Blobs go into it as they are, not copied
// again into the page's memory.
function ZipOf(entries) {
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = (Math.max(0, now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const parts = [], central = [];
  let offset = 0;
  // The fields a local header and a central one share, from `at` on.
  const Common = (view, at, e, name, flags) => {
    view.setUint16(at, 20, true);  // the version needed: 2.0
    view.setUint16(at + 2, flags, true);
    view.setUint16(at + 4, 0, true);  // stored
    view.setUint16(at + 6, time, true);
    view.setUint16(at + 8, date, true);
    view.setUint32(at + 10, e.crc, true);
    view.setUint32(at + 14, e.blob.size, true);
    view.setUint32(at + 18, e.blob.size, true);
    view.setUint16(at + 22, name.length, true);
  };
  for (const e of entries) {
    const name = new TextEncoder().encode(e.name);
    const flags = /^[\x00-\x7f]*$/.test(e.name) ? 0 : 0x800;  // a UTF-8 name
    const local = new DataView(new ArrayBuffer(30 + name.length));
    local.setUint32(0, 0x04034b50, true);
    Common(local, 4, e, name, flags);
    new Uint8Array(local.buffer).set(name, 30);
    const entry = new DataView(new ArrayBuffer(46 + name.length));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);  // made by 2.0
    Common(entry, 6, e, name, flags);
    entry.setUint32(42, offset, true);
    new Uint8Array(entry.buffer).set(name, 46);
    parts.push(local.buffer, e.blob);
    central.push(entry.buffer);
    offset += local.byteLength + e.blob.size;
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, central.reduce((n, c) => n + c.byteLength, 0), true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], {type: "application/zip"});
}

async function btnSegClick() {
  const start = performance.now();
  const ticked = items.filter((item) => item.checked);
  const oneFile = $("ckbOneFile").checked;
  const beside = !oneFile && (await MayWriteBeside(ticked));
  if (ListModified()) {
    Say("The abbreviation list has edits that are not saved: this run reads the list as saved.");
  }
  SetRunning(true);
  $("ProgressBar1").max = ticked.length;
  $("ProgressBar1").value = 0;
  let cancelled = false;
  let answer = null;
  const writes = [];
  // The results as they come: written beside the texts, or gathered for
  // the download (one result as it is, more in one zip), or one result.
  const besides = new Map();  // index -> TBesideWriter
  const gathered = new Map();  // index -> {name, parts, crc}
  const kept = [];  // {name, blob, crc}
  const zipped = !oneFile && !beside && ticked.length > 1;
  const one = oneFile ? new TBlobParts() : null;
  // What the closing message tells, in the order it came: the engine's
  // report (run_report.h) makes the message, as it makes the window's.
  const events = [];
  let held = 0;  // one file: texts whose results wait for the save dialog
  try {
    const texts = [];
    // A text whose file is gone goes without one: the engine reports it.
    for (const item of ticked) {
      texts.push({path: item.path, file: await TextFile(item).catch(() => null)});
    }
    runWorker = nextRunWorker;
    runWorker.onOther = (m) => {
      if (m.kind === "progress") {
        $("ProgressBar1").value = m.index + (m.size ? m.done / m.size : 0);
        $("pgbFile").max = m.size || 1;
        $("pgbFile").value = m.done;
        SetCurrent(items.indexOf(ticked[m.index]));
      } else if (m.kind === "begin") {
        if (beside) {
          besides.set(m.index, new TBesideWriter(ticked[m.index], m.name));
        } else if (!oneFile) {
          gathered.set(m.index, {name: m.name, parts: new TBlobParts(), crc: zipped ? new TCrc32() : null});
        }
      } else if (m.kind === "bytes") {
        if (one) {
          one.Add(m.bytes);
        } else if (beside) {
          besides.get(m.index).Write(m.bytes);
        } else {
          const g = gathered.get(m.index);
          g.parts.Add(m.bytes);
          g.crc?.Add(m.bytes);
        }
      } else if (m.kind === "text") {
        $("ProgressBar1").value = m.index + 1;
        const path = ticked[m.index].path;
        const writer = besides.get(m.index);
        besides.delete(m.index);
        const g = gathered.get(m.index);
        gathered.delete(m.index);
        if (m.looksUtf8) events.push(["looksUtf8", path]);
        if (m.error) {
          events.push(["failure", path, m.error]);
          if (writer) writes.push(writer.Drop());
          return;
        }
        if (m.nul) events.push(["nul", path, m.nulAt]);
        if (oneFile) {
          ++held;
        } else if (writer) {
          writes.push(writer.Close().then(
              () => events.push(["written", 1]),
              async (e) => {
                await writer.Drop();
                events.push(["failure", path, (await previewWorker.Ask(
                    {kind: "cantSave", name: m.name, reason: e.message})).message]);
              }));
        } else {
          kept.push({name: g.name, blob: g.parts.Whole(), crc: g.crc?.Value()});
          events.push(["written", 1]);
        }
      }
    };
    answer = await runWorker.Ask({
      kind: "run",
      texts,
      list: ListBytes(SavedList()),
      layout: {lineNo: $("cbxLineNo").checked, paraNo: $("cbxParaNo").checked,
               senTag: $("cbxSenTag").checked},
      encoding: $("cbbEncoding").value,
      output: $("cbbResultEncoding").value,
      rules: $("cbbRules").value,
      paragraphs: $("cbbParagraphs").value,
      oneFile,
    });
    cancelled = answer.ended === true;
    // A run cancelled or failed leaves no result half written.
    for (const writer of besides.values()) writes.push(writer.Drop());
    besides.clear();
    await Promise.all(writes);
  } finally {
    if (runWorker && (!answer || answer.ended || answer.error)) {
      runWorker.End();
      ReadyRunWorker();
    }
    if (runWorker) runWorker.onOther = null;
    runWorker = null;
    SetRunning(false);
  }
  if (!cancelled && kept.length === 1) {
    const [only] = kept;
    answer.results = {name: only.name.slice(only.name.lastIndexOf("/") + 1), blob: only.blob};
  } else if (!cancelled && kept.length > 1) {
    answer.results = {name: "kelvane-results.zip", blob: ZipOf(kept)};
  }
  if (one) answer.oneFile = one.Whole();
  if (answer.error) Say(answer.error, "error");
  const ms = Math.round(performance.now() - start);
  if (cancelled) {
    Say("The run was cancelled after " + ms / 1000 + " second(s); results not yet saved were dropped.");
    return;
  }
  // Where the results went, said before the closing message: a download
  // lands where the browser puts downloads, which the page cannot show.
  const Downloaded = (name) => Say("The results were downloaded as \"" + name +
                                   "\", into the browser's downloads folder.");
  if (answer.results) {
    Download(answer.results.blob, answer.results.name);
    Downloaded(answer.results.name);
  }
  if (beside && events.some((e) => e[0] === "written")) {
    const folders = [...new Set(ticked.map((item) => "\"" + item.folder.name + "\""))].join(", ");
    Say("The results were written into the folder " + folders + ", beside the texts.");
  }
  if (answer.oneFile && held > 0) {
    const dialog = $("dlgSave");
    if ((await Ask(dialog)) === "save") {
      const typed = $("edtSaveName").value.trim();
      const name = (await previewWorker.Ask({kind: "saveName", typed})).name;
      Download(answer.oneFile, name);
      Downloaded(name);
      events.push(["written", held]);
    } else {
      events.push(["cancelled", held]);
    }
  }
  Say((await previewWorker.Ask({kind: "report", events, ms})).message);
}

function btnCancelClick() {
  runWorker?.End();
}

// ---- start-up -------------------------------------------------------------

function ShowPage(tab) {
  for (const [button, page] of [["tabSettingsButton", "tabSettings"], ["tabAbbrevsButton", "tabAbbrevs"],
                                ["tabAboutButton", "tabAbout"]]) {
    $(button).setAttribute("aria-selected", String(page === tab));
    $(page).hidden = page !== tab;
  }
}

function FormCreate() {
  previewWorker = new TEngineWorker();
  // The filter's engine compiled ahead, so that its time limit is the
  // pattern's alone.
  filterWorker = new TEngineWorker();
  filterWorker.Ask({kind: "count", list: new Uint8Array(0)});
  ReadyRunWorker();
  window.addEventListener("beforeunload", (event) => {
    if (running || ListModified()) event.preventDefault();
  });
  LoadOptions();
  for (const id of [...kOptionIds, "cbbEncoding", "cbbResultEncoding", "cbbRules", "cbbParagraphs"]) {
    $(id).addEventListener("change", SaveOptions);
  }
  for (const id of ["cbbRules", "cbbParagraphs"]) {
    $(id).addEventListener("change", SchedulePreview);
  }
  ShowList(SavedList());

  $("tabSettingsButton").addEventListener("click", () => ShowPage("tabSettings"));
  $("tabAbbrevsButton").addEventListener("click", () => ShowPage("tabAbbrevs"));
  $("tabAboutButton").addEventListener("click", () => ShowPage("tabAbout"));
  $("btnChoseText").addEventListener("click", () => $("inpFiles").click());
  $("inpFiles").addEventListener("change", async () => {
    await AddTexts([...$("inpFiles").files].map((f) => ({path: f.name, file: f})));
    $("inpFiles").value = "";
  });
  $("btnChoseFolder").addEventListener("click", async () => {
    if (!window.showDirectoryPicker) {
      $("inpFolder").click();
      return;
    }
    let folder;
    try {
      folder = await window.showDirectoryPicker({id: "texts"});
    } catch {
      return;  // cancelled
    }
    await AddTexts(await FromFolderHandle(folder));
  });
  $("inpFolder").addEventListener("change", async () => {
    await AddTexts(FromFolderInput($("inpFolder").files));
    $("inpFolder").value = "";
  });
  const list = $("clbFileList");
  list.addEventListener("dragover", (event) => {
    event.preventDefault();
    list.classList.add("drop");
  });
  list.addEventListener("dragleave", () => list.classList.remove("drop"));
  list.addEventListener("drop", async (event) => {
    event.preventDefault();
    list.classList.remove("drop");
    if (!running) await AddTexts(await FromDrop(event.dataTransfer));
  });
  $("btnSelAll").addEventListener("click", btnSelAllClick);
  $("btnClearSel").addEventListener("click", btnClearSelClick);
  $("btnFilter").addEventListener("click", btnFilterClick);
  $("edtFileFilter").addEventListener("input", edtFileFilterChange);
  $("edtFileFilter").addEventListener("keydown", (event) => {
    if (event.key === "Enter" && FilterPattern() !== "") btnFilterClick();
  });
  $("btnSeg").addEventListener("click", btnSegClick);
  $("btnCancel").addEventListener("click", btnCancelClick);

  $("memoAbbrevs").addEventListener("input", memoAbbrevsChange);
  $("memoPreviewText").addEventListener("input", SchedulePreview);
  $("btnSaveAbbrevs").addEventListener("click", btnSaveAbbrevsClick);
  $("btnRevertAbbrevs").addEventListener("click", () => ShowList(SavedList()));
  $("btnShippedAbbrevs").addEventListener("click",
                                          () => ShowList(ListFromBytes(HexBytes(kShippedListHex))));
  $("btnImportAbbrevs").addEventListener("click", () => $("inpAbbrevs").click());
  $("inpAbbrevs").addEventListener("change", btnImportAbbrevsChange);
  $("btnExportAbbrevs").addEventListener("click", btnExportAbbrevsClick);
  $("btnUseCurrentText").addEventListener("click", btnUseCurrentTextClick);
  RefreshCounts();
  $("lblFileInfo").textContent = "";
  document.body.dataset.ready = "true";
}

FormCreate();

// The page in headless Chromium or Firefox, served on 127.0.0.1 and opened
// from its folder: every result is compared with kelvane-seg's bytes for
// the same texts, options, list and encoding. Run by scripts/web-test.sh,
// once for each browser:
//   node --test web/tests/
//   KELVANE_BROWSER=firefox node --test web/tests/
// KELVANE_SEG names kelvane-seg, KELVANE_WEB_PAGE the built page,
// KELVANE_CHROMIUM and KELVANE_FIREFOX the browsers, and
// KELVANE_WEB_SCREENSHOT where the screenshot goes (Chromium's).
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {fileURLToPath, pathToFileURL} from "node:url";
import zlib from "node:zlib";

import {unzipSync} from "fflate";
import puppeteer from "puppeteer-core";

const kRoot = fileURLToPath(new URL("../..", import.meta.url));
const kPage = process.env.KELVANE_WEB_PAGE ?? path.join(kRoot, "build/web/web/page");
const kSeg = process.env.KELVANE_SEG ?? path.join(kRoot, "build/default/cli/kelvane-seg");
const kShot = process.env.KELVANE_WEB_SCREENSHOT ??
    path.join(kRoot, (process.env.KELVANE_BROWSER ?? "chromium") === "firefox" ? "build/web/web-firefox.png"
                                                                               : "build/web/web.png");
const kList = path.join(kRoot, "data/abbrev.ini");
const kWork = fs.mkdtempSync(path.join(os.tmpdir(), "kelvane-web-"));
const kEncodings = ["gbk", "utf-8", "auto"];
// Firefox is driven over WebDriver BiDi, Chromium over its own protocol;
// what only Chromium has (its folder picker, file drops the driver can
// make) is tested in Chromium alone.
const kFirefox = (process.env.KELVANE_BROWSER ?? "chromium") === "firefox";
// Firefox has no folder picker and its folder handles no permission to
// ask, so a page there always downloads; its driver cannot hand a folder
// to a folder input nor drop files.
const kChromiumOnly = {skip: kFirefox && "Chromium's alone (folder picker, folder input, drops)"};

let server, browser, baseUrl;

// ---- the texts and kelvane-seg ---------------------------------------------

// The samples, and the full-width one as UTF-8 with and without a
// byte-order mark, so that every encoding has something to tell apart.
function MakeTexts() {
  const dir = path.join(kWork, "texts");
  fs.mkdirSync(dir);
  for (const name of fs.readdirSync(path.join(kRoot, "samples"))) {
    fs.copyFileSync(path.join(kRoot, "samples", name), path.join(dir, name));
  }
  const gbk = fs.readFileSync(path.join(dir, "fullwidth-gbk.txt"));
  const utf8 = spawnSync("iconv", ["-f", "GBK", "-t", "UTF-8"], {input: gbk}).stdout;
  assert.ok(utf8.length > gbk.length);
  fs.writeFileSync(path.join(dir, "fullwidth-utf8.txt"), utf8);
  fs.writeFileSync(path.join(dir, "fullwidth-utf8-bom.txt"),
                   Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), utf8]));
  fs.writeFileSync(path.join(dir, "crlf.txt"),
                   "Mr. Lee came. He sat down!\r\n\r\nJr. Day is near. \"Yes.\" No.\r\n");
  return dir;
}

function SegFlags(layout) {
  return (layout.lineNo ? ["-l"] : []).concat(layout.paraNo ? ["-p"] : [],
                                               layout.senTag ? ["-t"] : [],
                                               ["--output-encoding", layout.output ?? "same"],
                                               layout.rules ? ["--rules", layout.rules] : [],
                                               layout.paragraphs ? ["--paragraphs", layout.paragraphs] : []);
}

// kelvane-seg's per-file results for copies of `files`: name -> bytes.
function SegPerFile(files, encoding, layout, list = kList) {
  const dir = fs.mkdtempSync(path.join(kWork, "seg-"));
  for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  const run = spawnSync(kSeg, ["-j", "1", "-a", list, "-e", encoding, ...SegFlags(layout),
                               ...files.map((f) => path.basename(f))], {cwd: dir});
  const results = {};
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith(".seg"))) {
    results[name] = fs.readFileSync(path.join(dir, name));
  }
  return {results, stderr: run.stderr.toString()};
}

function SegOneFile(files, encoding, layout) {
  const run = spawnSync(kSeg, ["-a", kList, "-e", encoding, ...SegFlags(layout), "-o", "-", ...files],
                        {maxBuffer: 1 << 30});
  return run.stdout;
}

// ---- the page --------------------------------------------------------------

function Serve(dir) {
  const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"};
  const s = http.createServer((request, response) => {
    s.served = (s.served ?? 0) + 1;
    const file = path.join(dir, path.normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)));
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {"Content-Type": types[path.extname(file)] ?? "application/octet-stream"});
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => s.listen(0, "127.0.0.1", () => resolve(s)));
}

// A page in a browser context of its own (its own storage), with downloads
// kept in a folder and every request after the load recorded.
async function OpenPage(url, prepare = null, viewport = {width: 1100, height: 780}) {
  const downloads = fs.mkdtempSync(path.join(kWork, "downloads-"));
  const context = await browser.createBrowserContext(
      kFirefox ? {downloadBehavior: {policy: "allow", downloadPath: downloads}} : {});
  const page = await context.newPage();
  if (prepare) await prepare(page);
  await page.setViewport(viewport);
  const state = {page, context, cdp: null, bidi: null, downloads, names: new Map(), done: [], late: [],
                 errors: []};
  if (kFirefox) {
    // WebDriver BiDi's download events, for this page's folder alone.
    state.bidi = {
      "browsingContext.downloadWillBegin": (e) => state.names.set(e.navigation, e.suggestedFilename),
      "browsingContext.downloadEnd": (e) => {
        if (e.status === "complete" && path.dirname(e.filepath ?? "") === downloads) {
          state.done.push({guid: e.navigation, file: e.filepath});
        }
      },
    };
    for (const [event, on] of Object.entries(state.bidi)) browser.connection.on(event, on);
  } else {
    state.cdp = await browser.target().createCDPSession();
    await state.cdp.send("Browser.setDownloadBehavior",
                         {behavior: "allowAndName", browserContextId: context.id, downloadPath: downloads,
                          eventsEnabled: true});
    state.cdp.on("Browser.downloadWillBegin", (e) => state.names.set(e.guid, e.suggestedFilename));
    state.cdp.on("Browser.downloadProgress", (e) => {
      if (e.state === "completed") state.done.push(e.guid);
    });
  }
  page.on("pageerror", (e) => state.errors.push(e.message));
  page.on("request", (r) => {
    if (state.loaded) state.late.push(r.url());
  });
  await page.goto(url);
  await page.waitForSelector("body[data-ready]");
  state.loaded = true;
  return state;
}

async function Reload(state) {
  state.loaded = false;
  await state.page.reload();
  await state.page.waitForSelector("body[data-ready]");
  state.loaded = true;
}

async function ClosePage(state) {
  assert.deepEqual(state.errors, []);
  // Workers are made from blob: URLs the page holds; nothing else may load.
  assert.deepEqual(state.late.filter((u) => !u.startsWith("blob:")), [],
                   "no network request after the page has loaded");
  await state.cdp?.detach();
  for (const [event, on] of Object.entries(state.bidi ?? {})) browser.connection.off(event, on);
  await state.context.close();
}

// How many downloads have finished and not been taken.
function Finished(state) { return state.done.length; }

// The next finished download: {name, bytes}.
async function NextDownload(state, timeout = 120000) {
  const start = Date.now();
  while (Finished(state) === 0) {
    assert.ok(Date.now() - start < timeout, "no download");
    await new Promise((r) => setTimeout(r, 50));
  }
  if (kFirefox) {
    // Firefox numbers a name already in the folder ("a(1).seg"): each is
    // taken out once read, so that the next keeps the name the page gave.
    const {guid, file} = state.done.shift();
    const bytes = fs.readFileSync(file);
    fs.rmSync(file);
    return {name: state.names.get(guid), bytes};
  }
  const guid = state.done.shift();
  return {name: state.names.get(guid), bytes: fs.readFileSync(path.join(state.downloads, guid))};
}

async function Choose(state, files) {
  const before = await state.page.$$eval("#clbFileList li", (l) => l.length);
  await (await state.page.$("#inpFiles")).uploadFile(...files);
  await state.page.waitForFunction((n) => document.querySelectorAll("#clbFileList li").length > n,
                                   {}, before);
}

// Lists the folder `dir`'s own texts through "Choose Folder". Chromium's
// driver hands the folder to the page's folder input (what the page uses
// where there is no folder picker); Firefox's cannot hand over a folder, so
// there a stand-in picker returns a copy of it in the page's own storage, a
// folder handle of the kind Chromium's picker returns.
async function ChooseFolder(state, dir) {
  const {page} = state;
  if (!kFirefox) {
    await page.evaluate(() => (window.showDirectoryPicker = undefined));
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#btnChoseFolder")]);
    await chooser.accept([dir]);
    return;
  }
  const files = fs.readdirSync(dir, {withFileTypes: true}).filter((e) => e.isFile()).map(
      (e) => ({name: e.name, base64: fs.readFileSync(path.join(dir, e.name)).toString("base64")}));
  await page.evaluate((name, files) => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(name, {recursive: true}).catch(() => {});
      const folder = await root.getDirectoryHandle(name, {create: true});
      for (const f of files) {
        const out = await (await folder.getFileHandle(f.name, {create: true})).createWritable();
        await out.write(Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)));
        await out.close();
      }
      return folder;
    };
  }, path.basename(dir), files);
  await page.click("#btnChoseFolder");
}

async function SetTicked(page, id, on) {
  if ((await page.$eval("#" + id, (e) => e.checked)) !== on) await page.click("#" + id);
}

async function SetOptions(page, {oneFile = false, layout = {}, encoding = "gbk"}) {
  await page.select("#cbbResultEncoding", layout.output ?? "same");
  await page.select("#cbbRules", layout.rules ?? "parts");
  await page.select("#cbbParagraphs", layout.paragraphs ?? "line");
  await SetTicked(page, "ckbOneFile", oneFile);
  await SetTicked(page, "cbxLineNo", !!layout.lineNo);
  await SetTicked(page, "cbxParaNo", !!layout.paraNo);
  await SetTicked(page, "cbxSenTag", !!layout.senTag);
  await page.select("#cbbEncoding", encoding);
}

const kDownloaded = (name) => `The results were downloaded as "${name}", into the browser's downloads folder.`;
const Messages = (page) => page.$$eval("#memoMessages p", (ps) => ps.map((p) => p.textContent));
const Listed = (page) => page.$$eval("#clbFileList li span", (s) => s.map((e) => e.textContent));

// Presses "Segment Now!" and waits for the run's closing message, which it
// returns with the messages before it.
async function Segment(state, oneFileName = null) {
  const {page} = state;
  const before = (await Messages(page)).length;
  await page.click("#btnSeg");
  if (oneFileName !== null) {
    await page.waitForSelector("#dlgSave[open]", {timeout: 120000});
    await page.$eval("#edtSaveName", (e) => (e.value = ""));
    await page.type("#edtSaveName", oneFileName);
    await page.click("#btnSaveResults");
  }
  await page.waitForFunction(
      (n) => [...document.querySelectorAll("#memoMessages p")].slice(n).some(
          (p) => / second\(s\)[!.;]/.test(p.textContent)),
      {timeout: 300000}, before);
  return (await Messages(page)).slice(before);
}

function Unzip(bytes) {
  // Every file against the CRC-32 its zip records, as unzip tools check it.
  const test = spawnSync("/usr/bin/python3", ["-c", "import io, sys, zipfile\n" +
                         "bad = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())).testzip()\n" +
                         "sys.exit(bad and 'bad CRC-32: ' + bad)"], {input: bytes});
  assert.equal(test.status, 0, test.stderr.toString());
  const files = {};
  for (const [name, data] of Object.entries(unzipSync(new Uint8Array(bytes)))) {
    files[name] = Buffer.from(data);
  }
  return files;
}

// A run's download as name -> bytes: a zip's files, or the one result.
function Results(download) {
  return download.name.endsWith(".zip") ? Unzip(download.bytes) : {[download.name]: download.bytes};
}

function Kilobytes(n) { return (n / 1024).toFixed(1) + " KB"; }

// ---- the tests -------------------------------------------------------------

before(async () => {
  assert.ok(fs.existsSync(path.join(kPage, "index.html")), "build the page first: " + kPage);
  assert.ok(fs.existsSync(kSeg), "build kelvane-seg first: " + kSeg);
  server = await Serve(kPage);
  baseUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  const profile = fs.mkdtempSync(path.join(kWork, "profile-"));
  if (kFirefox) {
    browser = await puppeteer.launch({
      browser: "firefox", executablePath: process.env.KELVANE_FIREFOX ?? "/usr/bin/firefox-esr",
      headless: true, userDataDir: profile,
      // Nothing of Firefox's own reaches out while the page is tested.
      extraPrefsFirefox: {"network.captive-portal-service.enabled": false,
                          "network.connectivity-service.enabled": false,
                          "app.update.enabled": false, "browser.download.alwaysOpenPanel": false,
                          "datareporting.policy.dataSubmissionEnabled": false},
    });
    return;
  }
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile];
  // Chromium's sandbox refuses to start as root; nowhere else is it left out.
  if (process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({executablePath: process.env.KELVANE_CHROMIUM ?? "/usr/bin/chromium",
                                    ignoreDefaultArgs: true, pipe: true, args: [...args, "about:blank"]});
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(kWork, {recursive: true, force: true});
});

describe("results", () => {
  let texts, files, state;
  before(async () => {
    texts = MakeTexts();
    state = await OpenPage(baseUrl);
    files = fs.readdirSync(texts).map((n) => path.join(texts, n));
    await Choose(state, files);
  });
  after(async () => ClosePage(state));

  const layouts = [{}, {lineNo: true, paraNo: true, senTag: true}, {paraNo: true},
                   {senTag: true, lineNo: true}, {output: "utf-8"}, {paraNo: true, output: "utf-8"}];
  for (const encoding of kEncodings) {
    for (const layout of layouts) {
      test(`per file, ${encoding}, ${JSON.stringify(layout)}: kelvane-seg's bytes in a zip`, async () => {
        await SetOptions(state.page, {layout, encoding});
        const messages = await Segment(state);
        const zip = await NextDownload(state);
        assert.equal(zip.name, "kelvane-results.zip");
        const page = Unzip(zip.bytes);
        const seg = SegPerFile(files, encoding, layout);
        assert.deepEqual(Object.keys(page).sort(), Object.keys(seg.results).sort());
        for (const name of Object.keys(seg.results)) {
          assert.ok(page[name].equals(seg.results[name]), name);
        }
        const written = Object.keys(seg.results).length;
        // Where the results went, then the closing message; the texts
        // MakeTexts wrote as UTF-8 named last, as the window names them.
        assert.equal(messages.length, 2);
        assert.equal(messages[0], kDownloaded("kelvane-results.zip"));
        const lines = messages[1].replace(/[0-9.]+ second/, "S second").split("\n");
        assert.equal(lines.shift(), written + " file(s), S second(s)!");
        if (encoding === "gbk") {
          assert.equal(lines.pop(), 'Read as GBK, but they look like UTF-8 ("UTF-8" or "Detect" reads them): ' +
                                    '"fullwidth-utf8-bom.txt", "fullwidth-utf8.txt".');
        }
        if (written < files.length) {
          assert.equal(lines.shift(), `${files.length - written} file(s) failed: their results are not written.`);
          const refused = seg.stderr.trim().split("\n").map((l) => l.replace(/^kelvane-seg: /, ""));
          assert.ok(lines.length > 0);
          for (const line of lines) assert.ok(refused.includes(line) || /^The same for /.test(line), line);
        } else {
          assert.deepEqual(lines, []);
        }
      });
    }
    for (const output of ["same", "utf-8"]) {
      test(`one file, ${encoding}, results in ${output}: kelvane-seg -o's bytes`, async () => {
      const layout = {lineNo: true, paraNo: true, output};
      await SetOptions(state.page, {oneFile: true, layout, encoding});
      const messages = await Segment(state, "all");
      const got = await NextDownload(state);
      assert.equal(got.name, "all.seg");
      assert.equal(messages.at(-2), kDownloaded("all.seg"));
      const order = (await Listed(state.page)).map((p) => path.join(texts, p));
      assert.ok(got.bytes.equals(SegOneFile(order, encoding, layout)));
      });
    }
  }

  test("a name ending in .seg is kept; cancelling the name saves nothing", async () => {
    const {page} = state;
    await SetOptions(page, {oneFile: true});
    await Segment(state, "mine.seg");
    assert.equal((await NextDownload(state)).name, "mine.seg");
    await page.click("#btnSeg");
    await page.waitForSelector("#dlgSave[open]");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => /\nThe save dialog was cancelled: the results of [0-9]+ file\(s\) are not saved\.(\n|$)/.test(
        document.querySelector("#memoMessages p:last-child").textContent));
    assert.match(await page.$eval("#memoMessages p:last-child", (p) => p.textContent), /^0 file\(s\), /);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(Finished(state), 0);
  });
});

describe("written beside the texts", kChromiumOnly, () => {
  const texts = fs.readdirSync(path.join(kRoot, "samples")).map((n) => path.join(kRoot, "samples", n));
  const files = texts.map((f) => ({name: path.basename(f), base64: fs.readFileSync(f).toString("base64")}));

  // The browser's folder picker needs a person; the page's own storage
  // gives folder handles of the same kind, which the stand-in returns.
  const OpenWithFolder = () => OpenPage(baseUrl, (page) => page.evaluateOnNewDocument((files) => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      const folder = await root.getDirectoryHandle("texts", {create: true});
      for (const f of files) {
        const out = await (await folder.getFileHandle(f.name, {create: true})).createWritable();
        await out.write(Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)));
        await out.close();
      }
      return folder;
    };
  }, files));

  const Written = (page) => page.evaluate(async () => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("texts");
    const all = {};
    for await (const handle of folder.values()) {
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      all[handle.name] = btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(""));
    }
    return all;
  });

  test("a folder the page may write to gets every result beside its text", async () => {
    const state = await OpenWithFolder();
    const {page} = state;
    await page.click("#btnChoseFolder");
    await page.waitForFunction((n) => document.querySelectorAll("#clbFileList li").length === n, {}, texts.length);
    assert.deepEqual(await Listed(page), files.map((f) => "texts/" + f.name).sort());
    await SetOptions(page, {layout: {lineNo: true, senTag: true}});
    const messages = await Segment(state);
    assert.equal(messages[0], 'The results were written into the folder "texts", beside the texts.');
    const written = await Written(page);
    const seg = SegPerFile(texts, "gbk", {lineNo: true, senTag: true});
    for (const f of files) assert.equal(written[f.name], f.base64, "the source is unchanged");
    assert.deepEqual(Object.keys(written).sort(), [...files.map((f) => f.name), ...Object.keys(seg.results)].sort());
    for (const [name, bytes] of Object.entries(seg.results)) {
      assert.equal(written[name], bytes.toString("base64"), name);
    }
    assert.equal(Finished(state), 0, "no download");
    await ClosePage(state);
  });

  test("a text gone from the folder since it was listed is reported; the others get results", async () => {
    const state = await OpenWithFolder();
    const {page} = state;
    await page.click("#btnChoseFolder");
    await page.waitForFunction((n) => document.querySelectorAll("#clbFileList li").length === n, {}, texts.length);
    await page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("texts");
      await folder.removeEntry("plain.txt");
    });
    const messages = await Segment(state);
    // Only in the closing message, as the window's failures.
    assert.deepEqual(messages.map((m) => m.replace(/[0-9.]+ second/, "S second")),
                     ['The results were written into the folder "texts", beside the texts.',
                      `${texts.length - 1} file(s), S second(s)!\n1 file(s) failed: their results are not written.\n` +
                      'Cannot open file "texts/plain.txt". No such file or directory']);
    const kept = texts.filter((f) => path.basename(f) !== "plain.txt");
    const written = await Written(page);
    for (const [name, bytes] of Object.entries(SegPerFile(kept, "gbk", {}).results)) {
      assert.equal(written[name], bytes.toString("base64"), name);
    }
    assert.ok(!("plain.seg" in written));
    await ClosePage(state);
  });
});

describe("the list and its tools", () => {
  let state;
  before(async () => {
    const dir = path.join(kWork, "names");
    fs.mkdirSync(dir);
    for (const name of ["chapter2.txt", "chapter10.txt", "Chter3.TXT", "notes.txt",
                        "a".repeat(40) + ".txt", "image.png"]) {
      fs.writeFileSync(path.join(dir, name), "One. Two.\n");
    }
    state = await OpenPage(baseUrl);
    await Choose(state, fs.readdirSync(dir).map((n) => path.join(dir, n)));
  });
  after(async () => ClosePage(state));

  const Info = (page) => page.$eval("#lblFileInfo", (e) => e.textContent);

  test("texts only, in name order, numbers as numbers", async () => {
    assert.deepEqual(await Listed(state.page),
                     ["a".repeat(40) + ".txt", "chapter2.txt", "chapter10.txt", "Chter3.TXT", "notes.txt"]);
    assert.equal(await Info(state.page), "5 file(s) selected, 5 file(s) in the list.");
  });

  test("Clear Selection, Select All and a tick", async () => {
    const {page} = state;
    await page.click("#btnClearSel");
    assert.equal(await Info(page), "0 file(s) selected, 5 file(s) in the list.");
    assert.ok(await page.$eval("#btnSeg", (b) => b.disabled));
    assert.ok(await page.$eval("#gbxSettings", (b) => b.disabled));
    await page.click("#clbFileList li:nth-child(5) input");
    assert.equal(await Info(page), "1 file(s) selected, 5 file(s) in the list.");
    assert.ok(!(await page.$eval("#btnSeg", (b) => b.disabled)));
    await page.click("#btnSelAll");
    assert.equal(await Info(page), "5 file(s) selected, 5 file(s) in the list.");
  });

  const Ticked = (page) => page.$$eval("#clbFileList li", (l) =>
      l.filter((li) => li.querySelector("input").checked).map((li) => li.textContent));

  test("the filter: a pattern in any letter case, Enter or Filter", async () => {
    const {page} = state;
    await page.type("#edtFileFilter", "   ");
    assert.ok(await page.$eval("#btnFilter", (b) => b.disabled));
    await page.$eval("#edtFileFilter", (e) => (e.value = ""));
    await page.type("#edtFileFilter", " ch(ap)?ter\n");
    await page.waitForFunction(() => /^3 file/.test(document.querySelector("#lblFileInfo").textContent));
    assert.deepEqual(await Ticked(page), ["chapter2.txt", "chapter10.txt", "Chter3.TXT"]);
  });

  test("a refused pattern is reported in RE2's words and changes no tick, count or button", async () => {
    const {page} = state;
    const before = await Ticked(page);
    assert.equal(before.length, 3);
    const info = await Info(page);
    await page.$eval("#edtFileFilter", (e) => (e.value = ""));
    await page.type("#edtFileFilter", "ch(ap");
    await page.click("#btnFilter");
    await page.waitForFunction(() => document.querySelector("#memoMessages p.error"));
    assert.equal(await page.$eval("#memoMessages p.error", (p) => p.textContent), "missing ): ch(ap");
    assert.deepEqual(await Ticked(page), before);
    assert.equal(await Info(page), info);
    assert.ok(!(await page.$eval("#btnSeg", (b) => b.disabled)));
    assert.ok(!(await page.$eval("#gbxSettings", (b) => b.disabled)));
  });

  test("a pattern that backtracks for ever in JavaScript is answered at once", async () => {
    const {page} = state;
    await page.$eval("#edtFileFilter", (e) => (e.value = ""));
    await page.type("#edtFileFilter", "^(a|aa)+\\.txt$");
    await page.click("#btnFilter");
    await page.waitForFunction(() => /^1 file/.test(document.querySelector("#lblFileInfo").textContent));
    assert.deepEqual(await Ticked(page), ["a".repeat(40) + ".txt"]);
    await page.$eval("#edtFileFilter", (e) => (e.value = ""));
    await page.type("#edtFileFilter", "NOTES\n");
    await page.waitForFunction(() => /^1 file/.test(document.querySelector("#lblFileInfo").textContent) &&
                                     document.querySelector("#clbFileList li.current").textContent === "notes.txt");
    assert.deepEqual(await Ticked(page), ["notes.txt"]);
  });

  test("choosing texts again asks to clear the list and reports those listed", async () => {
    const {page} = state;
    const file = path.join(kWork, "names", "notes.txt");
    await (await page.$("#inpFiles")).uploadFile(file);
    await page.waitForSelector("#dlgConfirm[open]");
    await page.keyboard.press("Escape");  // No
    await page.waitForFunction(() => /has already in the list!/.test(document.querySelector("#memoMessages").textContent));
    assert.ok((await Messages(page)).includes(`The file "notes.txt" has already in the list!`));
    assert.equal((await Listed(page)).length, 5);
    await (await page.$("#inpFiles")).uploadFile(file);
    await page.waitForSelector("#dlgConfirm[open]");
    await page.click("#dlgConfirm button[value=yes]");
    await page.waitForFunction(() => document.querySelectorAll("#clbFileList li").length === 1);
    assert.equal(await Info(page), "1 file(s) selected, 1 file(s) in the list.");
  });
});

// One table with the window's test (tests/ui/form_test.cc): the same
// pattern ticks the same texts, and both refuse the same patterns in RE2's
// words, keeping the ticks.
describe("the filter, as the window's", () => {
  const table = JSON.parse(fs.readFileSync(path.join(kRoot, "tests/support/filter_cases.json"), "utf8"));
  let state;
  before(async () => {
    const dir = path.join(kWork, "filter", "texts");
    fs.mkdirSync(dir, {recursive: true});
    for (const name of table.names) fs.writeFileSync(path.join(dir, name), "Text.\n");
    state = await OpenPage(baseUrl);
    await ChooseFolder(state, dir);
    await state.page.waitForFunction((n) => document.querySelectorAll("#clbFileList li").length === n,
                                     {}, table.names.length);
  });
  after(async () => ClosePage(state));

  const Ticked = (page) => page.$$eval("#clbFileList li", (l) =>
      l.filter((li) => li.querySelector("input").checked).map((li) => li.textContent));

  for (const c of table.cases) {
    test(`${JSON.stringify(c.typed)}: ${c.refused ? "refused, " + c.refused : c.ticks.join(", ") || "nothing"}`, async () => {
      const {page} = state;
      await page.click("#btnSelAll");
      await page.click("#clbFileList li:first-child input");
      const before = await Ticked(page);
      assert.equal(before.length, table.names.length - 1);
      const info = await page.$eval("#lblFileInfo", (e) => e.textContent);
      const said = (await Messages(page)).length;
      await page.$eval("#edtFileFilter", (e) => (e.value = ""));
      await page.type("#edtFileFilter", c.typed);
      assert.equal(await page.$eval("#edtFileFilter", (e) => e.value), c.typed);
      const filtered = page.evaluate(() => new Promise((resolve) => {
        new MutationObserver(resolve).observe($("lblFileInfo"), {childList: true, characterData: true, subtree: true});
        new MutationObserver(resolve).observe($("memoMessages"), {childList: true});
      }));
      await page.click("#btnFilter");
      await filtered;
      if (c.refused) {
        assert.deepEqual((await Messages(page)).slice(said), [c.refused]);
        assert.deepEqual(await Ticked(page), before);
        assert.equal(await page.$eval("#lblFileInfo", (e) => e.textContent), info);
        assert.ok(!(await page.$eval("#btnSeg", (b) => b.disabled)));
        return;
      }
      assert.deepEqual((await Messages(page)).slice(said), []);
      assert.deepEqual((await Ticked(page)).map((p) => p.slice("texts/".length)).sort(), [...c.ticks].sort());
    });
  }
});

// A long list: RE2 takes time in proportion to the paths and the pattern,
// which can still add up to seconds.
describe("2,000 texts", () => {
  let files, state;
  before(async () => {
    const dir = path.join(kWork, "many");
    fs.mkdirSync(dir);
    files = [];
    for (let i = 0; i < 2000; ++i) {
      const file = path.join(dir, `t${String(i).padStart(4, "0")}-${"x".repeat(190)}.txt`);
      fs.writeFileSync(file, "One. Two.\n");
      files.push(file);
    }
    state = await OpenPage(baseUrl);
    await Choose(state, files);
  });
  after(async () => ClosePage(state));

  const Info = (page) => page.$eval("#lblFileInfo", (e) => e.textContent);

  test("the slowest pattern RE2 takes is stopped after a second, no tick changed; the page answers meanwhile", async () => {
    const {page} = state;
    await page.type("#edtFileFilter", "(\\pL{1,20}){1,20}b");
    const start = Date.now();
    await page.click("#btnFilter");
    await page.click("#btnClearSel");
    assert.equal(await Info(page), "0 file(s) selected, 2000 file(s) in the list.");
    await page.waitForFunction(() => /took longer/.test(document.querySelector("#memoMessages").textContent),
                               {timeout: 10000});
    assert.ok(Date.now() - start < 5000);
    assert.deepEqual(await Messages(page), ['The pattern "(\\pL{1,20}){1,20}b" took longer than 1 second(s) and was stopped.']);
    assert.equal(await Info(page), "0 file(s) selected, 2000 file(s) in the list.");
    await page.$eval("#edtFileFilter", (e) => (e.value = ""));
    await page.type("#edtFileFilter", "T0123\n");
    await page.waitForFunction(() => /^1 file/.test(document.querySelector("#lblFileInfo").textContent));
    assert.equal(await page.$eval("#clbFileList li.current", (li) => li.textContent), path.basename(files[123]));
  });

  // Chosen again, and the list kept: one message however many, as the
  // window's one box, and the first of them current.
  const kAgain = [
    {count: 1, message: (n) => `The file "${n[0]}" has already in the list!`},
    {count: 3, message: (n) => `3 files have already in the list: "${n[0]}", "${n[1]}", "${n[2]}"!`},
    {count: 4, message: (n) => `4 files have already in the list: "${n[0]}", "${n[1]}", "${n[2]}" and 1 more!`},
    {count: 2000, message: (n) => `2000 files have already in the list: "${n[0]}", "${n[1]}", "${n[2]}" and 1997 more!`},
  ];
  for (const c of kAgain) {
    test(`${c.count} chosen again: one message`, async () => {
      const {page} = state;
      const chosen = files.slice(files.length - c.count);
      const before = (await Messages(page)).length;
      await (await page.$("#inpFiles")).uploadFile(...chosen);
      await page.waitForSelector("#dlgConfirm[open]");
      await page.keyboard.press("Escape");  // No
      await page.waitForFunction((n) => document.querySelectorAll("#memoMessages p").length > n, {}, before);
      await new Promise((r) => setTimeout(r, 200));
      assert.deepEqual((await Messages(page)).slice(before), [c.message(chosen.map((f) => path.basename(f)))]);
      assert.equal(await page.$eval("#clbFileList li.current", (li) => li.textContent), path.basename(chosen[0]));
      assert.equal((await Listed(page)).length, 2000);
    });
  }
});

describe("texts from folders and drops", () => {
  let dir;
  before(() => {
    dir = path.join(kWork, "folder");
    fs.mkdirSync(path.join(dir, "inner"), {recursive: true});
    for (const name of ["b.txt", "A.TXT", "notes.md", "inner/c.txt"]) {
      fs.writeFileSync(path.join(dir, name), "One. Two.\n");
    }
  });

  test("Choose Folder where the browser has no folder picker: the folder's own texts", kChromiumOnly, async () => {
    const state = await OpenPage(baseUrl, (page) => page.evaluateOnNewDocument(() => {
      window.showDirectoryPicker = undefined;
    }));
    const {page} = state;
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#btnChoseFolder")]);
    await chooser.accept([dir]);
    await page.waitForFunction(() => document.querySelectorAll("#clbFileList li").length > 0);
    assert.deepEqual(await Listed(page), ["folder/A.TXT", "folder/b.txt"]);
    assert.equal(await page.$eval("#lblDir", (e) => e.textContent), "folder");
    await ClosePage(state);
  });

  test("files and folders dropped on the list", kChromiumOnly, async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    const box = await (await page.$("#clbFileList")).boundingBox();
    const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    const data = {items: [], files: [dir, path.join(kRoot, "samples/plain.txt")], dragOperationsMask: 1};
    const cdp = await page.createCDPSession();
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await cdp.send("Input.dispatchDragEvent", {type, ...at, data});
    }
    await page.waitForFunction(() => document.querySelectorAll("#clbFileList li").length === 3);
    assert.deepEqual(await Listed(page), ["folder/A.TXT", "folder/b.txt", "plain.txt"]);
    await cdp.detach();
    await ClosePage(state);
  });
});

describe("results in UTF-8", () => {
  // Every byte and pair where converters are known to differ, and some
  // ordinary ones; kelvane-seg's converter is glibc's.
  test("GBK bytes are converted, and refused, as kelvane-seg converts and refuses them", async () => {
    const dir = path.join(kWork, "gbk-edges");
    fs.mkdirSync(dir);
    const sequences = ["80", "a2e3", "aaa1", "fe50", "a1a1", "a3a0", "a8bf", "a6d9", "fefe", "8130",
                       "a140", "d7fa", "ff", "a1", "8140", "a8c0", "a1a4", "a1aa", "a844", "fe4f",
                       "a2ab", "a6e0", "a8bc", "a989", "81fe", "817f", "fe40", "d7f9"];
    const files = sequences.map((hex) => {
      const file = path.join(dir, "t-" + hex + ".txt");
      fs.writeFileSync(file, Buffer.concat([Buffer.from("Dr. A b"), Buffer.from(hex, "hex"),
                                            Buffer.from(" c. Then more.\n")]));
      return file;
    });
    const state = await OpenPage(baseUrl);
    await Choose(state, files);
    await SetOptions(state.page, {layout: {output: "utf-8"}});
    const messages = await Segment(state);
    const seg = SegPerFile(files, "gbk", {output: "utf-8"});
    const refused = seg.stderr.trim().split("\n").map((l) => l.replace(/^kelvane-seg: /, ""));
    // One closing message: kelvane-seg's count of refusals, and those it
    // names in kelvane-seg's words.
    assert.deepEqual(messages.slice(0, -1), [kDownloaded("kelvane-results.zip")]);
    const lines = messages.at(-1).split("\n");
    assert.equal(lines[0].replace(/[0-9.]+ second/, "S second"),
                 `${files.length - refused.length} file(s), S second(s)!`);
    assert.equal(lines[1], `${refused.length} file(s) failed: their results are not written.`);
    const named = lines.filter((l) => l.startsWith("Cannot convert"));
    assert.ok(named.length >= 3);
    for (const line of named) assert.ok(refused.includes(line), line);
    assert.ok(Object.keys(seg.results).length > 10);
    assert.deepEqual(Results(await NextDownload(state)), seg.results);
    await ClosePage(state);
  });

  test("every GBK character, in one text", async () => {
    // The pairs glibc maps, as the page's build takes them from it (the
    // others would stop the text).
    const table = path.join(kWork, "gbk_table.h");
    const made = spawnSync("/usr/bin/python3", [path.join(kRoot, "web/gbk_table.py"), table]);
    assert.equal(made.status, 0, made.stderr.toString());
    const pairs = fs.readFileSync(table, "utf8").split("kGbkPairs")[1].match(/0x[0-9A-F]{4}/g);
    assert.equal(pairs.length, 126 * 192);
    const kept = [];
    pairs.forEach((c, i) => {
      if (c !== "0x0000") kept.push(0x81 + Math.floor(i / 192), 0x40 + (i % 192));
      if (i % 192 === 191) kept.push(0x0a);
    });
    assert.ok(kept.length > 40000);
    const text = path.join(kWork, "every.txt");
    fs.writeFileSync(text, Buffer.from(kept));
    const state = await OpenPage(baseUrl);
    await Choose(state, [text]);
    await SetOptions(state.page, {layout: {output: "utf-8"}});
    await Segment(state);
    const seg = SegPerFile([text], "gbk", {output: "utf-8"});
    assert.ok(seg.results["every.seg"].length > 60000, seg.stderr);
    assert.deepEqual(Results(await NextDownload(state)), seg.results);
    await ClosePage(state);
  });
});

// The engine's vector kernel copies the bytes that need no decision 16 at a
// time and stops at the others: texts of short runs between such bytes put
// every kind of them at every place of a block, in both encodings.
describe("the kernel's block edges", () => {
  // Pieces as text, written in the text's encoding (the full-width
  // characters among them), and bytes of one encoding only: lone lead
  // bytes, halves of characters.
  const pieces = ["Mr. ", "Jr. ", "e.g. ", "end. ", "Yes!\" ", "No?' ", "a.b", "(Dr. ", "<x. ",
                  " ", "  ", "\t", "\f", "\v", "\x01", "\x1f", "\r\n", "\n", "\r", "\n\n",
                  "\u3002", "\uff0c", "\uff01", "\uff0e", "\uff1f", "\u3000", "\u2014\u2014", "\u2014",
                  "\u4f60", "\u201c", "\u201d", "\uff08"];
  const gbkOnly = [[0x80], [0xff], [0xa1], [0xa3, 0x0a], [0xa1, 0x20], [0xa3, 0x2e]];
  const utf8Only = [[0xe3], [0xef, 0xbc], [0xe2, 0x80, 0x20], [0x80], [0xef, 0xbc, 0x2e]];
  const kRun = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";

  function Piece(piece, encoding) {
    if (encoding !== "gbk") return Buffer.from(piece);
    const gbk = spawnSync("iconv", ["-f", "UTF-8", "-t", "GBK"], {input: piece});
    assert.equal(gbk.status, 0, piece);
    return gbk.stdout;
  }

  function Text(encoding, only) {
    const converted = new Map();
    let seed = 20261225;
    const next = (n) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 16) % n;
    };
    const parts = [];
    let size = 0;
    while (size < 1 << 20) {
      const run = Buffer.from(kRun.slice(0, next(kRun.length)));
      const k = next(pieces.length + only.length);
      if (k < pieces.length && !converted.has(k)) converted.set(k, Piece(pieces[k], encoding));
      const piece = k < pieces.length ? converted.get(k) : Buffer.from(only[k - pieces.length]);
      parts.push(run, piece);
      size += run.length + piece.length;
    }
    return Buffer.concat(parts);
  }

  for (const encoding of ["gbk", "utf-8"]) {
    test(`${encoding}: kelvane-seg's bytes`, async () => {
      const text = path.join(kWork, `edges-${encoding}.txt`);
      fs.writeFileSync(text, Text(encoding, encoding === "gbk" ? gbkOnly : utf8Only));
      const state = await OpenPage(baseUrl);
      await Choose(state, [text]);
      for (const layout of [{}, {lineNo: true, paraNo: true, senTag: true}]) {
        await SetOptions(state.page, {layout, encoding});
        await Segment(state);
        const seg = SegPerFile([text], encoding, layout);
        assert.ok(seg.results[`edges-${encoding}.seg`].length > 1 << 19, seg.stderr);
        assert.deepEqual(Results(await NextDownload(state)), seg.results);
      }
      await ClosePage(state);
    });
  }
});

describe("a text that cannot be read", () => {
  test("is reported and gets no result; the others are segmented", async () => {
    const dir = path.join(kWork, "vanishing");
    fs.mkdirSync(dir);
    const files = ["a.txt", "b.txt", "c.txt"].map((n) => path.join(dir, n));
    for (const f of files) fs.writeFileSync(f, "It is " + path.basename(f) + ". The end.\n");
    const state = await OpenPage(baseUrl);
    await Choose(state, files);
    fs.rmSync(files[1]);
    const messages = await Segment(state);
    assert.deepEqual(messages.map((m) => m.replace(/[0-9.]+ second/, "S second")),
                     [kDownloaded("kelvane-results.zip"),
                      "2 file(s), S second(s)!\n1 file(s) failed: their results are not written.\n" +
                      "Cannot open file \"b.txt\". No such file or directory"]);
    const kept = [files[0], files[2]];
    assert.deepEqual(Results(await NextDownload(state)), SegPerFile(kept, "gbk", {}).results);
    await ClosePage(state);
  });
});

describe("a text with a NUL byte", () => {
  test("ends there, as in kelvane-seg, and the closing message says where", async () => {
    const dir = path.join(kWork, "nul");
    fs.mkdirSync(dir);
    const file = path.join(dir, "n.txt");
    fs.writeFileSync(file, Buffer.from("One. Two.\0 Three. Four.\n"));
    const state = await OpenPage(baseUrl);
    await Choose(state, [file]);
    const messages = await Segment(state);
    assert.equal(messages.at(-1).replace(/[0-9.]+ second/, "S second"),
                 '1 file(s), S second(s)!\nEnded at a NUL byte, the rest of the text left out: "n.txt" at byte 9.');
    assert.deepEqual(Results(await NextDownload(state)), SegPerFile([file], "gbk", {}).results);
    await ClosePage(state);
  });
});

describe("a text of 2 GiB", () => {
  test("is refused, in both modes, and the others are segmented", async () => {
    const dir = path.join(kWork, "huge");
    fs.mkdirSync(dir);
    const huge = path.join(dir, "huge.txt");
    fs.writeFileSync(huge, "It starts. ");
    fs.truncateSync(huge, 2 ** 31 + 10);  // sparse: nothing is written
    const small = path.join(dir, "small.txt");
    fs.writeFileSync(small, "One. Two.\n");
    const state = await OpenPage(baseUrl);
    await Choose(state, [huge, small]);
    const refused = "\n1 file(s) failed: their results are not written.\nCannot open file \"huge.txt\". File too large";
    const messages = await Segment(state);
    assert.deepEqual(messages.map((m) => m.replace(/[0-9.]+ second/, "S second")),
                     [kDownloaded("small.seg"), "1 file(s), S second(s)!" + refused]);
    assert.deepEqual(Results(await NextDownload(state)), SegPerFile([small], "gbk", {}).results);
    await SetOptions(state.page, {oneFile: true});
    const again = await Segment(state, "both");
    assert.deepEqual(again.map((m) => m.replace(/[0-9.]+ second/, "S second")),
                     [kDownloaded("both.seg"), "1 file(s), S second(s)!" + refused]);
    assert.ok((await NextDownload(state)).bytes.equals(SegOneFile([small], "gbk", {})));
    fs.rmSync(dir, {recursive: true});
    await ClosePage(state);
  });
});

describe("the captions", () => {
  test("are the window's, and the page says the texts stay on the computer", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    const text = (selector) => page.$eval(selector, (e) => e.textContent);
    assert.deepEqual(await page.$$eval("nav button", (b) => b.map((e) => e.textContent)),
                     ["Quorava", "Abbreviations", "About"]);
    for (const [id, caption] of [["btnChoseText", "Choose Text(s)"], ["btnFilter", "Filter"],
                                 ["btnSelAll", "Select All"], ["btnClearSel", "Clear Selection"],
                                 ["btnSeg", "Segment Now!"], ["btnUseCurrentText", "Use current text"],
                                 ["btnSaveAbbrevs", "Save"], ["btnRevertAbbrevs", "Revert"]]) {
      assert.equal(await text("#" + id), caption);
    }
    assert.deepEqual(await page.$$eval("#gbxSettings label", (l) => l.map((e) => e.textContent)),
                     ["Save Results as One File", "Include Begin/End Tags ", "Include Line Numbers",
                      "Include Paragraph Numbers"]);
    assert.equal(await text("#gbxSettings legend"), " Settings ");
    assert.deepEqual(await page.$$eval("#cbbEncoding option", (o) => o.map((e) => e.textContent)),
                     ["GBK", "UTF-8", "Detect"]);
    assert.deepEqual(await page.$$eval("label.encoding", (l) => l.map((e) => e.firstChild.textContent.trim())),
                     ["Text encoding:", "Results in:", "Rules:", "Paragraphs:"]);
    assert.deepEqual(await page.$$eval("#cbbRules option", (o) => o.map((e) => e.textContent)),
                     ["parts", "extended"]);
    assert.deepEqual(await page.$$eval("#cbbParagraphs option", (o) => o.map((e) => e.textContent)),
                     ["each line", "by blank lines"]);
    assert.equal(await page.$eval("#cbbRules", (e) => e.value), "parts");
    assert.equal(await page.$eval("#cbbParagraphs", (e) => e.value), "line");
    assert.match(await text("#lblPrivate"), /never leave this computer/);
    assert.ok(await page.$eval("#btnSeg", (b) => b.disabled));
    assert.ok(await page.$eval("#gbxSettings", (b) => b.disabled));
    await page.click("#tabAboutButton");
    assert.match(await text("#memoInfo"), /never sent anywhere/);
    await ClosePage(state);
  });
});

// Every control on the screen across, no sideways scrolling, the list as
// wide as the screen allows; a phone's screen and a laptop's.
describe("laid out for the screen", () => {
  const kScreens = [
    {name: "a phone, 390x844", width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
     hasTouch: true, list: 300},
    {name: "a small phone, 320x568", width: 320, height: 568, deviceScaleFactor: 2, isMobile: true,
     hasTouch: true, list: 250},
    {name: "a laptop, 1100x780", width: 1100, height: 780, list: 700},
  ];
  const kTabs = ["tabSettingsButton", "tabAbbrevsButton", "tabAboutButton"];
  for (const screen of kScreens) {
    test(`${screen.name}: every control in reach, the list ${screen.list} px wide or more, a run`, async () => {
      const {name, list, ...viewport} = screen;
      const state = await OpenPage(baseUrl, null, viewport);
      const {page} = state;
      const samples = fs.readdirSync(path.join(kRoot, "samples")).map((n) => path.join(kRoot, "samples", n));
      await Choose(state, samples);
      for (const tab of kTabs) {
        await page.click("#" + tab);
        const outside = await page.evaluate(() => {
          const width = document.documentElement.clientWidth;
          const out = [];
          if (document.documentElement.scrollWidth > width) out.push("the page scrolls sideways: " + document.documentElement.scrollWidth);
          for (const e of document.querySelectorAll("button, select, input, textarea, progress, #clbFileList, #memoPreview, #lblFileInfo")) {
            const r = e.getBoundingClientRect();
            if (r.width === 0 && r.height === 0) continue;  // hidden
            if (r.left < 0 || r.right > width + 0.5) out.push(`${e.id || e.textContent}: ${r.left}..${r.right}`);
          }
          return out;
        });
        assert.deepEqual(outside, [], tab);
      }
      await page.click("#tabSettingsButton");
      const width = await page.$eval("#clbFileList", (e) => e.getBoundingClientRect().width);
      assert.ok(width >= list, `the list is ${width} px wide`);
      const messages = await Segment(state);
      assert.match(messages.at(-1), new RegExp(`^${samples.length} file\\(s\\), `));
      assert.equal((await NextDownload(state)).name, "kelvane-results.zip");
      await ClosePage(state);
    });
  }
});

describe("remembered in the browser", () => {
  test("the options and the encoding", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    await Choose(state, [path.join(kRoot, "samples/plain.txt")]);
    await SetOptions(page, {oneFile: true, layout: {lineNo: true, senTag: true, output: "utf-8",
                                                    rules: "extended", paragraphs: "blank"},
                            encoding: "auto"});
    await Reload(state);
    const ticks = await page.$$eval("#gbxSettings input", (l) => l.map((e) => e.id + "=" + e.checked));
    assert.deepEqual(ticks, ["ckbOneFile=true", "cbxSenTag=true", "cbxLineNo=true", "cbxParaNo=false"]);
    assert.equal(await page.$eval("#cbbEncoding", (e) => e.value), "auto");
    assert.equal(await page.$eval("#cbbResultEncoding", (e) => e.value), "utf-8");
    assert.equal(await page.$eval("#cbbRules", (e) => e.value), "extended");
    assert.equal(await page.$eval("#cbbParagraphs", (e) => e.value), "blank");
    await ClosePage(state);
  });
});

// The rule set and the paragraph mode: a small GBK text typed the Chinese
// way (full-width stops with no space after them, a full-width space) and
// hard-wrapped, so that each choice changes its bytes.
describe("the rules and the paragraphs", () => {
  let files, state;
  before(async () => {
    const dir = fs.mkdtempSync(path.join(kWork, "rules-"));
    const gbk = Buffer.concat([
      Buffer.from("First"), Buffer.from([0xa3, 0xae]), Buffer.from("Second"), Buffer.from([0xa3, 0xa1]),
      Buffer.from("Third"), Buffer.from([0xa3, 0xbf]), Buffer.from(" Fourth.\nIt rained"),
      Buffer.from([0xa1, 0xa3, 0xa1, 0xa1]), Buffer.from("Then it stopped.\n\nHello. World. He met\n"),
      Buffer.from("Mr. Smith. Then he\nleft.\n\n\nA wrapped line\nends here.\n")]);
    files = [path.join(dir, "typed-gbk.txt"), path.join(dir, "wrapped-gbk.txt")];
    fs.writeFileSync(files[0], gbk);
    fs.writeFileSync(files[1], Buffer.from("One sentence runs\nover two lines. Another\none.\n\nNext paragraph.\n"));
    state = await OpenPage(baseUrl);
    await Choose(state, files);
  });
  after(async () => ClosePage(state));

  const kCases = [
    {rules: "parts", paragraphs: "line"},
    {rules: "extended"},
    {paragraphs: "blank"},
    {rules: "extended", paragraphs: "blank", paraNo: true, lineNo: true},
    {rules: "extended", paragraphs: "blank", output: "utf-8", senTag: true},
  ];
  for (const layout of kCases) {
    test(`${JSON.stringify(layout)}: kelvane-seg's bytes, per file and in one`, async () => {
      await SetOptions(state.page, {layout, encoding: "gbk"});
      await Segment(state);
      const page = Unzip((await NextDownload(state)).bytes);
      const seg = SegPerFile(files, "gbk", layout).results;
      assert.deepEqual(Object.keys(page).sort(), Object.keys(seg).sort());
      for (const name of Object.keys(seg)) assert.ok(page[name].equals(seg[name]), name);
      // Each choice changes these texts' bytes, so the page cannot pass
      // by leaving one out.
      const plain = SegPerFile(files, "gbk", {...layout, rules: undefined, paragraphs: undefined}).results;
      if (layout.rules === "extended") assert.ok(!page["typed-gbk.seg"].equals(plain["typed-gbk.seg"]));
      if (layout.paragraphs === "blank") {
        assert.ok(!page["wrapped-gbk.seg"].equals(plain["wrapped-gbk.seg"]));
      }
      await SetOptions(state.page, {oneFile: true, layout, encoding: "gbk"});
      await Segment(state, "all");
      const order = (await Listed(state.page)).map((p) => path.join(path.dirname(files[0]), p));
      assert.ok((await NextDownload(state)).bytes.equals(SegOneFile(order, "gbk", layout)));
    });
  }
});

describe("the abbreviation list", () => {
  const Preview = (page) => page.$$eval("#memoPreview div", (l) => l.map((d) => ({
    text: d.textContent, bold: [...d.querySelectorAll("b")].map((b) => b.textContent + "|" + b.title)})));
  const Count = (page) => page.$eval("#lblAbbrevCount", (e) => e.textContent);

  test("edited, previewed live, saved, used by the run, exported and imported as bytes", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    await page.click("#tabAbbrevsButton");
    await page.waitForFunction(() => document.querySelector("#lblAbbrevCount").textContent !== "");
    const shipped = fs.readFileSync(kList);
    assert.equal(await page.$eval("#memoAbbrevs", (e) => e.value), shipped.toString());
    const count = Number((await Count(page)).split(" ")[0]);
    assert.ok(count > 100);

    await page.type("#memoPreviewText", "Martin Luther King Jr. Day is a holiday. We met Dr. Smith.\nEnd.");
    await page.waitForFunction(() => document.querySelectorAll("#memoPreview div").length === 4);
    assert.deepEqual(await Preview(page), [
      {text: "1\t1\tMartin Luther King Jr.", bold: []},
      {text: "1\t2\tDay is a holiday.", bold: []},
      {text: "1\t3\tWe met Dr. Smith.", bold: ['Dr.|Not cut here: "Dr." is in the list']},
      {text: "2\t1\tEnd.", bold: []},
    ]);

    await page.click("#memoAbbrevs");
    await page.keyboard.down("Control");
    await page.keyboard.press("End");
    await page.keyboard.up("Control");
    await page.keyboard.type("Jr.");
    await page.waitForFunction(() => document.querySelectorAll("#memoPreview div").length === 3);
    assert.equal(await Count(page), `${count + 1} entries`);
    assert.deepEqual((await Preview(page))[0], {
      text: "1\t1\tMartin Luther King Jr. Day is a holiday.",
      bold: ['Jr.|Not cut here: "Jr." is in the list']});
    assert.ok(!(await page.$eval("#btnSaveAbbrevs", (b) => b.disabled)));

    // The run reads the list as saved, not as edited.
    await page.click("#tabSettingsButton");
    const text = path.join(kWork, "jr.txt");
    fs.writeFileSync(text, "Martin Luther King Jr. Day is a holiday. We met Dr. Smith.\n");
    await Choose(state, [text]);
    await Segment(state);
    assert.deepEqual(Results(await NextDownload(state)),
                     SegPerFile([text], "gbk", {}).results);

    await page.click("#tabAbbrevsButton");
    await page.click("#btnSaveAbbrevs");
    const edited = Buffer.concat([shipped, Buffer.from("Jr.")]);
    const editedList = path.join(kWork, "edited.ini");
    fs.writeFileSync(editedList, edited);
    await page.click("#tabSettingsButton");
    await Segment(state);
    const withJr = Results(await NextDownload(state));
    assert.deepEqual(withJr, SegPerFile([text], "gbk", {}, editedList).results);
    assert.notDeepEqual(withJr, SegPerFile([text], "gbk", {}).results);

    await Reload(state);
    await page.click("#tabAbbrevsButton");
    await page.waitForFunction((n) => document.querySelector("#lblAbbrevCount").textContent === n + " entries",
                               {}, count + 1);
    await page.click("#btnExportAbbrevs");
    const exported = await NextDownload(state);
    assert.equal(exported.name, "abbrev.ini");
    assert.ok(exported.bytes.equals(edited));

    // Bytes that are not UTF-8, and CR LF, come back as they went in.
    const odd = Buffer.from("Dr.\r\nCh\xe9.\r\nMr.", "latin1");
    const oddFile = path.join(kWork, "odd.ini");
    fs.writeFileSync(oddFile, odd);
    await (await page.$("#inpAbbrevs")).uploadFile(oddFile);
    await page.waitForFunction(() => document.querySelector("#lblAbbrevCount").textContent === "3 entries");
    await page.click("#btnExportAbbrevs");
    assert.ok((await NextDownload(state)).bytes.equals(odd));

    await page.click("#btnShippedAbbrevs");
    await page.waitForFunction((n) => document.querySelector("#lblAbbrevCount").textContent === n + " entries",
                               {}, count);
    await ClosePage(state);
  });

  // The preview cuts as a run with the rules and paragraphs chosen would,
  // also when they change while the text waits there.
  for (const layout of [{}, {rules: "extended"}, {paragraphs: "blank"},
                        {rules: "extended", paragraphs: "blank"}]) {
    test(`preview with ${JSON.stringify(layout)}: kelvane-seg's sentences`, async () => {
      const state = await OpenPage(baseUrl);
      const {page} = state;
      const typed = "First\u3002Second\uff01Third\uff1f Fourth.\nHello. World.\nA wrapped\n" +
                    "line. He met Mr. Smith. Then he left.\n\nLast one.";
      await page.click("#tabAbbrevsButton");
      await page.type("#memoPreviewText", typed);
      await page.waitForFunction(() => document.querySelector("#memoPreview div")?.textContent ===
                                       "1\t1\tFirst.Second!Third?");
      await page.click("#tabSettingsButton");
      await SetOptions(page, {layout, encoding: "utf-8"});
      await page.click("#tabAbbrevsButton");
      const run = spawnSync(kSeg, ["-q", "-p", "-a", kList, "-e", "utf-8", ...SegFlags(layout)],
                            {input: typed + "\n"});
      assert.equal(run.status, 0);
      const expected = run.stdout.toString().split("\r\n").slice(0, -1);
      await page.waitForFunction((lines) => [...document.querySelectorAll("#memoPreview div")]
                                     .map((d) => d.textContent).join("\n") === lines.join("\n"),
                                 {timeout: 10000}, expected).catch(() => {});
      assert.deepEqual((await Preview(page)).map((l) => l.text), expected);
      await ClosePage(state);
    });
  }

  // What the extended rules know themselves is marked too, but not as the list's.
  test("preview with the extended rules: their own abbreviations marked as theirs", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    await SetOptions(page, {layout: {rules: "extended"}});
    await page.click("#tabAbbrevsButton");
    await page.type("#memoPreviewText", "She works for Acme Inc. in Washington D.C. with Dr. Lee.");
    await page.waitForFunction(() => document.querySelectorAll("#memoPreview b").length === 3);
    assert.deepEqual(await Preview(page), [{
      text: "1\t1\tShe works for Acme Inc. in Washington D.C. with Dr. Lee.",
      bold: ['Inc.|Not cut here: the extended rules know "Inc."',
             'D.C.|Not cut here: the extended rules know "D.C."',
             'Dr.|Not cut here: "Dr." is in the list']}]);
    await ClosePage(state);
  });

  test("Use current text: the first paragraphs of the text, read in its encoding", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    await Choose(state, [path.join(kRoot, "samples/fullwidth-gbk.txt")]);
    await page.click("#tabAbbrevsButton");
    await page.click("#btnUseCurrentText");
    await page.waitForFunction(() => document.querySelector("#memoPreviewText").value !== "");
    const shown = await page.$eval("#memoPreviewText", (e) => e.value);
    const gbk = fs.readFileSync(path.join(kRoot, "samples/fullwidth-gbk.txt"));
    assert.equal(shown, new TextDecoder("gbk").decode(gbk));
    await page.waitForFunction(() => document.querySelectorAll("#memoPreview div").length > 0);
    const seg = SegPerFile([path.join(kRoot, "samples/fullwidth-gbk.txt")], "gbk", {paraNo: true});
    const lines = (await Preview(page)).map((l) => l.text);
    assert.deepEqual(lines, new TextDecoder("gbk").decode(seg.results["fullwidth-gbk.seg"])
                                .split("\r\n").filter((l) => l !== ""));
    await ClosePage(state);
  });
});

// A GBK list, as the window shows and writes one: its characters shown,
// entries typed into it written in GBK and matched in GBK texts, one GBK
// has no bytes for refused in the window's words, the list left as saved.
describe("a GBK list", () => {
  const Gbk = (text) => spawnSync("iconv", ["-f", "UTF-8", "-t", "GBK"], {input: text}).stdout;
  const Count = (page) => page.$eval("#lblAbbrevCount", (e) => e.textContent);
  const Typed = (page, text) => page.$eval("#memoAbbrevs", (e, t) => {
    e.value += t;
    e.dispatchEvent(new Event("input"));
  }, text);
  const kImported = "Dr.\r\n\u6559\u6388.\r\nMr.";  // CR LF kept
  const kCases = [
    // typed: added after the imported entries; saved: the list's bytes then, or null
    {typed: "\r\n\u535a\u58eb.", saved: "Dr.\r\n\u6559\u6388.\r\nMr.\r\n\u535a\u58eb.", count: "4 entries"},
    {typed: "\r\nCh\u00e9.", saved: "Dr.\r\n\u6559\u6388.\r\nMr.\r\nCh\u00e9.", count: "4 entries"},
    {typed: "\r\n\u{1f600}.\r\n\u535a\u58eb.", saved: null, count: "5 entries",
     message: 'Not saved: the list is written in GBK, which has no bytes for "\u{1f600}.".'},
    {typed: "\r\n\u20ac\u2603.", saved: null, count: "4 entries",
     message: 'Not saved: the list is written in GBK, which has no bytes for "\u20ac\u2603.".'},
  ];
  for (const c of kCases) {
    test(`typed ${JSON.stringify(c.typed)}: ${c.saved === null ? "refused" : "written in GBK"}`, async () => {
      const state = await OpenPage(baseUrl);
      const {page} = state;
      const listFile = path.join(kWork, "gbk-list.ini");
      fs.writeFileSync(listFile, Gbk(kImported));
      await page.click("#tabAbbrevsButton");
      await (await page.$("#inpAbbrevs")).uploadFile(listFile);
      await page.waitForFunction(() => document.querySelector("#lblAbbrevCount").textContent === "3 entries");
      assert.equal(await page.$eval("#memoAbbrevs", (e) => e.value), kImported.replaceAll("\r\n", "\n"));
      await Typed(page, c.typed.replaceAll("\r\n", "\n"));
      await page.waitForFunction((n) => document.querySelector("#lblAbbrevCount").textContent === n, {}, c.count);
      // Typed text is matched in GBK, as the list's entries are.
      await page.$eval("#memoPreviewText", (e) => {
        e.value = "He met \u6559\u6388. Smith today.";
        e.dispatchEvent(new Event("input"));
      });
      await page.waitForFunction(() => document.querySelectorAll("#memoPreview div").length > 0);
      assert.deepEqual(await page.$$eval("#memoPreview div", (l) => l.map((d) => d.textContent)),
                       ["1\t1\tHe met \u6559\u6388. Smith today."]);
      await page.click("#btnSaveAbbrevs");
      if (c.saved === null) {
        await page.waitForFunction(() => document.querySelector("#lblAbbrevError").textContent !== "");
        assert.equal(await page.$eval("#lblAbbrevError", (e) => e.textContent), c.message);
        assert.ok(!(await page.$eval("#btnSaveAbbrevs", (b) => b.disabled)));  // still unsaved
        await page.click("#btnRevertAbbrevs");  // back to the list as saved: the shipped one
        assert.equal(await page.$eval("#memoAbbrevs", (e) => e.value), fs.readFileSync(kList).toString());
        await ClosePage(state);
        return;
      }
      await page.waitForFunction(() => document.querySelector("#btnSaveAbbrevs").disabled);
      await page.click("#btnExportAbbrevs");
      const exported = await NextDownload(state);
      assert.ok(exported.bytes.equals(Gbk(c.saved)), exported.bytes.toString("hex"));
      // The run reads the entries typed in GBK as kelvane-seg reads them.
      const savedList = path.join(kWork, "gbk-saved.ini");
      fs.writeFileSync(savedList, Gbk(c.saved));
      const text = path.join(kWork, "gbk-text.txt");
      fs.writeFileSync(text, Gbk("He met \u535a\u58eb. Smith and Ch\u00e9. Lee today.\n"));
      await page.click("#tabSettingsButton");
      await Choose(state, [text]);
      await Segment(state);
      const got = Results(await NextDownload(state));
      assert.deepEqual(got, SegPerFile([text], "gbk", {}, savedList).results);
      assert.notDeepEqual(got, SegPerFile([text], "gbk", {}, listFile).results);
      await ClosePage(state);
    });
  }
});

describe("a list neither UTF-8 nor GBK", () => {
  const kOdd = Buffer.from("Dr.\r\nCh\xe9.\r\nMr.", "latin1");
  const kCases = [
    {typed: "\nVon\u00fc.", saved: Buffer.from("Dr.\r\nCh\xe9.\r\nMr.\r\nVon\xfc.", "latin1")},
    {typed: "\n\u535a\u58eb.", saved: null,
     message: 'Not saved: the list is written in its bytes as they are, which has no bytes for "\u535a\u58eb.".'},
  ];
  for (const c of kCases) {
    test(`typed ${JSON.stringify(c.typed)}: ${c.saved === null ? "refused" : "its bytes"}`, async () => {
      const state = await OpenPage(baseUrl);
      const {page} = state;
      const listFile = path.join(kWork, "odd-list.ini");
      fs.writeFileSync(listFile, kOdd);
      await page.click("#tabAbbrevsButton");
      await (await page.$("#inpAbbrevs")).uploadFile(listFile);
      await page.waitForFunction(() => document.querySelector("#lblAbbrevCount").textContent === "3 entries");
      await page.$eval("#memoAbbrevs", (e, t) => {
        e.value += t;
        e.dispatchEvent(new Event("input"));
      }, c.typed);
      await page.waitForFunction(() => document.querySelector("#lblAbbrevCount").textContent === "4 entries");
      await page.click("#btnSaveAbbrevs");
      if (c.saved === null) {
        await page.waitForFunction(() => document.querySelector("#lblAbbrevError").textContent !== "");
        assert.equal(await page.$eval("#lblAbbrevError", (e) => e.textContent), c.message);
        assert.ok(!(await page.$eval("#btnSaveAbbrevs", (b) => b.disabled)));
      } else {
        await page.waitForFunction(() => document.querySelector("#btnSaveAbbrevs").disabled);
        await page.click("#btnExportAbbrevs");
        assert.ok((await NextDownload(state)).bytes.equals(c.saved));
      }
      await ClosePage(state);
    });
  }
});

describe("opened from its folder", () => {
  test("file:// runs the engine and downloads kelvane-seg's bytes", async () => {
    const state = await OpenPage(pathToFileURL(path.join(kPage, "index.html")).href);
    const files = ["plain.txt", "fullwidth-gbk.txt"].map((n) => path.join(kRoot, "samples", n));
    await Choose(state, files);
    await SetOptions(state.page, {layout: {paraNo: true}, encoding: "auto"});
    await Segment(state);
    assert.deepEqual(Results(await NextDownload(state)),
                     SegPerFile(files, "auto", {paraNo: true}).results);
    await ClosePage(state);
  });

  test("the zip holds the page in a folder of its own, which works unpacked", async () => {
    const [zip] = fs.readdirSync(path.dirname(kPage)).filter((n) => /^kelvane-web-.*\.zip$/.test(n));
    assert.ok(zip, "the build makes the zip");
    const files = Unzip(fs.readFileSync(path.join(path.dirname(kPage), zip)));
    const folder = zip.replace(/\.zip$/, "");
    const names = ["index.html", "kelvane.css", "kelvane.js", "kelvane-worker.js"];
    assert.deepEqual(Object.keys(files).filter((n) => !n.endsWith("/")).sort(),
                     [...names, "README.txt"].map((n) => folder + "/" + n).sort());
    // How to open it, in English and Chinese, as Notepad reads it.
    const readme = files[folder + "/README.txt"];
    assert.ok(readme.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), "UTF-8 with a byte-order mark");
    const text = new TextDecoder("utf-8", {fatal: true}).decode(readme.subarray(3));
    assert.ok(!/[^\r]\n/.test(text), "CR LF");
    const [english, chinese] = text.split("\r\n\r\n\r\n");
    for (const part of [english, chinese]) {
      for (const word of ["index.html", "kelvane-results.zip", "Segment Now!", ".seg"]) {
        assert.ok(part.includes(word), word);
      }
    }
    assert.match(english, /^Kelvane [0-9.]+ in your browser\r\n/);
    assert.match(english, /Unzip this file/);
    assert.match(chinese, /\u89e3\u538b/);  // unzip
    assert.match(chinese, /\u6d4f\u89c8\u5668/);  // browser
    const unpacked = path.join(kWork, "unpacked");
    for (const [name, bytes] of Object.entries(files)) {
      if (name.endsWith("/")) continue;
      if (!name.endsWith("/README.txt")) {
        assert.ok(bytes.equals(fs.readFileSync(path.join(kPage, path.basename(name)))), name);
      }
      fs.mkdirSync(path.dirname(path.join(unpacked, name)), {recursive: true});
      fs.writeFileSync(path.join(unpacked, name), bytes);
    }
    const state = await OpenPage(pathToFileURL(path.join(unpacked, folder, "index.html")).href);
    await Choose(state, [path.join(kRoot, "samples/plain.txt")]);
    await Segment(state);
    assert.deepEqual(Results(await NextDownload(state)), SegPerFile([path.join(kRoot, "samples/plain.txt")], "gbk", {}).results);
    await ClosePage(state);
  });

  test("the first load is small", () => {
    let compressed = 0;
    for (const name of ["index.html", "kelvane.css", "kelvane.js", "kelvane-worker.js"]) {
      compressed += zlib.gzipSync(fs.readFileSync(path.join(kPage, name)), {level: 9}).length;
    }
    console.log(`first load (HTML, CSS, scripts, WebAssembly), gzip -9: ${Kilobytes(compressed)} (goal < 1024 KB)`);
    assert.ok(compressed < 1024 * 1024);
  });
});

describe("the screenshot", () => {
  test("the samples listed and segmented", async () => {
    const state = await OpenPage(baseUrl);
    const {page} = state;
    await page.setViewport({width: 1000, height: 640});
    const samples = fs.readdirSync(path.join(kRoot, "samples")).map((n) => path.join(kRoot, "samples", n));
    await Choose(state, samples);
    await SetOptions(page, {layout: {paraNo: true}});
    await Segment(state);
    await NextDownload(state);
    await page.click("#clbFileList li:nth-child(2) span");
    fs.mkdirSync(path.dirname(kShot), {recursive: true});
    await page.screenshot({path: kShot});
    await ClosePage(state);
  });
});

describe("a 50 MB text", () => {
  let big, state;
  before(async () => {
    big = path.join(kWork, "big.txt");
    const made = spawnSync("/usr/bin/python3", [path.join(kRoot, "scripts/make-prose.py"), "--big", big, "50"]);
    assert.equal(made.status, 0, made.stderr.toString());
    state = await OpenPage(baseUrl);
    await Choose(state, [big]);
  });
  after(async () => ClosePage(state));

  // The file bar's values while a run goes.
  async function WatchProgress(page) {
    await page.evaluate(() => {
      window.seen = [];
      window.watch = setInterval(() => window.seen.push($("pgbFile").value / $("pgbFile").max), 20);
    });
  }

  test("segmented with the bar moving, kelvane-seg's bytes; the time beside kelvane-seg -j 1", async () => {
    const {page} = state;
    await WatchProgress(page);
    const messages = await Segment(state);
    const seen = await page.evaluate(() => {
      clearInterval(window.watch);
      return window.seen;
    });
    const between = new Set(seen.filter((v) => v > 0 && v < 1));
    assert.ok(between.size >= 2, `the bar showed ${[...between]}`);
    // One result downloads as itself.
    const got = await NextDownload(state);
    assert.equal(got.name, "big.seg");
    assert.ok(got.bytes.equals(SegPerFile([big], "gbk", {}).results["big.seg"]));

    // Figures: medians of five runs each, the page's as it reports them,
    // taking turns with kelvane-seg so that both see the same machine.
    const pageTimes = [Number(messages.at(-1).match(/([0-9.]+) second/)[1])];
    const times = [];
    const dir = fs.mkdtempSync(path.join(kWork, "time-"));
    fs.copyFileSync(big, path.join(dir, "big.txt"));
    for (let i = 0; i < 5; ++i) {
      fs.rmSync(path.join(dir, "big.seg"), {force: true});
      const start = process.hrtime.bigint();
      spawnSync(kSeg, ["-j", "1", "-a", kList, "big.txt"], {cwd: dir});
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
      if (i === 4) break;
      const again = await Segment(state);
      await NextDownload(state);
      pageTimes.push(Number(again.at(-1).match(/([0-9.]+) second/)[1]));
    }
    const pageSeconds = pageTimes.sort((a, b) => a - b)[2];
    const segSeconds = times.sort((a, b) => a - b)[2];
    const mb = fs.statSync(big).size / 1e6;
    console.log(`${mb.toFixed(1)} MB GBK text: page ${pageSeconds.toFixed(3)} s (the run to its download), ` +
                `kelvane-seg -j 1 ${segSeconds.toFixed(3)} s: ${(pageSeconds / segSeconds).toFixed(2)} x ` +
                `(goal <= 3)`);
  });

  test("Cancel ends the run at once and saves nothing", async () => {
    const {page} = state;
    await page.click("#btnSeg");
    await page.waitForFunction(() => $("pgbFile").value > 0);
    await page.click("#btnCancel");
    await page.waitForFunction(() => /cancelled/.test(document.querySelector("#memoMessages").textContent));
    assert.ok(!(await page.$eval("#btnSeg", (b) => b.disabled)));
    assert.ok(await page.$eval("#plProgress", (p) => p.hidden));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(Finished(state), 0);
  });

  // A result far larger than the engine holds at once (8 MB) reaches the
  // page in many pieces, in order.
  test("two of them in one file, kelvane-seg -o's bytes", async () => {
    const copy = path.join(kWork, "big2.txt");
    fs.copyFileSync(big, copy);
    const two = await OpenPage(baseUrl);
    await Choose(two, [big, copy]);
    await SetOptions(two.page, {oneFile: true});
    await Segment(two, "both");
    const got = await NextDownload(two);
    assert.equal(got.name, "both.seg");
    assert.ok(got.bytes.length > 100e6);
    assert.ok(got.bytes.equals(SegOneFile([big, copy], "gbk", {})));
    await ClosePage(two);
  });
});

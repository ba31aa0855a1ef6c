// The page's figures beside their goals, in headless Chromium: a text of
// about 300 MB of GBK, made of copies of GBK_CORPUS, segmented by the page
// on both roads (downloaded in a zip with a small text beside it, and
// written into a folder the page may write to), against kelvane-seg -j 1 on
// the same text, and the browser's peak memory while the page runs.
//   node web/bench/page_bench.mjs GBK_CORPUS [--runs N]
// KELVANE_SEG names kelvane-seg, KELVANE_WEB_PAGE the built page,
// KELVANE_CHROMIUM the browser. Run by scripts/bench.sh.
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";

import puppeteer from "puppeteer-core";

const kRoot = fileURLToPath(new URL("../..", import.meta.url));
const kPage = process.env.KELVANE_WEB_PAGE ?? path.join(kRoot, "build/web/web/page");
const kSeg = process.env.KELVANE_SEG ?? path.join(kRoot, "build/bench/cli/kelvane-seg");
const kList = path.join(kRoot, "data/abbrev.ini");
const kTextBytes = 300e6;
const kTimeGoal = 2.5;              // x the time of kelvane-seg -j 1
const kMemoryGoalExtra = 256 << 20;  // bytes beyond the text's size

const args = process.argv.slice(2);
const runsAt = args.indexOf("--runs");
const runs = runsAt >= 0 ? Math.max(1, Number(args.splice(runsAt, 2)[1])) : 3;
const corpus = args[0];
const Verdict = (met) => (met ? "met" : "NOT met");
const MB = (bytes) => (bytes / 1e6).toFixed(1) + " MB";

if (!corpus || !fs.existsSync(corpus) || !fs.existsSync(path.join(kPage, "index.html")) ||
    !fs.existsSync(kSeg)) {
  console.log("  n/a (needs a GBK corpus, the page built (preset web) and kelvane-seg)");
  process.exit(0);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "kelvane-page-bench-"));
const textDir = path.join(work, "texts");
fs.mkdirSync(textDir);
const big = path.join(textDir, "big.txt");
{
  const piece = fs.readFileSync(corpus);
  const out = fs.openSync(big, "w");
  for (let written = 0; written < kTextBytes; written += piece.length) fs.writeSync(out, piece);
  fs.closeSync(out);
}
const small = path.join(textDir, "small.txt");
fs.copyFileSync(path.join(kRoot, "samples", fs.readdirSync(path.join(kRoot, "samples"))[0]), small);
const textSize = fs.statSync(big).size;

// The page, and the text under /bench/ for the folder road's stand-in
// picker to copy into the page's own storage.
const server = http.createServer((request, response) => {
  const url = decodeURIComponent(new URL(request.url, "http://x").pathname);
  const file = url === "/bench/big.txt" ? big : path.join(kPage, path.normalize(url));
  if (!(file === big || file.startsWith(kPage)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"};
  response.writeHead(200, {"Content-Type": types[path.extname(file)] ?? "application/octet-stream",
                           "Content-Length": fs.statSync(file).size});
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const profile = path.join(work, "profile");
const chromeArgs = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + profile];
if (process.getuid() === 0) chromeArgs.push("--no-sandbox");
const browser = await puppeteer.launch({executablePath: process.env.KELVANE_CHROMIUM ?? "/usr/bin/chromium",
                                        ignoreDefaultArgs: true, pipe: true,
                                        args: [...chromeArgs, "about:blank"]});

// The browser's memory: the proportional set sizes of its processes (each
// shared page counted once in all), in bytes.
function BrowserMemory() {
  const root = browser.process().pid;
  const parent = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  const InTree = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === root) return true;
    }
    return false;
  };
  let bytes = 0;
  for (const pid of parent.keys()) {
    if (!InTree(pid)) continue;
    try {
      const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+([0-9]+) kB/m);
      if (m) bytes += Number(m[1]) * 1024;
    } catch {}
  }
  return bytes;
}

// The peak of BrowserMemory() while `body` runs.
async function PeakWhile(body) {
  let peak = BrowserMemory();
  const timer = setInterval(() => (peak = Math.max(peak, BrowserMemory())), 25);
  try {
    await body();
  } finally {
    clearInterval(timer);
  }
  return Math.max(peak, BrowserMemory());
}

const Messages = (page) => page.$$eval("#memoMessages p", (ps) => ps.map((p) => p.textContent));

// Presses "Segment Now!"; returns the seconds the closing message tells.
async function Segment(page) {
  const before = (await Messages(page)).length;
  await page.click("#btnSeg");
  await page.waitForFunction(
      (n) => [...document.querySelectorAll("#memoMessages p")].slice(n).some(
          (p) => / second\(s\)[!.;]/.test(p.textContent)),
      {timeout: 600000, polling: 100}, before);
  const messages = (await Messages(page)).slice(before);
  const failed = messages.find((m) => /failed|cancelled|error/i.test(m));
  if (failed) throw new Error("the page's run: " + failed);
  return Number(messages.at(-1).match(/([0-9.]+) second/)[1]);
}

// A page in a context of its own, or, `onDisk`, in the browser's own
// context, whose storage is in the profile on disk: a context of its own
// keeps its storage in memory, where a result written into the page's
// folder would count as the browser's memory, as no folder on disk does.
async function OpenPage(prepare, onDisk = false) {
  const context = onDisk ? browser.defaultBrowserContext() : await browser.createBrowserContext();
  const page = await context.newPage();
  const downloads = path.join(work, "downloads-" + Math.random().toString(36).slice(2));
  fs.mkdirSync(downloads);
  const cdp = await browser.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allowAndName", browserContextId: context.id,
                                                 downloadPath: downloads, eventsEnabled: true});
  let finished = 0;
  cdp.on("Browser.downloadProgress", (e) => {
    if (e.state === "completed") ++finished;
  });
  if (prepare) await prepare(page);
  await page.goto(base + "/index.html");
  await page.waitForSelector("body[data-ready]");
  const Downloaded = async (n) => {
    while (finished < n) await new Promise((r) => setTimeout(r, 50));
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  };
  return {page, context, cdp, Downloaded};
}

const Median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// kelvane-seg -j 1 on the text, a new result each time.
const segTimes = [];
for (let i = 0; i < runs; ++i) {
  fs.rmSync(path.join(textDir, "big.seg"), {force: true});
  spawnSync("sync");
  const start = process.hrtime.bigint();
  spawnSync(kSeg, ["-q", "-j", "1", "-a", kList, "big.txt"], {cwd: textDir});
  segTimes.push(Number(process.hrtime.bigint() - start) / 1e9);
}
fs.rmSync(path.join(textDir, "big.seg"), {force: true});
const seg = Median(segTimes);

const roads = [];

// The zip road: the text and a small one, downloaded in one zip.
{
  const {page, context, cdp, Downloaded} = await OpenPage(null);
  const input = await page.$("#inpFiles");
  await input.uploadFile(big, small);
  await page.waitForFunction(() => document.querySelectorAll("#clbFileList li").length === 2);
  const times = [];
  let peak = 0, idle = 0;
  for (let i = 0; i < runs; ++i) {
    spawnSync("sync");  // no run pays for an earlier one's write-back
    idle = BrowserMemory();
    let seconds = 0;
    peak = Math.max(peak, (await PeakWhile(async () => {
      seconds = await Segment(page);
      await Downloaded(1);
    })) - idle);
    times.push(seconds);
  }
  roads.push({name: "downloaded in a zip", seconds: Median(times), peak, idle});
  await cdp.detach();
  await context.close();
}

// The folder road: the text in a folder of the page's own storage, on disk
// as a chosen folder is, which a stand-in for the folder picker returns,
// the results written beside it.
{
  const {page, cdp} = await OpenPage(async (page) => {
    await page.setBypassCSP(true);  // the stand-in fetches the text once
    await page.evaluateOnNewDocument((url) => {
      window.showDirectoryPicker = async () => {
        const root = await navigator.storage.getDirectory();
        const folder = await root.getDirectoryHandle("texts", {create: true});
        const handle = await folder.getFileHandle("big.txt", {create: true});
        const size = Number((await fetch(url, {method: "HEAD"})).headers.get("Content-Length"));
        if ((await handle.getFile()).size !== size) {
          await (await fetch(url)).body.pipeTo(await handle.createWritable());
        }
        return folder;
      };
    }, base + "/bench/big.txt");
  }, true);
  await page.click("#btnChoseFolder");
  await page.waitForFunction(() => document.querySelectorAll("#clbFileList li").length === 1,
                             {timeout: 600000});
  const times = [];
  let peak = 0, idle = 0;
  for (let i = 0; i < runs; ++i) {
    await page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("texts");
      await folder.removeEntry("big.seg").catch(() => {});
    });
    spawnSync("sync");
    idle = BrowserMemory();
    let seconds = 0;
    peak = Math.max(peak, (await PeakWhile(async () => (seconds = await Segment(page)))) - idle);
    times.push(seconds);
  }
  const written = await page.evaluate(async () => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("texts");
    return (await (await folder.getFileHandle("big.seg")).getFile()).size;
  });
  roads.push({name: "written into its folder", seconds: Median(times), peak, idle, written});
  await cdp.detach();
  await page.close();
}

await browser.close();
server.close();

console.log(`  text: ${MB(textSize)} of GBK (copies of ${corpus}); medians of ${runs} runs`);
console.log(`  kelvane-seg -j 1        ${seg.toFixed(3)} s`);
for (const r of roads) {
  const ratio = r.seconds / seg;
  console.log(`  page, ${r.name.padEnd(24)} ${r.seconds.toFixed(3)} s   ${ratio.toFixed(2)} x kelvane-seg -j 1 ` +
              `(goal <= ${kTimeGoal}) ${Verdict(ratio <= kTimeGoal)}`);
}
const memoryGoal = textSize + kMemoryGoalExtra;
for (const r of roads) {
  console.log(`  peak memory, ${r.name.padEnd(24)} ${MB(r.peak)} over the idle browser's ${MB(r.idle)} ` +
              `(goal <= the text + 256 MiB, ${MB(memoryGoal)}) ${Verdict(r.peak <= memoryGoal)}`);
}
fs.rmSync(work, {recursive: true, force: true});

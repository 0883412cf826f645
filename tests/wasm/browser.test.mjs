// The try-it page in headless Chromium (Debian's), driven over its DevTools
// protocol by puppeteer-core, which brings no browser of its own.  The
// staged page is served on 127.0.0.1 only; what it shows is checked against
// the native library's bytes and refusals.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { Status, native, root, setting } from "./support.mjs";

const chromium = process.env.VELMORA_CHROMIUM || "/usr/bin/chromium";
const site = setting("VELMORA_SITE");
const screenshot = setting("VELMORA_SCREENSHOT");
const puppeteer = createRequire(join(setting("VELMORA_DEVTOOLS"), "package.json"))("puppeteer-core");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".cjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".ts": "text/plain; charset=utf-8",
  ".md": "text/plain; charset=utf-8",
  // No wasm type on purpose: the page must work from a server that lacks it.
};

let origin;
let browser;
let page;
let scratch;
const requested = [];

// A static server of `folder` on 127.0.0.1, answering 404 for what is
// missing and for the paths in `hidden`; resolves to its origin.
const servers = [];
async function serve(folder, hidden = []) {
  const served = createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const path = normalize(join(folder, wanted));
    const file = path.endsWith(sep) ? join(path, "index.html") : path;
    if (hidden.includes(wanted) || !file.startsWith(folder + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] || "application/octet-stream" });
    response.end(request.method === "HEAD" ? undefined : readFileSync(file));
  });
  servers.push(served);
  await new Promise((resolve) => served.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${served.address().port}`;
}

before(async () => {
  assert.ok(existsSync(chromium), `${chromium} is missing (Debian package chromium)`);
  assert.ok(existsSync(join(site, "velmora", "velmora.wasm")), `${site} is not staged: run make wasm`);
  origin = await serve(site);

  scratch = mkdtempSync(join(tmpdir(), "velmora-browser-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${join(scratch, "profile")}`,
    "--remote-debugging-pipe",
    "--window-size=1200,760",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, ignoreDefaultArgs: true, args, pipe: true });
  page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 760 });
  page.on("request", (request) => requested.push(request.url()));
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector("body[data-ready]", { timeout: 20000 });
});

after(async () => {
  if (browser) await browser.close();
  for (const served of servers) served.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const value = (selector) => page.$eval(selector, (element) => element.value);
const text = (selector) => page.$eval(selector, (element) => element.textContent);

async function typeInput(content) {
  await page.click("#input");
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Control");
  await page.keyboard.press("Backspace");
  // A newline typed with its indentation, as a person types it.
  await page.keyboard.type(content, { delay: 2 });
}

// Waits until the status line settles on a new conversion.
async function waitForStatus(previous) {
  await page.waitForFunction((old) => document.getElementById("status").textContent !== old, { timeout: 10000 }, previous);
  return text("#status");
}

test("JSON typed in converts after a pause, in the chosen dialect, to the native bytes", async () => {
  const json = '{"order":1042,"items":[{"sku":"A-17","qty":2,"price":9.95}],\n"customer":"Zoë","note":null}';
  const [jsonx, named] = native([
    { direction: "json2xml", input: Buffer.from(json) },
    { direction: "json2xml", format: 4, input: Buffer.from(json) },
  ]);
  const before = await text("#status");
  await typeInput(json);
  const status = await waitForStatus(before);
  assert.equal(await value("#output"), jsonx.bytes.toString("utf8"));
  const size = (n) => (n < 1024 ? `${n} B` : `${(n / 1024).toFixed(1)} KB`);
  assert.match(
    status,
    new RegExp(`^JSON → JSONx: ${size(Buffer.byteLength(json))} in, ${size(jsonx.bytes.length)} out, converted in [0-9.]+ ms\\.$`),
  );
  await page.select("#format", "named");
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("JSON → Named"));
  assert.equal(await value("#output"), named.bytes.toString("utf8"));
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-json.png") });
});

test("malformed XML shows the native message with its line and column, and marks that line", async () => {
  const xml = "<order id='1042'>\n  <item sku=A-17>9.95</item>\n</order>";
  const [refused] = native([{ direction: "xml2json", input: Buffer.from(xml) }]);
  assert.equal(refused.status, Status.SYNTAX);
  await page.select("#direction", "xml2json");
  const before = await text("#status");
  await typeInput(xml);
  await waitForStatus(before);
  await page.waitForSelector("#error:not([hidden])");
  assert.equal(await text("#error"), `Line ${refused.line}, column ${refused.column}: ${refused.message}`);
  assert.equal(await text("#backdrop mark"), xml.split("\n")[refused.line - 1]);
  assert.equal(await value("#output"), "");
  assert.equal(await page.$eval("#download", (button) => button.disabled), true);
  assert.equal(await page.$eval("#format", (select) => select.disabled), true);
  await page.screenshot({ path: screenshot });
});

test("a file opened or dropped converts, and the result downloads with the native bytes", async () => {
  const xml = '<?xml version="1.0"?>\n<catalog>\n  <book id="b1" lang="fr">Les Misérables</book>\n  <book id="b2"/>\n</catalog>\n';
  const json = '[{"title":"Les Misérables","pages":1463},{"title":"Ulysses","pages":730}]';
  const [fromXml] = native([{ direction: "xml2json", input: Buffer.from(xml) }]);
  const opened = join(scratch, "catalog.xml");
  writeFileSync(opened, xml);
  const before = await text("#status");
  const chooser = await page.$("#file");
  await chooser.uploadFile(opened);
  await waitForStatus(before);
  assert.equal(await page.$eval("#direction", (select) => select.value), "xml2json");
  assert.equal(await value("#input"), xml);
  assert.equal(await value("#output"), fromXml.bytes.toString("utf8"));

  const downloads = join(scratch, "downloads");
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#download");
  const saved = join(downloads, "catalog.json");
  const deadline = Date.now() + 10000;
  while (!(existsSync(saved) && statSync(saved).size === fromXml.bytes.length) && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual(readFileSync(saved), fromXml.bytes);
  assert.deepEqual(readdirSync(downloads), ["catalog.json"]);

  // A drop, as the page receives one from the desktop, converted in the
  // dialect chosen before.
  const formats = { jsonx: 1, jelement: 2, "jelement-value": 3, named: 4 };
  const format = formats[await page.$eval("#format", (select) => select.value)];
  const [fromJson] = native([{ direction: "json2xml", format, input: Buffer.from(json) }]);
  const dropped = await text("#status");
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], "books.json", { type: "application/json" }));
    document.getElementById("input").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, json);
  await waitForStatus(dropped);
  assert.equal(await page.$eval("#direction", (select) => select.value), "json2xml");
  assert.equal(await value("#output"), fromJson.bytes.toString("utf8"));
});

test("the options reach the converter and the warnings are shown, one line per kind", async () => {
  // Bytes of a declared Latin-1 text, opened as a file: copied as they are,
  // with a warning; Strict refuses them; an indent lays the JSON out.
  const latin1 = Buffer.concat([Buffer.from('<?xml version="1.0" encoding="ISO-8859-1"?>\n<a x="'), Buffer.from([0xe9]),
    Buffer.from('">t'), Buffer.from([0xe8]), Buffer.from("</a>\n")]);
  const [plain, indented, refused] = native([
    { direction: "xml2json", input: latin1, options: {} },
    { direction: "xml2json", input: latin1, options: { indent: 4 } },
    { direction: "xml2json", input: latin1, options: { strict: true } },
  ]);
  assert.equal(refused.status, Status.UNFAITHFUL);
  const opened = join(scratch, "latin1.xml");
  writeFileSync(opened, latin1);
  const before = await text("#status");
  await (await page.$("#file")).uploadFile(opened);
  await waitForStatus(before);
  const decoded = new TextDecoder().decode(plain.bytes);
  assert.equal(await value("#output"), decoded);
  const lines = (warnings) => warnings.map(([kind, count, line, column]) =>
    `Line ${line}, column ${column}: ${kind}${count > 1 ? ` (${count} in all, the first here)` : ""}.`);
  assert.ok(plain.warnings.length > 0);
  assert.deepEqual(await page.$$eval("#warnings li", (items) => items.map((item) => item.textContent)),
    lines(plain.warnings));
  const kinds = plain.warnings.length;
  assert.match(await text("#status"), new RegExp(` ${kinds} kinds? of warning below\\.$`));
  const [, , line] = refused.warnings[0];

  await page.select("#indent", "4");
  await page.waitForFunction((old) => document.getElementById("output").value !== old, {}, decoded);
  assert.equal(await value("#output"), new TextDecoder().decode(indented.bytes));

  await page.click("#strict");
  await page.waitForSelector("#error:not([hidden])");
  assert.match(await text("#error"), /^Strict: refused/);
  assert.equal(await value("#output"), "");
  assert.deepEqual(await page.$$eval("#warnings li", (items) => items.map((item) => item.textContent)),
    lines(refused.warnings));
  // The pane shows the bytes as UTF-8, as the page decodes them.
  assert.equal(await text("#backdrop mark"), new TextDecoder().decode(latin1).split("\n")[line - 1]);
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-strict.png") });
  await page.click("#strict");
  await page.select("#indent", "");

  // JSON: the number mode is the one chosen; Strict refuses a root that
  // cannot be read, saying where.
  await page.select("#direction", "json2xml");
  const json = '{"ids":[123456789012345678,9.95]}';
  const [source] = native([{ direction: "json2xml", format: 1, input: Buffer.from(json), options: { numbers: "source" } }]);
  await page.select("#format", "jsonx");
  await page.select("#numbers", "source");
  const typed = await text("#status");
  await typeInput(json);
  await waitForStatus(typed);
  assert.equal(await value("#output"), source.bytes.toString("utf8"));
  assert.equal(await page.$eval("#indent", (select) => select.disabled), true);
  await page.click("#strict");
  const cut = await text("#status");
  await typeInput('{"a":\n tru}');
  await waitForStatus(cut);
  const [noRoot] = native([{ direction: "json2xml", format: 1, input: Buffer.from('{"a":\n tru}'),
    options: { strict: true, numbers: "source" } }]);
  assert.equal(noRoot.status, Status.NO_ROOT);
  assert.equal(await text("#error"), `Strict: the JSON root could not be read${noRoot.reason ? `: ${noRoot.reason}` : ""} ` +
    `(line ${noRoot.line}, column ${noRoot.column}).`);
  await page.click("#strict");
  await page.select("#numbers", "fixed16");
});

test("JSONx reads back to the native JSON, in the dialect shown or chosen, keys read as chosen", async () => {
  const NS = 'xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"';
  const jsonx = `<json:object ${NS}><json:string name="a\\b">x</json:string><json:number name="n"> 7 </json:number></json:object>`;
  const bad = `<json:array ${NS}>\n<json:number>1.</json:number></json:array>`;
  const [named] = native([{ direction: "json2xml", format: 4, input: Buffer.from('{"k":[1,"x"],"m":{"n":null}}') }]);
  const [asJson, asPlain, refused, fromNamed, indented] = native([
    { direction: "jsonx2json", input: Buffer.from(jsonx), options: {} },
    { direction: "jsonx2json", input: Buffer.from(jsonx), options: { names: "plain" } },
    { direction: "jsonx2json", input: Buffer.from(bad), options: {} },
    { direction: "jsonx2json", input: named.bytes, options: {} },
    { direction: "jsonx2json", input: named.bytes, options: { indent: 2 } },
  ]);
  assert.notDeepEqual(asJson.bytes, asPlain.bytes);
  assert.equal(refused.status, Status.SYNTAX);

  await page.select("#direction", "jsonx2json");
  assert.equal(await page.$eval("#format", (select) => select.value), "detect");
  const enabled = () => page.$$eval("#format, #numbers, #indent, #names", (all) => all.map((select) => !select.disabled));
  assert.deepEqual(await enabled(), [true, false, true, true]);
  const before = await text("#status");
  await typeInput(jsonx);
  assert.match(await waitForStatus(before), /^JSONx → JSON: /);
  assert.equal(await value("#output"), asJson.bytes.toString("utf8"));
  // A choice converts again at once.
  await page.select("#names", "plain");
  assert.equal(await value("#output"), asPlain.bytes.toString("utf8"));
  await page.select("#names", "json");

  // A document this reading refuses: the reader's message at its line.
  const typed = await text("#status");
  await typeInput(bad);
  await waitForStatus(typed);
  await page.waitForSelector("#error:not([hidden])");
  assert.equal(await text("#error"), `Line ${refused.line}, column ${refused.column}: ${refused.message}`);
  assert.equal(await text("#backdrop mark"), bad.split("\n")[refused.line - 1]);
  assert.match(await text("#status"), /^Not readable as JSONx at byte \d+ /);

  // A file in another of Velmora's dialects is recognised by its content
  // and read back, in the dialect it shows; indented on request.
  await page.select("#direction", "json2xml");
  const opened = join(scratch, "named.xml");
  writeFileSync(opened, named.bytes);
  const chosen = await text("#status");
  await (await page.$("#file")).uploadFile(opened);
  await waitForStatus(chosen);
  assert.equal(await page.$eval("#direction", (select) => select.value), "jsonx2json");
  assert.equal(await value("#output"), fromNamed.bytes.toString("utf8"));
  await page.select("#indent", "2");
  assert.equal(await value("#output"), indented.bytes.toString("utf8"));
  await page.select("#format", "named");
  assert.match(await text("#status"), /^Named elements → JSON: /);
  assert.equal(await value("#output"), indented.bytes.toString("utf8"));
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-jsonx.png") });
  await page.select("#indent", "");
  await page.select("#direction", "json2xml");
  assert.equal(await page.$eval("#format", (select) => select.value), "named");
});

// A page of its own, opened at `url`, until it says the converter is not
// there; what it says.
async function failedPage(url) {
  const other = await browser.newPage();
  try {
    await other.goto(url);
    await other.waitForSelector("body[data-failed]", { timeout: 20000 });
    return await other.evaluate(() => ({
      failed: document.body.dataset.failed,
      status: document.getElementById("status").textContent,
      error: document.getElementById("error").textContent,
    }));
  } finally {
    await other.close();
  }
}

test("a page that cannot load the converter says why", async () => {
  // The source folder, served as it is: no package beside the page.
  const source = await failedPage(`${await serve(join(root, "web"))}/index.html`);
  assert.equal(source.failed, "package");
  assert.match(source.error, /^The converter is not beside this page \(\.\/velmora\/index\.mjs: HTTP 404\)\./);
  assert.match(source.error, /serve build-wasm\/web\/ instead/);
  assert.equal(source.status, "The converter is not available.");
  // The package there, but not its module.
  const noWasm = await failedPage(`${await serve(site, ["/velmora/velmora.wasm"])}/index.html`);
  assert.equal(noWasm.failed, "module");
  assert.match(noWasm.error, /^The converter could not be loaded: cannot load http:\/\/127\.0\.0\.1:\d+\/velmora\/velmora\.wasm: HTTP 404\.$/);
  // Opened as a file: browsers run no module there.
  const file = await failedPage(pathToFileURL(join(site, "index.html")).href);
  assert.match(file.error, /^This page needs a web server: .* python3 -m http\.server -d build-wasm\/web/);
});

test("the page asked for nothing beyond its own server", () => {
  assert.ok(requested.length > 0);
  assert.deepEqual(
    requested.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith("blob:")),
    [],
  );
});

// The try-it page: converts what is typed, pasted or dropped, on this page,
// with the velmora package beside it (./velmora/, staged there by
// `make wasm`).  Nothing leaves the browser.  The package is imported when
// the page starts, so that a page served without it says so (start.js).
const PACKAGE = "./velmora/index.mjs";

const $ = (id) => document.getElementById(id);
const direction = $("direction");
const format = $("format");
const input = $("input");
const output = $("output");
const backdrop = $("backdrop");
const editor = $("editor");
const errorLine = $("error");
const statusLine = $("status");
const inputNote = $("input-note");
const outputNote = $("output-note");
const download = $("download");
const numbers = $("numbers");
const indent = $("indent");
const names = $("names");
const detect = $("format-detect");
const strict = $("strict");
const warningList = $("warnings");

// A pane shows at most this many characters; the whole text is still
// converted and downloaded.
const SHOWN = 2 << 20;
// The pause after the last keystroke before converting.
const PAUSE_MS = 250;

const samples = {
  json2xml: `{
  "order": 1042,
  "customer": { "name": "Zoë Ångström", "vip": true },
  "items": [
    { "sku": "A-17", "qty": 2, "price": 9.95 },
    { "sku": "B-3", "qty": 1, "price": 120 }
  ],
  "note": null
}
`,
  xml2json: `<?xml version="1.0" encoding="UTF-8"?>
<order id="1042">
  <customer vip="true">Zoë Ångström</customer>
  <item sku="A-17" qty="2">9.95</item>
  <item sku="B-3" qty="1">120</item>
</order>
`,
  jsonx2json: `<?xml version="1.0" encoding="UTF-8"?>
<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx">
  <json:number name="order">1042</json:number>
  <json:object name="customer">
    <json:string name="name">Zoë Ångström</json:string>
    <json:boolean name="vip">true</json:boolean>
  </json:object>
  <json:array name="items">
    <json:object>
      <json:string name="sku">A-17</json:string>
      <json:number name="qty">2</json:number>
      <json:number name="price">9.95</json:number>
    </json:object>
  </json:array>
  <json:null name="note"/>
</json:object>
`,
};

// What each direction reads and takes.
const DIRECTIONS = {
  json2xml: { convert: (v, source, o) => v.jsonToXml(source, o), extension: ".xml", type: "application/xml",
    controls: ["format", "numbers"] },
  xml2json: { convert: (v, source, o) => v.xmlToJson(source, o), extension: ".json", type: "application/json",
    controls: ["indent"] },
  jsonx2json: { convert: (v, source, o) => v.jsonxToJson(source, o), extension: ".json", type: "application/json",
    controls: ["format", "indent", "names"] },
};

let velmora = null;
let Status = null;
let VelmoraSyntaxError = null;
// The opened file's bytes while they are the input (until the text is
// edited); null while the input is the text in the box.
let file = null;
// The input is a sample nobody has touched: switching the direction
// brings the other sample.
let pristine = true;
let result = null; // { bytes, name, type } of the last conversion
let timer = 0;

const utf8 = new TextEncoder();
const text = new TextDecoder("utf-8", { ignoreBOM: true });

function bytesLabel(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

function timeLabel(ms) {
  return ms < 10 ? `${ms.toFixed(2)} ms` : `${Math.round(ms)} ms`;
}

function escapeHtml(s) {
  return s.replace(/[&<>]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : "&gt;"));
}

// Shows `value` in a pane, cut to SHOWN characters with a note saying so.
function show(pane, note, value, whole) {
  if (value.length > SHOWN) {
    pane.value = value.slice(0, SHOWN);
    note.textContent = `Showing the first ${bytesLabel(SHOWN)} of ${bytesLabel(whole)}.`;
    note.hidden = false;
  } else {
    pane.value = value;
    note.hidden = true;
  }
}

function clearMark() {
  backdrop.textContent = "";
  errorLine.hidden = true;
  errorLine.textContent = "";
  warningList.replaceChildren();
  warningList.hidden = true;
}

// What the result could not carry faithfully, one line per kind.
function showWarnings(found) {
  warningList.replaceChildren(
    ...found.map(({ kind, count, line, column }) => {
      const item = document.createElement("li");
      item.textContent = `Line ${line}, column ${column}: ${kind}${count > 1 ? ` (${count} in all, the first here)` : ""}.`;
      return item;
    }),
  );
  warningList.hidden = found.length === 0;
}

// The options of the chosen direction, as the package takes them.
function options(way, found) {
  const chosen = { bytes: true, strict: strict.checked, onWarning: (kind, count, line, column, offset) =>
    found.push({ kind, count, line, column, offset }) };
  const takes = DIRECTIONS[way].controls;
  if (takes.includes("format")) chosen.format = format.value === "detect" ? undefined : format.value;
  if (takes.includes("numbers")) chosen.numbers = numbers.value;
  if (takes.includes("indent"))
    chosen.indent = indent.value === "" ? undefined : indent.value === "tab" ? "tab" : Number(indent.value);
  if (takes.includes("names")) chosen.names = names.value;
  return chosen;
}

// The dialect's name as the status line shows it.
const dialect = () => format.options[format.selectedIndex].text;

// Marks line `line` (1-based) of the input behind the text.
function markLine(line) {
  const value = input.value;
  let start = 0;
  for (let n = 1; n < line; ++n) {
    const next = value.indexOf("\n", start);
    if (next < 0) return false;
    start = next + 1;
  }
  let end = value.indexOf("\n", start);
  if (end < 0) end = value.length;
  backdrop.innerHTML = `${escapeHtml(value.slice(0, start))}<mark>${escapeHtml(value.slice(start, end)) || " "}</mark>\n`;
  syncScroll();
  return true;
}

function revealLine(line) {
  const height = parseFloat(getComputedStyle(input).lineHeight) || 19;
  const top = (line - 1) * height;
  if (top < input.scrollTop || top > input.scrollTop + input.clientHeight - 2 * height)
    input.scrollTop = Math.max(0, top - input.clientHeight / 3);
  syncScroll();
}

function syncScroll() {
  backdrop.scrollTop = input.scrollTop;
  backdrop.scrollLeft = input.scrollLeft;
}

function resultName() {
  const extension = DIRECTIONS[direction.value].extension;
  if (!file) return `velmora${extension}`;
  return file.name.replace(/\.(json|xml|txt)$/i, "") + extension;
}

function convert({ reveal = false } = {}) {
  clearTimeout(timer);
  if (!velmora) return;
  clearMark();
  const source = file ? file.bytes : input.value;
  const inputSize = file ? file.bytes.length : utf8.encode(source).length;
  if (inputSize === 0) {
    output.value = "";
    outputNote.hidden = true;
    result = null;
    download.disabled = true;
    statusLine.textContent = "Type, paste or drop a document.";
    return;
  }
  const way = direction.value;
  const found = [];
  const started = performance.now();
  try {
    const bytes = DIRECTIONS[way].convert(velmora, source, options(way, found));
    const elapsed = performance.now() - started;
    showWarnings(found);
    result = { bytes, name: resultName(), type: DIRECTIONS[way].type };
    show(output, outputNote, text.decode(bytes.length > 4 * SHOWN ? bytes.subarray(0, 4 * SHOWN) : bytes), bytes.length);
    download.disabled = false;
    const what = way === "json2xml" ? `JSON → ${dialect()}` : way === "xml2json" ? "XML → JSON"
      : format.value === "detect" ? "JSONx → JSON" : `${dialect()} → JSON`;
    const warned = found.length ? ` ${found.length} ${found.length === 1 ? "kind" : "kinds"} of warning below.` : "";
    statusLine.textContent = `${what}: ${bytesLabel(inputSize)} in, ${bytesLabel(bytes.length)} out, converted in ${timeLabel(elapsed)}.${warned}`;
  } catch (error) {
    result = null;
    download.disabled = true;
    output.value = "";
    outputNote.hidden = true;
    if (error instanceof VelmoraSyntaxError) {
      errorLine.textContent = `Line ${error.line}, column ${error.column}: ${error.message}`;
      errorLine.hidden = false;
      if (markLine(error.line) && reveal) revealLine(error.line);
      const refused = way === "jsonx2json" ? "Not readable as JSONx" : "Malformed XML";
      statusLine.textContent = `${refused} at byte ${error.offset} of ${bytesLabel(inputSize)}; columns count UTF-8 bytes.`;
    } else if (error.status === Status.UNFAITHFUL || error.status === Status.NO_ROOT) {
      // Refused by Strict: what the result could not have carried, or why
      // the JSON root could not be read, at its line.
      errorLine.textContent =
        error.status === Status.UNFAITHFUL
          ? `Strict: refused, the result could not carry the input faithfully.`
          : `Strict: the JSON root could not be read${error.reason ? `: ${error.reason}` : ""} (line ${error.line}, column ${error.column}).`;
      errorLine.hidden = false;
      if (error.warnings) showWarnings(error.warnings);
      if (markLine(error.line) && reveal) revealLine(error.line);
      statusLine.textContent = `${bytesLabel(inputSize)} in, no result; clear Strict to convert it all the same.`;
    } else {
      errorLine.textContent = `The conversion failed: ${error.message}${error.status !== undefined ? ` (status ${error.status})` : ""}.`;
      errorLine.hidden = false;
      statusLine.textContent = `${bytesLabel(inputSize)} in, no result.`;
    }
  }
}

function schedule() {
  clearTimeout(timer);
  timer = setTimeout(convert, PAUSE_MS);
}

// The controls the direction takes are enabled, the others greyed out.
// Reading JSONx, the dialect is the one the document shows unless chosen.
let shownDirection = null;
function setDirection(value) {
  const entering = value !== shownDirection;
  shownDirection = value;
  direction.value = value;
  const takes = DIRECTIONS[value].controls;
  for (const [control, name] of [[format, "format"], [numbers, "numbers"], [indent, "indent"], [names, "names"]]) {
    control.disabled = !takes.includes(name);
    $(`${name}-label`).classList.toggle("disabled", control.disabled);
  }
  detect.hidden = value !== "jsonx2json";
  if (value === "jsonx2json" && entering) format.value = "detect";
  if (value !== "jsonx2json" && format.value === "detect") format.value = "jsonx";
}

// An XML file that shows one of the dialects Velmora writes is read back
// to JSON; any other XML is converted as XML.
function looksLikeJsonx(bytes) {
  const start = new TextDecoder("latin1").decode(bytes.subarray(0, 4096));
  return /xmlns(:[\w.-]+)?\s*=\s*["']http:\/\/www\.ibm\.com\/xmlns\/prod\/2009\/jsonx["']|\stype=["']json:|<j\s+son=/.test(start);
}

async function openFile(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const name = blob.name || "input";
  let guess = /\.xml$/i.test(name) ? "xml2json" : /\.json$/i.test(name) ? "json2xml" : null;
  if (!guess) {
    const first = bytes.find((b) => b !== 0x20 && b !== 0x0a && b !== 0x0d && b !== 0x09 && b !== 0xef && b !== 0xbb && b !== 0xbf);
    guess = first === 0x3c ? "xml2json" : "json2xml";
  }
  if (guess === "xml2json" && looksLikeJsonx(bytes)) guess = "jsonx2json";
  setDirection(guess);
  file = { name, bytes };
  pristine = false;
  const shownBytes = bytes.length > 4 * SHOWN ? bytes.subarray(0, 4 * SHOWN) : bytes;
  show(input, inputNote, text.decode(shownBytes), bytes.length);
  // A file larger than the pane is converted whole but not edited.
  input.readOnly = !inputNote.hidden;
  if (!inputNote.hidden) inputNote.textContent += ` ${name} is converted whole; open a smaller file to edit.`;
  else {
    inputNote.textContent = `${name}, ${bytesLabel(bytes.length)}.`;
    inputNote.hidden = false;
  }
  input.scrollTop = 0;
  convert({ reveal: true });
}

input.addEventListener("input", () => {
  if (file) {
    file = null;
    inputNote.hidden = true;
  }
  pristine = false;
  schedule();
});
input.addEventListener("scroll", syncScroll);

direction.addEventListener("change", () => {
  setDirection(direction.value);
  if (pristine) input.value = samples[direction.value];
  convert({ reveal: true });
});
for (const control of [format, numbers, indent, names, strict]) control.addEventListener("change", () => convert({ reveal: true }));

$("file").addEventListener("change", (event) => {
  const chosen = event.target.files && event.target.files[0];
  if (chosen) openFile(chosen);
  event.target.value = "";
});

// A file dropped anywhere on the page is opened, never navigated to.
for (const type of ["dragenter", "dragover"]) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    editor.classList.add("dragging");
  });
}
for (const type of ["dragleave", "drop"]) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    if (type === "drop" || event.target === document.documentElement) editor.classList.remove("dragging");
  });
}
document.addEventListener("drop", (event) => {
  const dropped = event.dataTransfer && event.dataTransfer.files && event.dataTransfer.files[0];
  if (dropped) openFile(dropped);
});

download.addEventListener("click", () => {
  if (!result) return;
  const url = URL.createObjectURL(new Blob([result.bytes], { type: result.type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = result.name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
});

setDirection(direction.value);
input.value = samples[direction.value];
// Where the import fails, the server is asked what it has there, for the
// page to say which of the two is missing: the package, or its module.
async function whyMissing(error) {
  try {
    const response = await fetch(PACKAGE, { method: "HEAD" });
    if (!response.ok) return ["package", `${PACKAGE}: HTTP ${response.status}`];
  } catch {
    // No answer at all: the import's own words below.
  }
  return ["package-module", error.message];
}

import(PACKAGE)
  .then(
    (module) => {
      ({ Status, VelmoraSyntaxError } = module);
      return module.load().then(
        (loaded) => {
          velmora = loaded;
          document.body.dataset.ready = velmora.version;
          convert();
        },
        (error) => window.velmoraPage.failed("module", error.message),
      );
    },
    (error) => whyMissing(error).then(([what, detail]) => window.velmoraPage.failed(what, detail)),
  );

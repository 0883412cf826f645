// What the package's tests share: the package as installed from its
// tarball, the native library's in-memory API (through
// velmora-native-memory) as the expectation, and a byte comparison that
// says where two results part.  tests/wasm/run.sh sets the environment.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const INTERNALS = Symbol.for("velmora.internals");
export const Status = { OK: 0, ARGUMENT: 1, SYNTAX: 4, MEMORY: 5, FORMAT: 7, KEY: 8, NO_ROOT: 9, UNFAITHFUL: 12 };
export const FORMATS = [0, 1, 2, 3, 4]; // 0: velmora_json_to_xml itself

export function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through tests/wasm/run.sh`);
  return value;
}

// The package through its "import" and its "require" entries, resolved by
// Node from the folder it was installed into.
export function loadEsm() {
  return import(pathToFileURL(join(setting("VELMORA_INSTALL"), "entry.mjs")).href);
}
export function loadCjs() {
  return createRequire(join(setting("VELMORA_INSTALL"), "entry.cjs"))("./entry.cjs");
}

// The options a job may carry, as the C API numbers them.
const NUMBERS = { fixed16: 0, shortest: 1, source: 2 };
const ENCODINGS = { "as-is": 0, declared: 1 };
const NAMES = { json: 0, plain: 1 };
const cOptions = (direction, { strict = false, numbers = "fixed16", encoding = "as-is", indent = 0, names = "json" }) =>
  [strict ? 1 : 0, NUMBERS[numbers], ENCODINGS[encoding], indent === "tab" ? -1 : indent,
    ...(direction === "jsonx2json" ? [NAMES[names]] : [])];

// Runs jobs { direction, format, input (bytes) or path, options } through
// the native library in one process (with options: its _ex functions and
// velmora_jsonx_to_json);
// each result is { status, bytes } (bytes also for a header-only result),
// for malformed XML { status, offset, line, column, message }, for a
// refused root { status, offset, line, column, reason }, and with options
// the warnings as the package's onWarning sees them, by position.
export function native(jobs) {
  const dir = mkdtempSync(join(tmpdir(), "velmora-native-"));
  try {
    const lines = jobs.map((job, i) => {
      let path = job.path;
      if (!path) {
        path = join(dir, `in${i}`);
        writeFileSync(path, job.input);
      }
      const fields = [job.direction, job.format || 0, path, join(dir, `out${i}`)];
      return [...fields, ...(job.options ? cOptions(job.direction, job.options) : [])].join("\t");
    });
    const run = spawnSync(setting("VELMORA_NATIVE_MEMORY"), { input: lines.join("\n") + "\n", maxBuffer: 1 << 26 });
    if (run.status !== 0) throw new Error(`velmora-native-memory failed: ${run.stderr}`);
    const printed = run.stdout.toString().replace(/\n$/, "").split("\n");
    if (printed.length !== jobs.length) throw new Error(`velmora-native-memory answered ${printed.length} of ${jobs.length} jobs`);
    return printed.map((line, i) => {
      const [status, offset, lineNumber, column, text, ...warnings] = line.split("\t");
      const result = { status: Number(status) };
      const out = join(dir, `out${i}`);
      if (existsSync(out)) result.bytes = readFileSync(out);
      const where = { offset: Number(offset), line: Number(lineNumber), column: Number(column) };
      if (result.status === Status.SYNTAX) Object.assign(result, where, { message: text });
      // A header-only result is the package's answer, as a result.
      if (result.status === Status.NO_ROOT && result.bytes) result.status = Status.OK;
      if (result.status === Status.NO_ROOT) Object.assign(result, where, { reason: text });
      if (jobs[i].options) result.warnings = warningsOf(warnings);
      return result;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// COUNT:OFFSET:LINE:COLUMN:TEXT fields as [text, count, line, column,
// offset], in the order of the first positions.
function warningsOf(fields) {
  return fields
    .map((field) => {
      const parts = field.split(":");
      const [count, offset, line, column] = parts.slice(0, 4).map(Number);
      return [parts.slice(4).join(":"), count, line, column, offset];
    })
    .sort((a, b) => a[4] - b[4]);
}

// The same job through the package, in the same form; warnings as the
// package's onWarning hears them.
export function converted(velmora, VelmoraError, job, input = job.input) {
  const heard = [];
  const options = { ...(job.options || {}), bytes: true };
  if (job.direction !== "xml2json") options.format = job.format || undefined;
  if (job.options) options.onWarning = (...warning) => heard.push(warning);
  const convert = { json2xml: velmora.jsonToXml, xml2json: velmora.xmlToJson, jsonx2json: velmora.jsonxToJson };
  try {
    const bytes = convert[job.direction](input, options);
    const result = { status: Status.OK, bytes: Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) };
    if (job.options) result.warnings = heard;
    return result;
  } catch (error) {
    if (!(error instanceof VelmoraError)) throw error;
    const result = { status: error.status };
    if (error.status === Status.SYNTAX)
      Object.assign(result, { offset: error.offset, line: error.line, column: error.column, message: error.message });
    if (error.status === Status.NO_ROOT)
      Object.assign(result, { offset: error.offset, line: error.line, column: error.column, reason: error.reason });
    if (error.status === Status.UNFAITHFUL)
      result.warnings = error.warnings.map((w) => [w.kind, w.count, w.line, w.column, w.offset]);
    else if (job.options) result.warnings = [];
    return result;
  }
}

// Null when equal, else where and how two results differ.
export function difference(actual, expected) {
  if (actual.status !== expected.status) return `status ${actual.status}, expected ${expected.status}`;
  for (const key of ["offset", "line", "column", "message", "reason"])
    if (key in expected && actual[key] !== expected[key])
      return `${key} ${JSON.stringify(actual[key])}, expected ${JSON.stringify(expected[key])}`;
  if ("warnings" in expected && JSON.stringify(actual.warnings) !== JSON.stringify(expected.warnings))
    return `warnings ${JSON.stringify(actual.warnings)}, expected ${JSON.stringify(expected.warnings)}`;
  if (actual.status !== Status.OK || actual.bytes.equals(expected.bytes)) return null;
  const a = actual.bytes;
  const b = expected.bytes;
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  const show = (bytes) => JSON.stringify(bytes.subarray(Math.max(0, i - 20), i + 20).toString("latin1"));
  return `${a.length} bytes, expected ${b.length}; first difference at byte ${i}: ${show(a)} vs ${show(b)}`;
}

// Line and column (1-based, column in bytes) of a byte offset, lines ending
// with LF: what the C API reports, worked out here from the bytes alone.
export function position(bytes, offset) {
  let line = 1;
  let start = 0;
  for (let i = 0; i < offset; ++i) {
    if (bytes[i] === 0x0a) {
      ++line;
      start = i + 1;
    }
  }
  return { line, column: offset - start + 1 };
}

// Text as UTF-8 allows it, else null.
const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
export function utf8Text(bytes) {
  try {
    return strict.decode(bytes);
  } catch {
    return null;
  }
}

// What the package's tests share: the package as installed from its
// tarball, the native library's in-memory API (through
// velmora-native-memory) as the expectation, and a byte comparison that
// says where two results part.  tests/wasm/run.sh sets the environment.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const INTERNALS = Symbol.for("velmora.internals");
export const Status = { OK: 0, ARGUMENT: 1, SYNTAX: 4, MEMORY: 5, FORMAT: 7, KEY: 8, NO_ROOT: 9 };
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

// Runs jobs { direction, format, input (bytes) or path } through the
// native library in one process; each result is { status, bytes } or, for
// malformed XML, { status, offset, line, column, message }.
export function native(jobs) {
  const dir = mkdtempSync(join(tmpdir(), "velmora-native-"));
  try {
    const lines = jobs.map((job, i) => {
      let path = job.path;
      if (!path) {
        path = join(dir, `in${i}`);
        writeFileSync(path, job.input);
      }
      return [job.direction, job.format || 0, path, join(dir, `out${i}`)].join("\t");
    });
    const run = spawnSync(setting("VELMORA_NATIVE_MEMORY"), { input: lines.join("\n") + "\n", maxBuffer: 1 << 26 });
    if (run.status !== 0) throw new Error(`velmora-native-memory failed: ${run.stderr}`);
    const printed = run.stdout.toString().trimEnd().split("\n");
    if (printed.length !== jobs.length) throw new Error(`velmora-native-memory answered ${printed.length} of ${jobs.length} jobs`);
    return printed.map((line, i) => {
      const [status, offset, lineNumber, column, ...message] = line.split("\t");
      const result = { status: Number(status) };
      if (result.status === Status.OK) result.bytes = readFileSync(join(dir, `out${i}`));
      if (result.status === Status.SYNTAX)
        Object.assign(result, { offset: Number(offset), line: Number(lineNumber), column: Number(column), message: message.join("\t") });
      return result;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same job through the package, in the same form.
export function converted(velmora, VelmoraError, job, input = job.input) {
  try {
    const bytes =
      job.direction === "json2xml"
        ? velmora.jsonToXml(input, { format: job.format || undefined, bytes: true })
        : velmora.xmlToJson(input, { bytes: true });
    return { status: Status.OK, bytes: Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) };
  } catch (error) {
    if (!(error instanceof VelmoraError)) throw error;
    const result = { status: error.status };
    if (error.status === Status.SYNTAX)
      Object.assign(result, { offset: error.offset, line: error.line, column: error.column, message: error.message });
    return result;
  }
}

// Null when equal, else where and how two results differ.
export function difference(actual, expected) {
  if (actual.status !== expected.status) return `status ${actual.status}, expected ${expected.status}`;
  if (actual.status === Status.SYNTAX) {
    for (const key of ["offset", "line", "column", "message"])
      if (actual[key] !== expected[key]) return `${key} ${JSON.stringify(actual[key])}, expected ${JSON.stringify(expected[key])}`;
    return null;
  }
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

// Speed in Node: the velmora package next to the native library, and, for
// JSON to JSONx, next to JSON.parse with a JSONx writer in JavaScript.
//
//   node bench/node/speed.mjs --package DIR --native VELMORA_TIME
//        [--corpus DIR] [--inputs DIR] [--rounds N] [--table FILE]
//
// Every figure is input megabytes (10^6 bytes) per second of the fastest
// call, the input already in memory; small files are converted more often
// (about 20 MB per round), so that each figure is the best of many calls: velmora as bytes in and out and as
// a string in and out (what most callers hold), the native library as
// velmora-time measures it in process (the same C API call), and the
// JavaScript JSONx writer from a string to a string.  Before timing, the
// package's bytes are checked against the native output of the same file.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

import { jsonToJsonx } from "./jsonx_writer.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const packageDir = option("package");
const nativeTime = option("native");
if (!packageDir || !nativeTime) {
  console.error("usage: node bench/node/speed.mjs --package DIR --native VELMORA_TIME [--corpus DIR] [--inputs DIR] [--rounds N] [--table FILE]");
  process.exit(2);
}
const corpus = option("corpus");
const inputs = option("inputs");
const rounds = Number(option("rounds", "5"));
const tableFile = option("table");

const { load } = await import(pathToFileURL(resolve(packageDir, "index.mjs")).href);
const velmora = await load();

const files = [];
const add = (dir, suffix) => {
  if (dir && existsSync(dir))
    for (const name of readdirSync(dir).filter((n) => n.endsWith(suffix)).sort()) files.push(join(dir, name));
};
if (corpus) {
  add(join(corpus, "json"), ".json");
  add(join(corpus, "xml"), ".xml");
}
if (inputs) {
  for (const name of ["big.json", "big.xml"]) if (existsSync(join(inputs, name))) files.push(join(inputs, name));
}
if (!files.length) {
  console.error("no inputs: give --corpus and/or --inputs");
  process.exit(1);
}

// The fastest of `rounds` runs, in seconds; the first run warms up.
function fastest(run, count = rounds) {
  run();
  let best = Infinity;
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

function nativeSeconds(direction, path, scratch, count) {
  const out = join(scratch, "native.out");
  const run = spawnSync(nativeTime, [direction, "--repeat", String(count + 1), path, out], { maxBuffer: 1 << 24 });
  if (run.status !== 0) throw new Error(`velmora-time failed on ${path}: ${run.stderr}`);
  const seconds = [...run.stderr.toString().matchAll(/convert_seconds=([0-9.]+)/g)].map((m) => Number(m[1]));
  return { seconds: Math.min(...seconds.slice(1)), bytes: readFileSync(out) };
}

const scratch = mkdtempSync(join(tmpdir(), "velmora-speed-"));
const rows = [];
try {
  for (const path of files) {
    const toXml = path.endsWith(".json");
    const bytes = readFileSync(path);
    const text = bytes.toString("utf8");
    const calls = rounds * Math.max(1, Math.round(20e6 / bytes.length));
    const native = nativeSeconds(toXml ? "json2xml" : "xml2json", path, scratch, calls);
    const convertBytes = () => (toXml ? velmora.jsonToXml(bytes, { bytes: true }) : velmora.xmlToJson(bytes, { bytes: true }));
    const convertText = () => (toXml ? velmora.jsonToXml(text) : velmora.xmlToJson(text));
    if (!Buffer.from(convertBytes()).equals(native.bytes)) throw new Error(`${path}: the package's bytes differ from the native library's`);
    const other = toXml ? () => jsonToJsonx(text) : null;
    const mb = bytes.length / 1e6;
    const row = {
      file: basename(path),
      direction: toXml ? "JSON → JSONx" : "XML → JSON",
      mb,
      native: mb / native.seconds,
      wasmBytes: mb / fastest(convertBytes, calls),
      wasmString: mb / fastest(convertText, calls),
      // The JavaScript writer is ten times slower: fewer calls.
      other: other ? mb / fastest(other, Math.max(1, Math.ceil(calls / 10))) : null,
    };
    rows.push(row);
    const js = row.other === null ? "" : `, JavaScript ${row.other.toFixed(1)}`;
    console.error(`${row.file}: native ${row.native.toFixed(0)}, wasm ${row.wasmBytes.toFixed(0)} / ${row.wasmString.toFixed(0)}${js} MB/s`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

const f0 = (x) => x.toFixed(0);
const f1 = (x) => (x < 10 ? x.toFixed(1) : x.toFixed(0));
const lines = [
  "| input | direction | MB | native C API | velmora (wasm), bytes | velmora (wasm), strings | JavaScript JSONx writer | velmora strings ÷ JavaScript | wasm bytes ÷ native |",
  "|---|---|---:|---:|---:|---:|---:|---:|---:|",
  ...rows.map(
    (r) =>
      `| ${r.file} | ${r.direction} | ${r.mb.toFixed(1)} | ${f0(r.native)} | ${f0(r.wasmBytes)} | ${f0(r.wasmString)} | ${r.other === null ? "—" : f1(r.other)} | ${r.other === null ? "—" : (r.wasmString / r.other).toFixed(1) + "×"} | ${(r.wasmBytes / r.native).toFixed(2)} |`,
  ),
];
const table = lines.join("\n") + "\n";
process.stdout.write(table);
if (tableFile) writeFileSync(tableFile, table);

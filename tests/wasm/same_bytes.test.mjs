// The package gives the native library's bytes: the shared case table and
// the corpus, in every dialect, as bytes and as strings, and their JSONx
// read back.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { FORMATS, Status, converted, difference, loadEsm, native, root, setting, utf8Text } from "./support.mjs";

const { load, VelmoraError } = await loadEsm();
const velmora = await load();

// The jobs for one input file: every dialect for JSON, and for the JSON
// test suite's files the XML direction too (their refusals are compared).
function jobsFor(path, { bothDirections = false } = {}) {
  const input = readFileSync(path);
  const name = path.slice(path.lastIndexOf("/") + 1);
  const json = FORMATS.map((format) => ({ name: `${name} format ${format}`, direction: "json2xml", format, path, input }));
  const xml = { name: `${name} xml2json`, direction: "xml2json", path, input };
  if (path.endsWith(".xml")) return [xml];
  return bothDirections ? [...json, xml] : json;
}

// Each job through both, as bytes; and, where input and result are UTF-8,
// as strings too, which must decode the same bytes.
function compareAll(jobs) {
  const expected = native(jobs);
  const failures = [];
  jobs.forEach((job, i) => {
    const actual = converted(velmora, VelmoraError, job);
    const wrong = difference(actual, expected[i]);
    if (wrong) failures.push(`${job.name}: ${wrong}`);
    const text = utf8Text(job.input);
    if (text === null || expected[i].status !== Status.OK || utf8Text(expected[i].bytes) === null) return;
    const viaString = converted(velmora, VelmoraError, job, text);
    const wrongString = difference(viaString, expected[i]);
    if (wrongString) failures.push(`${job.name} (string input): ${wrongString}`);
    const asString =
      job.direction === "json2xml" ? velmora.jsonToXml(text, { format: job.format || undefined })
      : job.direction === "jsonx2json" ? velmora.jsonxToJson(text, { format: job.format || undefined })
      : velmora.xmlToJson(text);
    if (asString !== utf8Text(expected[i].bytes)) failures.push(`${job.name}: the string result is not the bytes' text`);
  });
  assert.deepEqual(failures, []);
  return expected;
}

// The file conversions' frame around the in-memory result, as
// tests/cases/conversions/README.md describes it: the input read with CR LF
// made LF and cut at 0x1A; the output written with LF made CR LF, plus one
// line end.
function readAsFile(bytes) {
  const eof = bytes.indexOf(0x1a);
  const text = eof < 0 ? bytes : bytes.subarray(0, eof);
  const out = [];
  for (let i = 0; i < text.length; ++i) if (!(text[i] === 0x0d && text[i + 1] === 0x0a)) out.push(text[i]);
  return Buffer.from(out);
}
function writtenAsFile(bytes) {
  return Buffer.from(Buffer.concat([bytes, Buffer.from("\n")]).toString("latin1").replace(/\n/g, "\r\n"), "latin1");
}

const casesDir = join(root, "tests", "cases", "conversions");
const caseInputs = readdirSync(casesDir)
  .filter((name) => /\.(json|xml)$/.test(name) && !name.includes(".expected."))
  .sort()
  .map((name) => join(casesDir, name));

test("the case table gives the native in-memory bytes in every dialect", () => {
  assert.ok(caseInputs.length >= 10, `only ${caseInputs.length} inputs in ${casesDir}`);
  compareAll(caseInputs.flatMap((path) => jobsFor(path)));
});

test("the case table's expected files follow from the package's results", () => {
  const failures = [];
  for (const path of caseInputs) {
    const input = readAsFile(readFileSync(path));
    const job = { direction: path.endsWith(".json") ? "json2xml" : "xml2json", input };
    const result = converted(velmora, VelmoraError, job);
    if (existsSync(`${path}.refused`)) {
      if (result.status !== Status.SYNTAX) failures.push(`${path}: status ${result.status}, expected a syntax error`);
      continue;
    }
    const expectedPath = path.endsWith(".json") ? `${path}.expected.xml` : `${path}.expected.json`;
    const wrong = difference(
      result.status === Status.OK ? { ...result, bytes: writtenAsFile(result.bytes) } : result,
      { status: Status.OK, bytes: readFileSync(expectedPath) },
    );
    if (wrong) failures.push(`${path}: ${wrong}`);
  }
  assert.deepEqual(failures, []);
});

const corpus = setting("VELMORA_CORPUS");
const corpusFolder = (name) => join(corpus, name);
const present = (name) => existsSync(corpusFolder(name));
const filesIn = (name, suffix) =>
  readdirSync(corpusFolder(name))
    .filter((file) => file.endsWith(suffix))
    .sort()
    .map((file) => join(corpusFolder(name), file));

test("the corpus documents give the native bytes", { skip: !present("json") && `no corpus at ${corpus}` }, () => {
  const jobs = [...filesIn("json", ".json"), ...(present("xml") ? filesIn("xml", ".xml") : [])].flatMap((path) => jobsFor(path));
  const expected = compareAll(jobs);
  // Not a table of refusals: the documents convert, except where a key
  // starts with a digit, which the named and jelement-value dialects refuse
  // (in the native library as in the package).
  assert.ok(
    expected.every(
      (result, i) => result.status === Status.OK || (result.status === Status.KEY && [3, 4].includes(jobs[i].format)),
    ),
  );
});

test(
  "the JSON test suite gives the native bytes, and the native refusals as XML",
  { skip: !present("jsontestsuite") && `no corpus at ${corpus}` },
  () => {
    compareAll(filesIn("jsontestsuite", ".json").flatMap((path) => jobsFor(path, { bothDirections: true })));
  },
);

// Velmora's own XML of each JSON text, in every dialect, read back by the
// package and by the native library: detected, and named by its format.
function readBackJobs(paths) {
  const written = paths.flatMap((path) => jobsFor(path).filter((job) => job.format !== 0));
  const xml = native(written);
  // A text with no object or array root gives the header alone, which has
  // no root element to read back.
  const headers = native([1, 2, 3, 4].map((format) => ({ direction: "json2xml", format, input: Buffer.alloc(0) })));
  return written.flatMap((job, i) => {
    if (xml[i].status !== Status.OK || xml[i].bytes.equals(headers[job.format - 1].bytes)) return [];
    const input = xml[i].bytes;
    // A NUL (a string's U+0000, written as it is) ends the text there.
    const cut = input.includes(0);
    return [0, job.format].map((format) => ({ name: `${job.name} read as ${format}`, direction: "jsonx2json", format,
      input, cut }));
  });
}

test("Velmora's XML of the case table in every dialect reads back as the native library reads it", () => {
  const jobs = readBackJobs(caseInputs.filter((path) => path.endsWith(".json")));
  assert.ok(jobs.length >= 40, `only ${jobs.length} documents`);
  const expected = compareAll(jobs);
  // What Velmora writes it reads: no refusal among them, but where a NUL
  // ends the text.
  assert.deepEqual(jobs.filter((job, i) => expected[i].status !== Status.OK && !job.cut).map((job) => job.name), []);
});

test("the corpus's XML in every dialect reads back as the native library reads it",
  { skip: !present("json") && `no corpus at ${corpus}` }, () => {
    const jobs = readBackJobs([...filesIn("json", ".json"), ...(present("jsontestsuite")
      ? filesIn("jsontestsuite", ".json").filter((path) => /\/y_[^/]*$/.test(path)) : [])]);
    const expected = compareAll(jobs);
    assert.deepEqual(jobs.filter((job, i) => expected[i].status !== Status.OK && !job.cut).map((job) => job.name), []);
  });

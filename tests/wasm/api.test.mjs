// The JavaScript API around the module: entry points, inputs, errors and
// memory, each against the native library's answer or a model of it.
import assert from "node:assert/strict";
import { constants } from "node:buffer";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { INTERNALS, Status, converted, difference, loadCjs, loadEsm, native, position, setting } from "./support.mjs";

const esm = await loadEsm();
const { load, VelmoraError, VelmoraSyntaxError } = esm;

const sample = '{"b":[1,2.5,-0,1e300,"x<&>\\"y"],"a":{"é":true,"中":null},"😀":"\\u0000 after a NUL"}';

test("the ES module and CommonJS entries load the same module, with the library's version", async () => {
  const cjs = loadCjs();
  assert.equal(esm.default.load, load);
  assert.equal(cjs.default, cjs);
  // The native build's header, which the package's version must match.
  const header = readFileSync(join(dirname(setting("VELMORA_NATIVE_MEMORY")), "include", "velmora_version.h"), "utf8");
  const part = (name) => header.match(new RegExp(`#define VELMORA_VERSION_${name} (\\d+)`))[1];
  const version = `${part("MAJOR")}.${part("MINOR")}.${part("PATCH")}`;
  const [fromEsm, fromCjs] = await Promise.all([load(), cjs.load()]);
  assert.equal(fromEsm.version, version);
  assert.equal(fromCjs.version, version);
  const [expected] = native([{ direction: "json2xml", input: Buffer.from(sample) }]);
  assert.equal(difference(converted(fromCjs, cjs.VelmoraError, { direction: "json2xml", input: sample }), expected), null);
  assert.equal(difference(converted(fromEsm, VelmoraError, { direction: "json2xml", input: sample }), expected), null);
  // Each load is an instance of its own: the memory is not shared.
  assert.notEqual(fromEsm[INTERNALS], fromCjs[INTERNALS]);
});

test("strings, bytes and views of bytes give the same bytes as the native library", async () => {
  const velmora = await load();
  // Texts whose UTF-8 outgrows the first room a string is given (one byte
  // per UTF-16 unit), with three- and four-byte characters, and one whose
  // four-byte characters straddle that room's end.
  const texts = [
    sample,
    `["${"中".repeat(100000)}"]`,
    `{"k":"${"😀".repeat(50000)}"}`,
    `["${"a".repeat(15)}${"😀".repeat(9)}"]`,
    `<r a="é">${"ü".repeat(70000)}<x/></r>`,
  ];
  const jobs = texts.map((text) => ({ direction: text.startsWith("<") ? "xml2json" : "json2xml", input: Buffer.from(text) }));
  const expected = native(jobs);
  jobs.forEach((job, i) => {
    const bytes = job.input;
    const padded = new Uint8Array(bytes.length + 10);
    padded.set(bytes, 7);
    const forms = {
      string: texts[i],
      Uint8Array: new Uint8Array(bytes),
      Buffer: bytes,
      ArrayBuffer: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
      DataView: new DataView(padded.buffer, 7, bytes.length),
      subarray: padded.subarray(7, 7 + bytes.length),
    };
    for (const [form, input] of Object.entries(forms)) {
      assert.equal(difference(converted(velmora, VelmoraError, job, input), expected[i]), null, `text ${i} as ${form}`);
    }
    const asString = job.direction === "json2xml" ? velmora.jsonToXml(texts[i]) : velmora.xmlToJson(texts[i]);
    assert.equal(asString, expected[i].bytes.toString("utf8"), `text ${i} as a string result`);
  });
  // A lone surrogate cannot be UTF-8: it is encoded as U+FFFD.
  const [replaced] = native([{ direction: "json2xml", input: Buffer.from('["\u{fffd}"]') }]);
  assert.equal(difference(converted(velmora, VelmoraError, { direction: "json2xml" }, '["\ud800"]'), replaced), null);
});

test("malformed XML throws VelmoraSyntaxError with the native message and UTF-8 byte positions", async () => {
  const velmora = await load();
  const texts = [
    "<a>",
    "<a><b></a",
    "<r>\n  <é attr=x/></r>",
    "<r>\n<中>ü</中>\n<x y=1/></r>",
    "<r>\n  <中 ü=x/></r>",
    "text only",
    "<r><![CDATA[x</r>",
  ];
  const jobs = texts.map((text) => ({ direction: "xml2json", input: Buffer.from(text) }));
  const expected = native(jobs);
  jobs.forEach((job, i) => {
    assert.equal(expected[i].status, Status.SYNTAX, `native refuses ${JSON.stringify(texts[i])}`);
    for (const input of [texts[i], job.input]) {
      let caught;
      try {
        velmora.xmlToJson(input);
      } catch (error) {
        caught = error;
      }
      assert.ok(caught instanceof VelmoraSyntaxError, `${JSON.stringify(texts[i])} throws VelmoraSyntaxError`);
      assert.ok(caught instanceof VelmoraError);
      assert.equal(caught.status, Status.SYNTAX);
      assert.equal(difference(converted(velmora, VelmoraError, job, input), expected[i]), null);
      // The line and column are those of the offset in the UTF-8 bytes.
      assert.deepEqual({ line: caught.line, column: caught.column }, position(job.input, caught.offset));
    }
  });
});

test("other failures throw VelmoraError with the C API's status", async () => {
  const velmora = await load();
  const refusals = [
    [() => velmora.jsonToXml(undefined), Status.ARGUMENT],
    [() => velmora.jsonToXml(42), Status.ARGUMENT],
    [() => velmora.xmlToJson({ text: "<a/>" }), Status.ARGUMENT],
    [() => velmora.jsonToXml("{}", { format: "xml" }), Status.FORMAT],
    [() => velmora.jsonToXml("{}", { format: 0 }), Status.FORMAT],
    [() => velmora.jsonToXml("{}", { format: 5 }), Status.FORMAT],
    [() => velmora.jsonToXml("{}", { format: "toString" }), Status.FORMAT],
    // Numbers that a 32-bit conversion would wrap or cut into 1-4.
    ...[2 ** 32 + 1, 2 ** 32 + 4, -(2 ** 32) + 1, 1.5, 4.000001, -1, NaN, Infinity, "1", 1n, Object.create(null)].map((format) => [
      () => velmora.jsonToXml("{}", { format }),
      Status.FORMAT,
    ]),
    [() => velmora.jsonToXml("{}", "named"), Status.ARGUMENT],
  ];
  for (const [call, status] of refusals) {
    assert.throws(call, (error) => error instanceof VelmoraError && !(error instanceof VelmoraSyntaxError) && error.status === status);
  }
  // The dialects by name are the C enumeration's numbers.
  const names = { jsonx: 1, jelement: 2, "jelement-value": 3, named: 4 };
  for (const [name, number] of Object.entries(names))
    assert.equal(velmora.jsonToXml(sample, { format: name }), velmora.jsonToXml(sample, { format: number }));
});

test("strict refuses a header-only result with where reading stopped; dialects refuse keys", async () => {
  const velmora = await load();
  const header = velmora.jsonToXml("");
  // (text, offset, line, column): the furthest byte examined, in UTF-8 bytes.
  const cases = [["", 0, 1, 1], ["  17", 2, 1, 3], ['{"é":\n tru}', 11, 2, 5], ["[1e999]", 6, 1, 7]];
  for (const [text, offset, line, column] of cases) {
    assert.equal(velmora.jsonToXml(text), header);
    assert.throws(
      () => velmora.jsonToXml(text, { strict: true, format: "named" }),
      (error) => error instanceof VelmoraError && error.status === Status.NO_ROOT && error.offset === offset &&
        error.line === line && error.column === column,
      JSON.stringify(text),
    );
  }
  assert.equal(velmora.jsonToXml("[1]", { strict: true }), velmora.jsonToXml("[1]"));
  for (const [format, key] of [["named", "1st"], ["jelement-value", "son"], ["jelement-value", "xmlns"], ["named", "9".repeat(300)]]) {
    assert.throws(
      () => velmora.jsonToXml(`{"a":{"${key}":1}}`, { format }),
      (error) => error.status === Status.KEY && error.key === key.slice(0, 255) && error.keySize === key.length,
      `${format} ${key.slice(0, 8)}`,
    );
  }
  assert.match(velmora.jsonToXml('{"son":1}', { format: "named" }), /<son /);
});

test("after the first call, a thousand more take no memory", async () => {
  const velmora = await load();
  const internals = velmora[INTERNALS];
  const calls = [
    () => velmora.jsonToXml(sample),
    () => velmora.jsonToXml(Buffer.from(sample), { format: "named", bytes: true }),
    () => velmora.xmlToJson("<r a='1'><b>é</b><b>2</b></r>"),
    () => assert.throws(() => velmora.xmlToJson("<r><b></r>"), VelmoraSyntaxError),
    () => assert.throws(() => velmora.jsonToXml("{}", { format: 9 }), VelmoraError),
  ];
  calls.forEach((call) => call());
  const inUse = internals.heapInUse();
  const memory = internals.memorySize();
  for (let i = 0; i < 1000; ++i) calls[i % calls.length]();
  assert.equal(internals.heapInUse(), inUse, "bytes held by the module's allocator");
  assert.equal(internals.memorySize(), memory, "the module's memory");
});

// Arrays nested `depth` deep; JSONx indents each level by one more tab, so
// the output grows with the square of the depth.
const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);

test("the output-size bound refuses deep documents before writing, with 32-bit sizes", async () => {
  const velmora = await load();
  const internals = velmora[INTERNALS];
  // Fits: the deep path itself gives the native bytes.
  const [fits] = native([{ direction: "json2xml", input: Buffer.from(nested(3000)) }]);
  assert.equal(difference(converted(velmora, VelmoraError, { direction: "json2xml" }, nested(3000)), fits), null);
  const inUse = internals.heapInUse();
  // At depth 65,536 the tabs alone pass 2^32 bytes and the least output
  // is 2^32 + 2^20: a 32-bit sum would wrap to 1 MiB and let it start.  At
  // 100,000 it is about 10^10.  Neither may grow the memory to write.
  for (const depth of [65536, 100000]) {
    const before = internals.memorySize();
    assert.throws(
      () => velmora.jsonToXml(nested(depth)),
      (error) => error instanceof VelmoraError && error.status === Status.MEMORY,
      `depth ${depth}`,
    );
    assert.ok(internals.memorySize() - before < 64 << 20, `depth ${depth} grew the memory to ${internals.memorySize()} bytes`);
  }
  assert.equal(internals.heapInUse(), inUse);
});

test("a result longer than a JavaScript string can be throws VelmoraError; as bytes it converts", async () => {
  const velmora = await load();
  const internals = velmora[INTERNALS];
  velmora.jsonToXml("[]");
  const inUse = internals.heapInUse();
  // Tabs alone make depth^2 bytes of pure ASCII: just past the limit.
  const depth = Math.ceil(Math.sqrt(constants.MAX_STRING_LENGTH * 1.001));
  assert.throws(
    () => velmora.jsonToXml(nested(depth)),
    (error) => error instanceof VelmoraError && error.status === Status.MEMORY && /string/.test(error.message),
  );
  assert.equal(internals.heapInUse(), inUse, "the refused result was freed");
  const bytes = velmora.jsonToXml(nested(depth), { bytes: true });
  assert.ok(bytes.length > constants.MAX_STRING_LENGTH);
  // "[]" gives the header, the root's open and close lines; each level k
  // below adds an open and a close line of k tabs and 13 and 14 bytes.
  const base = velmora.jsonToXml("[]", { bytes: true });
  assert.equal(bytes.length, base.length + depth * (depth - 1) + 27 * (depth - 1));
  assert.deepEqual(bytes.subarray(0, 40), base.subarray(0, 40));
  assert.equal(Buffer.from(bytes.subarray(bytes.length - 30)).toString("latin1"), "\t\t</json:array>\n\t</json:array>\n</json:array>\n".slice(-30));
});

// Documents of the benchmarks' big inputs' size and kind, made here from
// a block of ten thousand varied records repeated.
function bigJson(target) {
  const records = [];
  for (let i = 0; i < 10000; ++i)
    records.push(`{"id":${i},"name":"user ${i}","score":${(i * 0.37).toFixed(2)},"tags":["a","b${i % 7}"],"active":${i % 2 === 0},"note":null,"text":"ünïcode & <markup> \\"quoted\\" ${i}"}`);
  const block = records.join(",");
  return Buffer.from(`[${Array(Math.ceil(target / block.length)).fill(block).join(",")}]`);
}
function bigXml(target) {
  const records = [];
  for (let i = 0; i < 10000; ++i)
    records.push(`<item id="${i}" kind="k${i % 5}"><name>user ${i}</name><score>${i * 3}</score><text>ünïcode &amp; &lt;markup&gt; ${i}</text><!-- c --><empty/></item>\n`);
  const block = records.join("");
  return Buffer.from(`<?xml version="1.0" encoding="UTF-8"?>\n<corpus>\n${block.repeat(Math.ceil(target / block.length))}</corpus>\n`);
}

test("a 68 MB JSON document and a 67 MB XML document convert as the native library converts them", async () => {
  const velmora = await load();
  const jobs = [
    { direction: "json2xml", input: bigJson(68e6) },
    { direction: "xml2json", input: bigXml(67e6) },
  ];
  const expected = native(jobs);
  jobs.forEach((job, i) => {
    const actual = converted(velmora, VelmoraError, job);
    assert.equal(difference(actual, expected[i]), null, job.direction);
  });
  assert.ok(jobs.every((job) => job.input.length > 66e6 && job.input.length < 70e6));
  assert.ok(expected[0].bytes.length > 2 * jobs[0].input.length, "JSONx is more than twice its JSON");
});

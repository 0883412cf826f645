// The conversion options (strict, numbers, encoding, indent, format and
// names read) and the
// warnings (onWarning, and what strict refuses): the package against the
// native library's _ex functions given the same options.
import assert from "node:assert/strict";
import { test } from "node:test";

import { INTERNALS, Status, converted, difference, loadEsm, native } from "./support.mjs";

const { load, VelmoraError } = await loadEsm();
const velmora = await load();

const latin1 = Buffer.concat([Buffer.from('<?xml version="1.0" encoding="ISO-8859-1"?>\n<a x="'), Buffer.from([0xe9]),
  Buffer.from('">t'), Buffer.from([0xe8]), Buffer.from("</a>")]);
const utf16 = Buffer.from("\ufeff<r><b>\u011a</b></r>", "utf16le");
const JSONX = 'xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"';
const jsonx = (body) => `<json:object ${JSONX}>${body}</json:object>`;

// (direction, what, input): documents that give warnings, refusals,
// header-only results and numbers the modes write differently.
const DOCUMENTS = [
  ["json2xml", "numbers the modes write differently", '{"n":[9.95,0.07,123456789012345678,1E2,-0,5e-324]}'],
  ["json2xml", "a duplicate key", '{"a":1,"b":{"c":2,"c":3},"a":4}'],
  ["json2xml", "a control character and text after the root", '{"a":"x\\u0001y"}\n{"b":2}'],
  ["json2xml", "an unpaired surrogate", '["\\ud800 alone"]'],
  ["json2xml", "a root cut short", '{"b": tru}'],
  ["json2xml", "a bare number", "42"],
  ["json2xml", "nothing", ""],
  ["json2xml", "a key the named dialect refuses", '{"1st":true}'],
  ["xml2json", "a declared 8-bit encoding", latin1],
  ["xml2json", "an unsupported declared encoding", '<?xml version="1.0" encoding="Shift_JIS"?><a>x</a>'],
  ["xml2json", "a mismatched end tag", "<a>text</b>"],
  ["xml2json", "a repeated attribute", '<a b="1" b="2"/>'],
  ["xml2json", "a reference to U+0000", "<a>x&#0;y</a>"],
  ["xml2json", "nested elements", '<r a="1"><b>x</b><b/><c><d>2</d></c></r>'],
  ["xml2json", "UTF-16 with a byte-order mark", utf16],
  ["xml2json", "malformed", "<a>\n<b></a>"],
  ["jsonx2json", "Velmora's JSONx", velmora.jsonToXml('{"a":[1,-2.5e3,"x y",true,null,{}],"b\\"c":" ","":[]}')],
  ["jsonx2json", "Velmora's named", velmora.jsonToXml('{"a":[1,"x"],"b":{"c":false}}', { format: "named" })],
  ["jsonx2json", "Velmora's jelement-value", velmora.jsonToXml('{"k":[1,"x"],"m":{"n":null}}', { format: 3 })],
  ["jsonx2json", "Velmora's control character", velmora.jsonToXml('{"a":"x\\u0001y"}')],
  ["jsonx2json", "another prefix, CR LF, a BOM, comments, CDATA and references",
    `\ufeff<?xml version="1.0"?>\r\n<j:object xmlns:j="http://www.ibm.com/xmlns/prod/2009/jsonx">\r\n <!-- c -->` +
    `<j:string name="s">a<![CDATA[<b>]]>&amp;&#233;</j:string>\r\n <j:number name="n"> 1.5e3 </j:number></j:object>`],
  ["jsonx2json", "the default namespace", '<array xmlns="http://www.ibm.com/xmlns/prod/2009/jsonx"><null/><boolean>false</boolean></array>'],
  ["jsonx2json", "a key as JSON or plain text", jsonx('<json:string name="a\\&quot;b\\u00e9">x</json:string>')],
  ["jsonx2json", "a foreign attribute and a duplicate member",
    jsonx('<json:number name="a" id="7">1</json:number>\n<json:number name="a">2</json:number>')],
  ["jsonx2json", "a member without a name", jsonx("<json:string>x</json:string>")],
  ["jsonx2json", "not a number", `<json:array ${JSONX}>\n<json:number>1.</json:number></json:array>`],
  ["jsonx2json", "an unknown element", jsonx('<json:text name="a">x</json:text>')],
  ["jsonx2json", "no root element", '<?xml version="1.0"?>\n<!-- nothing -->'],
  ["jsonx2json", "malformed", jsonx('<json:string name="a">x</json:number>')],
];

const OPTIONS = {
  json2xml: [{}, { strict: true }, { numbers: "shortest" }, { numbers: "source", strict: true }, { format: 4 }],
  xml2json: [{}, { strict: true }, { encoding: "declared" }, { indent: 2 }, { indent: "tab", strict: true },
    { indent: 9 }],
  jsonx2json: [{}, { strict: true }, { names: "plain" }, { indent: 2, names: "plain" }, { format: 1, indent: "tab" },
    { format: 4 }, { encoding: "declared", strict: true }, { indent: 9 }],
};

test("every option gives the native library's bytes, statuses, positions, reasons and warnings", () => {
  const jobs = [];
  for (const [direction, what, input] of DOCUMENTS) {
    for (const { format, ...options } of OPTIONS[direction])
      jobs.push({ name: `${what} ${JSON.stringify({ format, ...options })}`, direction, format, input: Buffer.from(input),
        options });
  }
  const expected = native(jobs);
  const failures = [];
  jobs.forEach((job, i) => {
    const wrong = difference(converted(velmora, VelmoraError, job), expected[i]);
    if (wrong) failures.push(`${job.name}: ${wrong}`);
  });
  assert.deepEqual(failures, []);
  // The table reaches what it is there for, whatever the library notes
  // by now: a warning, a strict refusal, a refused option, a root refused
  // under strict, and a mode that changes the bytes.
  const statuses = new Set(expected.map((result) => result.status));
  for (const status of [Status.OK, Status.UNFAITHFUL, Status.ARGUMENT, Status.NO_ROOT, Status.SYNTAX, Status.KEY])
    assert.ok(statuses.has(status), `a case with status ${status}`);
  assert.ok(expected.some((result) => result.status === Status.OK && result.warnings.length > 0), "a warning");
  const indented = expected[jobs.findIndex((job) => job.name.startsWith("nested elements") && job.options.indent === 2)];
  assert.match(indented.bytes.toString(), /^\{\n  "r": \{\n    "@a": "1",\n/);
  // And for JSONx: a refusal, a strict refusal and a warning, and the
  // names modes reading one key two ways.
  const back = (what, options) => expected[jobs.findIndex((job) => job.direction === "jsonx2json" &&
    job.name === `${what} ${JSON.stringify(options)}`)];
  for (const status of [Status.OK, Status.UNFAITHFUL, Status.SYNTAX, Status.ARGUMENT])
    assert.ok(jobs.some((job, i) => job.direction === "jsonx2json" && expected[i].status === status), `JSONx status ${status}`);
  assert.ok(back("a foreign attribute and a duplicate member", {}).warnings.length === 2);
  assert.notDeepEqual(back("a key as JSON or plain text", {}).bytes, back("a key as JSON or plain text", { names: "plain" }).bytes);
});

test("onWarning hears each kind once, by position, after the result is made", () => {
  const heard = [];
  const result = velmora.xmlToJson(latin1, { bytes: true, onWarning: (...warning) => heard.push(warning) });
  const [expected] = native([{ direction: "xml2json", input: latin1, options: {} }]);
  assert.deepEqual(Buffer.from(result), expected.bytes);
  assert.deepEqual(heard, expected.warnings);
  assert.equal(new Set(heard.map(([kind]) => kind)).size, heard.length, "each kind once");
  // The declared encoding's bytes, copied: two, the first at 2:7.
  const encoding = heard.find(([kind]) => kind.includes("unconverted"));
  const [kind, count, line, column, offset] = encoding;
  assert.deepEqual([count, line, column, latin1[offset]], [2, 2, 7, 0xe9]);
  // Without a listener the result is the same; strict refuses it, naming
  // every kind it found with its first position.
  assert.deepEqual(Buffer.from(velmora.xmlToJson(latin1, { bytes: true })), expected.bytes);
  const [refused] = native([{ direction: "xml2json", input: latin1, options: { strict: true } }]);
  assert.throws(
    () => velmora.xmlToJson(latin1, { strict: true }),
    (error) => error instanceof VelmoraError && error.status === Status.UNFAITHFUL && error.line === 2 &&
      error.column === 7 && error.message.includes(refused.warnings[0][0]) &&
      error.warnings.some((w) => JSON.stringify(w) === JSON.stringify({ kind, count, line, column, offset })) &&
      JSON.stringify(error.warnings.map((w) => [w.kind, w.count, w.line, w.column, w.offset])) ===
        JSON.stringify(refused.warnings),
  );
});

test("a string is text already decoded: its declaration is not acted on", () => {
  const text = '<?xml version="1.0" encoding="ISO-8859-1"?><a x="é">tè</a>';
  const expected = Buffer.from('{"a":{"#text":"tè","@x":"é"}}');
  for (const encoding of [undefined, "as-is", "declared"]) {
    const heard = [];
    const result = velmora.xmlToJson(text, { encoding, strict: true, bytes: true, onWarning: (...w) => heard.push(w) });
    assert.deepEqual(Buffer.from(result), expected, String(encoding));
    assert.deepEqual(heard, []);
  }
  // Its bytes, given as bytes, are read as the declaration says.
  assert.throws(() => velmora.xmlToJson(Buffer.from(text), { strict: true }), (error) => error.status === Status.UNFAITHFUL);
});

test("options are refused by name and type before anything is converted", () => {
  const refusals = [
    () => velmora.jsonToXml("[1]", { numbers: "exact" }),
    () => velmora.jsonToXml("[1]", { numbers: 1 }),
    () => velmora.xmlToJson("<a/>", { encoding: "latin1" }),
    () => velmora.xmlToJson("<a/>", { indent: "tabs" }),
    () => velmora.xmlToJson("<a/>", { indent: 1.5 }),
    () => velmora.xmlToJson("<a/>", { indent: 2 ** 31 }),
    () => velmora.xmlToJson("<a/>", { indent: 2 ** 32 + 2 }),
    () => velmora.xmlToJson("<a/>", { indent: "2" }),
    () => velmora.jsonToXml("[1]", { indent: 2 }),
    () => velmora.jsonToXml("[1]", { encoding: "declared" }),
    () => velmora.xmlToJson("<a/>", { numbers: "source" }),
    () => velmora.xmlToJson("<a/>", { format: "named" }),
    () => velmora.xmlToJson("<a/>", { onWarning: "console.log" }),
    () => velmora.jsonxToJson(jsonx(""), { numbers: "source" }),
    () => velmora.jsonxToJson(jsonx(""), { names: "xml" }),
    () => velmora.jsonxToJson(jsonx(""), { names: 1 }),
    () => velmora.xmlToJson("<a/>", { names: "plain" }),
    () => velmora.jsonToXml("[1]", { names: "plain" }),
    // The library's own refusal of a number it does not take.
    () => velmora.xmlToJson("<a/>", { indent: -2 }),
    () => velmora.xmlToJson("<a/>", { indent: 9 }),
  ];
  for (const call of refusals)
    assert.throws(call, (error) => error instanceof VelmoraError && error.status === Status.ARGUMENT, String(call));
  for (const indent of [0, 1, 8, "tab", null, undefined])
    assert.deepEqual(JSON.parse(velmora.xmlToJson("<r><b>1</b></r>", { indent })), { r: { b: "1" } });
  // A dialect to read outside the four is the format's refusal, as in
  // jsonToXml; none given reads the one the document shows.
  for (const format of [0, 5, "xml", "1"])
    assert.throws(() => velmora.jsonxToJson(jsonx(""), { format }), (error) => error.status === Status.FORMAT, String(format));
  assert.equal(velmora.jsonxToJson(jsonx(""), { format: undefined }), "{}");
});

test("warnings, refusals and a listener that throws take no memory", () => {
  const internals = velmora[INTERNALS];
  const calls = [
    () => velmora.xmlToJson(latin1, { onWarning: () => {} }),
    () => assert.throws(() => velmora.xmlToJson(latin1, { strict: true }), VelmoraError),
    () => assert.throws(() => velmora.xmlToJson(latin1, { onWarning: () => { throw new RangeError("stop"); } }), RangeError),
    () => assert.throws(() => velmora.jsonToXml("42", { strict: true }), VelmoraError),
    () => assert.throws(() => velmora.xmlToJson("<a/>", { indent: 9 }), VelmoraError),
    () => velmora.xmlToJson(utf16, { indent: "tab", bytes: true }),
    () => velmora.jsonxToJson(velmora.jsonToXml('{"a":[1,"x"]}', { format: "named" }), { indent: 2, onWarning: () => {} }),
    () => assert.throws(() => velmora.jsonxToJson(jsonx("<json:string>x</json:string>"), { strict: true }), VelmoraError),
    () => assert.throws(() => velmora.jsonxToJson(jsonx('<json:number name="n">x</json:number>')), VelmoraError),
  ];
  calls.forEach((call) => call());
  const inUse = internals.heapInUse();
  for (let i = 0; i < 600; ++i) calls[i % calls.length]();
  assert.equal(internals.heapInUse(), inUse);
});

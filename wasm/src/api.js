// The JavaScript face of the WebAssembly module: strings or bytes in,
// strings or bytes out, failures as exceptions.  assemble.mjs puts this text
// after Emscripten's factory (createVelmoraModule) in both the CommonJS and
// the ES module file, each followed by its own way of finding velmora.wasm,
// so that the two entry points cannot drift apart.

/** The C API's statuses (velmora_status in velmora.h). */
const Status = Object.freeze({
  OK: 0,
  ARGUMENT: 1,
  INPUT: 2,
  OUTPUT: 3,
  SYNTAX: 4,
  MEMORY: 5,
  INTERNAL: 6,
  FORMAT: 7,
  KEY: 8,
  NO_ROOT: 9,
  CANCELLED: 10,
  OUTPUT_EXISTS: 11,
  UNFAITHFUL: 12,
});

// The XML dialects by name (written by jsonToXml, read by jsonxToJson);
// the C enumeration's numbers are taken as well.
const FORMATS = Object.freeze({
  jsonx: 1,
  jelement: 2,
  "jelement-value": 3,
  named: 4,
});
// velmora_number_mode and velmora_encoding_mode by name.
const NUMBERS = Object.freeze({ fixed16: 0, shortest: 1, source: 2 });
const ENCODINGS = Object.freeze({ "as-is": 0, declared: 1 });
// velmora_names_mode: how jsonxToJson reads a key from its attribute.
const NAMES = Object.freeze({ json: 0, plain: 1 });
// A JavaScript string is text already decoded: its declaration is not
// acted on (VELMORA_ENCODING_UTF8).
const ENCODING_OF_STRINGS = 2;
const STRICT = 1; // VELMORA_STRICT
const INDENT_TAB = -1; // VELMORA_INDENT_TAB
// The options each conversion takes besides bytes, strict and onWarning;
// one that only the others take is refused.
const OWN_OPTIONS = {
  jsonToXml: ["format", "numbers"],
  xmlToJson: ["encoding", "indent"],
  jsonxToJson: ["format", "names", "encoding", "indent"],
};
const OWNERS = {};
for (const [name, keys] of Object.entries(OWN_OPTIONS)) for (const key of keys) (OWNERS[key] ||= []).push(name);

class VelmoraError extends Error {
  constructor(message, status, options) {
    super(message, options);
    this.name = "VelmoraError";
    this.status = status;
  }
}

class VelmoraSyntaxError extends VelmoraError {
  constructor(message, offset, line, column) {
    super(message, Status.SYNTAX);
    this.name = "VelmoraSyntaxError";
    this.offset = offset;
    this.line = line;
    this.column = column;
  }
}

// The module's memory, seen by the tests of this package: the allocator's
// bytes in use and the size of the linear memory.  Not part of the API.
const INTERNALS = Symbol.for("velmora.internals");

// The sizes and offsets the module tells (velmora_wasm_layout), in its
// order.  The size_t fields that follow one another in the header (an
// XML error's offset, line and column; a JSON report's offset, line,
// column and key size; a warning's count, offset, line and column) are
// read as consecutive 32-bit words from the first one.
const LAYOUT = [
  "optionsSize",
  "optionsFormat",
  "optionsFlags",
  "optionsNumbers",
  "optionsEncoding",
  "optionsIndent",
  "reportSize",
  "reportXmlError",
  "reportJson",
  "reportWarnings",
  "reportReason",
  "warningSize",
  "warningSlots",
  "xmlErrorOffset",
  "jsonReportKey",
  "jsonReportSize",
  "optionsNames",
];

const utf8Encoder = new TextEncoder();
// ignoreBOM keeps a leading U+FEFF in the text instead of dropping it.
const utf8Decoder = new TextDecoder("utf-8", { ignoreBOM: true });

// A value for a message; never throws (a BigInt or a null-prototype object
// has no JSON or string form).
function shownValue(value) {
  try {
    return typeof value === "string" ? JSON.stringify(value) : String(value);
  } catch {
    return typeof value;
  }
}

function formatNumber(format) {
  if (format === undefined) return FORMATS.jsonx;
  if (typeof format === "string" && Object.prototype.hasOwnProperty.call(FORMATS, format)) return FORMATS[format];
  // A number is checked here, not by the C function: passing it as a
  // 32-bit integer would wrap 2**32 + 1 to 1.
  if (typeof format === "number" && Object.values(FORMATS).includes(format)) return format;
  throw new VelmoraError(
    `unknown format ${shownValue(format)}: use one of ${Object.keys(FORMATS).join(", ")}`,
    Status.FORMAT,
  );
}

// A mode given by its name; undefined is the first (the default).
function modeNumber(table, value, what) {
  if (value === undefined) return 0;
  if (typeof value === "string" && Object.prototype.hasOwnProperty.call(table, value)) return table[value];
  throw new VelmoraError(`unknown ${what} ${shownValue(value)}: use one of ${Object.keys(table).join(", ")}`, Status.ARGUMENT);
}

// velmora_options.indent: any 32-bit integer goes to the library, which
// takes 0 to 8; a number it could not hold is refused here.
function indentNumber(indent) {
  if (indent === undefined || indent === null) return 0;
  if (indent === "tab") return INDENT_TAB;
  if (Number.isInteger(indent) && indent >= -(2 ** 31) && indent < 2 ** 31) return indent;
  throw new VelmoraError(`indent ${shownValue(indent)}: 1 to 8 spaces, or "tab"`, Status.ARGUMENT);
}

function asBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  return null;
}

function bindModule(M) {
  const heap = () => M.HEAPU8;
  const words = (at, count) => new Uint32Array(heap().buffer, at, count);
  const cString = (pointer, limit = Infinity) => {
    const bytes = heap();
    let end = pointer;
    while (bytes[end] !== 0 && end - pointer < limit) ++end;
    return utf8Decoder.decode(bytes.subarray(pointer, end));
  };
  const layout = Object.freeze(Object.fromEntries(LAYOUT.map((name, i) => [name, M._velmora_wasm_layout(i) >>> 0])));
  const warningTexts = Array.from({ length: layout.warningSlots }, (_, kind) => {
    const text = M._velmora_warning_text(kind) >>> 0;
    return text ? cString(text) : `warnings of kind ${kind}`;
  });

  // Where each call's results land: the output pointer and its size, the
  // options and the report.  Made once, so that a call allocates only its
  // own texts.
  const scratch = M._malloc(8 + layout.optionsSize + layout.reportSize) >>> 0;
  if (!scratch) throw new VelmoraError("out of memory", Status.MEMORY);
  const optionsAt = scratch + 8;
  const reportAt = optionsAt + layout.optionsSize;
  const errorAt = reportAt + layout.reportXmlError;
  const jsonAt = reportAt + layout.reportJson;

  const statusText = (status) => cString(M._velmora_status_text(status) >>> 0);
  const fail = (status) => new VelmoraError(statusText(status), status);
  const outOfMemory = () => new VelmoraError("out of memory", Status.MEMORY);

  // Copies the input into the module; returns [pointer, size].
  function place(input) {
    if (typeof input === "string") return placeString(input);
    const bytes = asBytes(input);
    if (!bytes) throw new VelmoraError("input must be a string or a Uint8Array", Status.ARGUMENT);
    const pointer = M._malloc(Math.max(bytes.length, 1)) >>> 0;
    if (!pointer) throw outOfMemory();
    heap().set(bytes, pointer);
    return [pointer, bytes.length];
  }

  // UTF-8 needs one byte per UTF-16 unit for ASCII and at most three:
  // room for the first case is taken at once, and grown for what did not
  // fit, so that a long ASCII text is written once and never over-reserved.
  function placeString(text) {
    let capacity = text.length + 16;
    let pointer = M._malloc(capacity) >>> 0;
    if (!pointer) throw outOfMemory();
    let written = 0;
    let read = 0;
    for (;;) {
      const rest = read === 0 ? text : text.substring(read);
      const step = utf8Encoder.encodeInto(rest, heap().subarray(pointer + written, pointer + capacity));
      read += step.read;
      written += step.written;
      if (read >= text.length) return [pointer, written];
      capacity = written + 3 * (text.length - read) + 16;
      const grown = M._realloc(pointer, capacity) >>> 0;
      if (!grown) {
        M._free(pointer);
        throw outOfMemory();
      }
      pointer = grown;
    }
  }

  // Takes the result out of the module and frees it there.
  function take(bytes) {
    const [pointer, size] = words(scratch, 2);
    try {
      const view = heap().subarray(pointer, pointer + size);
      if (bytes) {
        try {
          return view.slice();
        } catch (cause) {
          throw new VelmoraError(`the result (${size} bytes) does not fit in JavaScript memory`, Status.MEMORY, {
            cause,
          });
        }
      }
      try {
        return utf8Decoder.decode(view);
      } catch (cause) {
        throw new VelmoraError(
          `the result (${size} bytes) does not fit in a JavaScript string; ask for { bytes: true }`,
          Status.MEMORY,
          { cause },
        );
      }
    } finally {
      M._velmora_free(pointer);
    }
  }

  // The report's warnings, one per kind, by the first case's position
  // (kinds in their order where two share one), as the command lists them.
  function warnings() {
    const found = [];
    for (let kind = 0; kind < layout.warningSlots; ++kind) {
      const [count, offset, line, column] = words(reportAt + layout.reportWarnings + kind * layout.warningSize, 4);
      if (count) found.push({ kind: warningTexts[kind], count, line, column, offset });
    }
    return found.sort((a, b) => a.offset - b.offset);
  }

  function syntaxError() {
    const [offset, line, column] = words(errorAt + layout.xmlErrorOffset, 3);
    return new VelmoraSyntaxError(cString(errorAt, layout.xmlErrorOffset), offset, line, column);
  }

  // A root that could not be read, refused by { strict: true }: where the
  // reader stopped and why.
  function noRootError() {
    const [offset, line, column] = words(jsonAt, 3);
    const reason = cString(reportAt + layout.reportReason, 64);
    const where = reason ? `: ${reason} (line ${line}, column ${column})` : ` (parsing stopped at line ${line}, column ${column})`;
    return Object.assign(new VelmoraError(statusText(Status.NO_ROOT) + where, Status.NO_ROOT), { offset, line, column, reason });
  }

  // A key the dialect cannot write, with its first bytes.
  function keyError() {
    const keySize = words(jsonAt + 3 * 4, 1)[0];
    const kept = Math.min(keySize, layout.jsonReportSize - layout.jsonReportKey - 1);
    const key = utf8Decoder.decode(heap().slice(jsonAt + layout.jsonReportKey, jsonAt + layout.jsonReportKey + kept));
    return Object.assign(new VelmoraError(`${statusText(Status.KEY)}: ${JSON.stringify(key)}`, Status.KEY), { key, keySize });
  }

  // What { strict: true } refused: every kind, the first one named.
  function unfaithfulError() {
    const found = warnings();
    const first = found[0] || { kind: "", line: 0, column: 0, offset: 0 };
    const error = new VelmoraError(
      `${statusText(Status.UNFAITHFUL)}: ${first.kind} (line ${first.line}, column ${first.column})`,
      Status.UNFAITHFUL,
    );
    return Object.assign(error, { warnings: found, offset: first.offset, line: first.line, column: first.column });
  }

  function writeOptions(format, flags, numbers, encoding, indent, names) {
    heap().fill(0, optionsAt, optionsAt + layout.optionsSize + layout.reportSize);
    const view = new DataView(heap().buffer);
    view.setUint32(optionsAt, layout.optionsSize, true);
    view.setInt32(optionsAt + layout.optionsFormat, format, true);
    view.setUint32(optionsAt + layout.optionsFlags, flags, true);
    view.setInt32(optionsAt + layout.optionsNumbers, numbers, true);
    view.setInt32(optionsAt + layout.optionsEncoding, encoding, true);
    view.setInt32(optionsAt + layout.optionsIndent, indent, true);
    view.setInt32(optionsAt + layout.optionsNames, names, true);
    view.setUint32(reportAt, layout.reportSize, true);
  }

  function convert(name, input, options, run) {
    if (options !== undefined && (options === null || typeof options !== "object"))
      throw new VelmoraError("options must be an object", Status.ARGUMENT);
    const given = options || {};
    const own = OWN_OPTIONS[name];
    for (const [key, owners] of Object.entries(OWNERS))
      if (given[key] !== undefined && !own.includes(key))
        throw new VelmoraError(`option ${key} belongs to ${owners.join(" and ")}`, Status.ARGUMENT);
    const onWarning = given.onWarning;
    if (onWarning !== undefined && typeof onWarning !== "function")
      throw new VelmoraError("onWarning must be a function", Status.ARGUMENT);
    // Read from the options only where this conversion takes them; 0 (the
    // C default) elsewhere.  jsonxToJson's format 0 reads the dialect the
    // document shows.
    const takes = (key) => own.includes(key);
    const format = !takes("format") ? 0 : name === "jsonxToJson" && given.format === undefined ? 0 : formatNumber(given.format);
    const numbers = takes("numbers") ? modeNumber(NUMBERS, given.numbers, "number mode") : 0;
    const chosen = takes("encoding") ? modeNumber(ENCODINGS, given.encoding, "encoding mode") : 0;
    const encoding = takes("encoding") && typeof input === "string" ? ENCODING_OF_STRINGS : chosen;
    const indent = takes("indent") ? indentNumber(given.indent) : 0;
    const names = takes("names") ? modeNumber(NAMES, given.names, "names mode") : 0;
    const [pointer, size] = place(input);
    let status;
    try {
      writeOptions(format, given.strict ? STRICT : 0, numbers, encoding, indent, names);
      status = run(pointer, size) >>> 0;
    } catch (cause) {
      // A trap inside the module: none is known, but it must not pass
      // for a result or escape as an engine error.
      throw new VelmoraError("internal error", Status.INTERNAL, { cause });
    } finally {
      M._free(pointer);
    }
    const produced = words(scratch, 1)[0] !== 0;
    if (status === Status.SYNTAX) throw syntaxError();
    if (status === Status.NO_ROOT && !produced) throw noRootError();
    if (status === Status.KEY) throw keyError();
    if (status === Status.UNFAITHFUL) throw unfaithfulError();
    if (status === Status.ARGUMENT)
      throw new VelmoraError(`the library refused the options (indent ${indent})`, Status.ARGUMENT);
    if (status !== Status.OK && status !== Status.NO_ROOT) throw fail(status);
    // Converted (a root that could not be read gives the header alone).
    const found = onWarning ? warnings() : [];
    const result = take(Boolean(given.bytes));
    for (const w of found) onWarning(w.kind, w.count, w.line, w.column, w.offset);
    return result;
  }

  function jsonToXml(input, options) {
    return convert("jsonToXml", input, options, (pointer, size) =>
      M._velmora_json_to_xml_ex(pointer, size, optionsAt, scratch, scratch + 4, reportAt),
    );
  }

  function xmlToJson(input, options) {
    return convert("xmlToJson", input, options, (pointer, size) =>
      M._velmora_xml_to_json_ex(pointer, size, optionsAt, scratch, scratch + 4, reportAt),
    );
  }

  function jsonxToJson(input, options) {
    return convert("jsonxToJson", input, options, (pointer, size) =>
      M._velmora_jsonx_to_json(pointer, size, optionsAt, scratch, scratch + 4, reportAt),
    );
  }

  const velmora = {
    version: cString(M._velmora_version() >>> 0),
    jsonToXml,
    xmlToJson,
    jsonxToJson,
  };
  Object.defineProperty(velmora, INTERNALS, {
    value: Object.freeze({
      heapInUse: () => M._velmora_wasm_heap_in_use() >>> 0,
      memorySize: () => heap().buffer.byteLength,
      layout,
    }),
  });
  return Object.freeze(velmora);
}

// One instance of the compiled module, with its own memory.
async function instantiate(compiled) {
  let refuse;
  const refused = new Promise((resolve, reject) => {
    refuse = reject;
  });
  const ready = createVelmoraModule({
    // The module is compiled by the caller; the factory's own ways of
    // finding and fetching the .wasm file are never used.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled), refuse);
      return {};
    },
    print() {},
    printErr() {},
  });
  return bindModule(await Promise.race([ready, refused]));
}

// Compiles what load() was given: a WebAssembly.Module, the bytes of one,
// or (through fetchBytes) a URL or path.
async function compileFrom(source, fetchBytes) {
  if (source instanceof WebAssembly.Module) return source;
  const bytes = asBytes(source);
  if (bytes) return WebAssembly.compile(bytes);
  return WebAssembly.compile(await fetchBytes(source));
}

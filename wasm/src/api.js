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
});

// The XML dialects by name; the C enumeration's numbers are taken as well.
const FORMATS = Object.freeze({
  jsonx: 1,
  jelement: 2,
  "jelement-value": 3,
  named: 4,
});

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

// velmora_xml_error in the module's memory: message[64], then offset,
// line and column, each a 32-bit size_t.
const ERROR_MESSAGE = 0;
const ERROR_OFFSET = 64;
const ERROR_SIZE = 76;
// velmora_json_report: offset, line, column and key_size, each a 32-bit
// size_t, then key[256].
const REPORT_KEY = 16;
const REPORT_SIZE = 272;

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

function asBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  return null;
}

function bindModule(M) {
  const heap = () => M.HEAPU8;
  const cString = (pointer) => {
    const bytes = heap();
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return utf8Decoder.decode(bytes.subarray(pointer, end));
  };

  // Where each call's results land: the output pointer, its size and the
  // XML error.  Made once, so that a call allocates only its own texts.
  const scratch = M._malloc(8 + ERROR_SIZE + REPORT_SIZE) >>> 0;
  if (!scratch) throw new VelmoraError("out of memory", Status.MEMORY);
  const errorAt = scratch + 8;
  const reportAt = errorAt + ERROR_SIZE;

  const fail = (status) => new VelmoraError(cString(M._velmora_status_text(status) >>> 0), status);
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
    const words = new Uint32Array(heap().buffer, scratch, 2);
    const pointer = words[0];
    const size = words[1];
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

  function syntaxError() {
    const words = new Uint32Array(heap().buffer, errorAt + ERROR_OFFSET, 3);
    return new VelmoraSyntaxError(cString(errorAt + ERROR_MESSAGE), words[0], words[1], words[2]);
  }

  // A header-only result refused by { strict: true }, with where the
  // reader stopped; a key the dialect cannot write, with its first bytes.
  function reportError(status) {
    const words = new Uint32Array(heap().buffer, reportAt, 4);
    const error = fail(status);
    if (status === Status.NO_ROOT) {
      error.offset = words[0];
      error.line = words[1];
      error.column = words[2];
      error.message = `${error.message} (parsing stopped at line ${words[1]}, column ${words[2]})`;
    } else {
      const kept = Math.min(words[3], REPORT_SIZE - REPORT_KEY - 1);
      error.key = utf8Decoder.decode(heap().slice(reportAt + REPORT_KEY, reportAt + REPORT_KEY + kept));
      error.keySize = words[3];
      error.message = `${error.message}: ${JSON.stringify(error.key)}`;
    }
    return error;
  }

  function convert(input, options, run) {
    if (options !== undefined && (options === null || typeof options !== "object"))
      throw new VelmoraError("options must be an object", Status.ARGUMENT);
    const [pointer, size] = place(input);
    let status;
    try {
      status = run(pointer, size) >>> 0;
    } catch (cause) {
      // A trap inside the module: none is known, but it must not pass
      // for a result or escape as an engine error.
      throw new VelmoraError("internal error", Status.INTERNAL, { cause });
    } finally {
      M._free(pointer);
    }
    if (status === Status.SYNTAX) throw syntaxError();
    if (status === Status.NO_ROOT) {
      // Converted all the same: the header-only result is taken, and
      // only then refused when asked to.
      const result = take(Boolean(options && options.bytes));
      if (options && options.strict) throw reportError(status);
      return result;
    }
    if (status === Status.KEY) throw reportError(status);
    if (status !== Status.OK) throw fail(status);
    return take(Boolean(options && options.bytes));
  }

  function jsonToXml(input, options) {
    const format = formatNumber(options ? options.format : undefined);
    return convert(input, options, (pointer, size) =>
      M._velmora_json_to_xml_report(pointer, size, scratch, scratch + 4, format, reportAt),
    );
  }

  function xmlToJson(input, options) {
    return convert(input, options, (pointer, size) =>
      M._velmora_xml_to_json(pointer, size, scratch, scratch + 4, errorAt),
    );
  }

  const velmora = {
    version: cString(M._velmora_version() >>> 0),
    jsonToXml,
    xmlToJson,
  };
  Object.defineProperty(velmora, INTERNALS, {
    value: Object.freeze({
      heapInUse: () => M._velmora_wasm_heap_in_use() >>> 0,
      memorySize: () => heap().buffer.byteLength,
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

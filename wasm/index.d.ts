/**
 * Velmora compiled to WebAssembly: JSON to JSONx (or a sister XML dialect),
 * XML to one line of compact JSON, and JSONx back to the JSON it stands
 * for, with the same bytes as the native library's in-memory API.
 *
 * Texts are UTF-8 inside the module.  A string input is encoded as UTF-8
 * (a lone surrogate becomes U+FFFD); a Uint8Array input is taken byte for
 * byte.  JSON input ends at its first NUL byte, as does XML input.
 */

/** The XML written for JSON, and read back by jsonxToJson. */
export type XmlFormat = "jsonx" | "jelement" | "jelement-value" | "named" | 1 | 2 | 3 | 4;

/**
 * Told once per kind of what a conversion could not carry faithfully, by
 * the first case's position: the library's fixed text for the kind (e.g.
 * "duplicate keys, the last value kept"), how many cases there were, and
 * where the first one is (1-based line and column, and the offset, in
 * UTF-8 bytes of the input).  Called after the result is made; what it
 * throws is thrown by the conversion.
 */
export type WarningListener = (kind: string, count: number, line: number, column: number, offset: number) => void;

/** One kind of warning, as `VelmoraError.warnings` lists them. */
export interface Warning {
  readonly kind: string;
  readonly count: number;
  readonly line: number;
  readonly column: number;
  readonly offset: number;
}

export interface JsonToXmlOptions {
  /** The dialect; "jsonx" (the default) is `<json:number name="k">1</json:number>`. */
  format?: XmlFormat;
  /** Return the UTF-8 bytes instead of a string. */
  bytes?: boolean;
  /**
   * Throw VelmoraError instead of converting: Status.NO_ROOT (with
   * `offset`, `line`, `column` where the reader stopped, and `reason`) for
   * a text that is not a readable JSON object or array, and
   * Status.UNFAITHFUL (with `warnings`) for anything onWarning would hear.
   */
  strict?: boolean;
  /**
   * How numbers are written: "fixed16" (16 significant digits, the
   * default), "shortest" (the shortest digits that read back as the same
   * double) or "source" (as written in the JSON).
   */
  numbers?: "fixed16" | "shortest" | "source";
  /** What the XML could not carry faithfully, once per kind. */
  onWarning?: WarningListener;
  indent?: never;
  encoding?: never;
  names?: never;
}

export interface XmlToJsonOptions {
  /** Return the UTF-8 bytes instead of a string. */
  bytes?: boolean;
  /**
   * Throw instead of converting XML that is not well-formed XML 1.0
   * (VelmoraSyntaxError) or that the JSON cannot carry faithfully
   * (VelmoraError with Status.UNFAITHFUL and `warnings`).
   */
  strict?: boolean;
  /**
   * A declared 8-bit encoding: "as-is" (the default: bytes copied, with a
   * warning) or "declared" (ISO-8859-1, US-ASCII and windows-1252
   * converted to UTF-8, any other declared encoding refused).  A string
   * input is text already decoded: its declaration is not acted on.
   */
  encoding?: "as-is" | "declared";
  /** One member or element per line: 1 to 8 spaces or "tab" per level; 0 or none for compact JSON. */
  indent?: number | "tab" | null;
  /** What the JSON could not carry faithfully, once per kind. */
  onWarning?: WarningListener;
  format?: never;
  numbers?: never;
  names?: never;
}

export interface JsonxToJsonOptions {
  /** The dialect read; by default the one the document shows. */
  format?: XmlFormat;
  /**
   * How a member's key is read from its attribute, once XML's references
   * are decoded: "json" (the default) as JSON string content, which is how
   * Velmora writes keys (`a\&quot;b` is `a"b`); "plain" as the text
   * stands, as the JSONx draft and other producers write them.
   */
  names?: "json" | "plain";
  /** Return the UTF-8 bytes instead of a string. */
  bytes?: boolean;
  /**
   * Read only well-formed XML with every member named (else
   * VelmoraSyntaxError), and throw VelmoraError with Status.UNFAITHFUL
   * (and `warnings`) for anything onWarning would hear.
   */
  strict?: boolean;
  /** As for xmlToJson: how a declared 8-bit encoding is read. */
  encoding?: "as-is" | "declared";
  /** One member or element per line: 1 to 8 spaces or "tab" per level; 0 or none for compact JSON. */
  indent?: number | "tab" | null;
  /**
   * What the JSON could not carry faithfully, once per kind: a key given
   * twice, an attribute the dialect does not define, bytes XML cannot
   * carry.
   */
  onWarning?: WarningListener;
  numbers?: never;
}

/** The C API's statuses (velmora_status). */
export declare const Status: Readonly<{
  OK: 0;
  ARGUMENT: 1;
  INPUT: 2;
  OUTPUT: 3;
  SYNTAX: 4;
  MEMORY: 5;
  INTERNAL: 6;
  FORMAT: 7;
  KEY: 8;
  NO_ROOT: 9;
  CANCELLED: 10;
  OUTPUT_EXISTS: 11;
  UNFAITHFUL: 12;
}>;

/**
 * A conversion that failed.  `status` is the C API's: ARGUMENT for an
 * input that is neither a string nor bytes or an option the package or
 * the library refuses (an unknown mode, an indent other than 0 to 8 or
 * "tab", an option of another conversion), FORMAT for an unknown format
 * (a name outside XmlFormat or any number but 1, 2, 3 and 4),
 * KEY for a key "named" or "jelement-value" cannot write (with `key`, its
 * first bytes, and `keySize`, its length in bytes), NO_ROOT under
 * { strict: true } (with `offset`, `line` and `column` in UTF-8 bytes and
 * the library's `reason`), UNFAITHFUL under { strict: true } (with
 * `warnings`, and the first one's `offset`, `line` and `column`), MEMORY
 * for a result that does not fit in the module's memory (4 GiB at most)
 * or in a JavaScript string, INTERNAL for an unexpected failure.
 */
export declare class VelmoraError extends Error {
  readonly status: number;
  readonly key?: string;
  readonly keySize?: number;
  readonly offset?: number;
  readonly line?: number;
  readonly column?: number;
  readonly reason?: string;
  readonly warnings?: readonly Warning[];
}

/** Malformed XML, or a document jsonxToJson refuses.  Positions count UTF-8 bytes, as in the C API. */
export declare class VelmoraSyntaxError extends VelmoraError {
  readonly status: 4;
  /** The reader's message, e.g. "expected >" or "unknown element". */
  readonly message: string;
  /** Byte offset of the error in the UTF-8 text. */
  readonly offset: number;
  /** 1-based line; lines end with LF. */
  readonly line: number;
  /** 1-based column, counted in UTF-8 bytes from the start of the line. */
  readonly column: number;
}

export interface Velmora {
  /** The library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /**
   * JSON to XML.  A text that is not a JSON object or array gives the bare
   * XML header, or with { strict: true } throws (Status.NO_ROOT); what the
   * XML cannot carry is told to onWarning, or with { strict: true } thrown
   * (Status.UNFAITHFUL).
   */
  jsonToXml(input: string | Uint8Array, options?: JsonToXmlOptions & { bytes?: false }): string;
  jsonToXml(input: string | Uint8Array, options: JsonToXmlOptions & { bytes: true }): Uint8Array;
  jsonToXml(input: string | Uint8Array, options?: JsonToXmlOptions): string | Uint8Array;
  /**
   * XML to JSON, without a line end: compact, or indented on request.
   * Throws VelmoraSyntaxError for malformed XML; what the JSON cannot
   * carry is told to onWarning, or with { strict: true } thrown.
   */
  xmlToJson(input: string | Uint8Array, options?: XmlToJsonOptions & { bytes?: false }): string;
  xmlToJson(input: string | Uint8Array, options: XmlToJsonOptions & { bytes: true }): Uint8Array;
  xmlToJson(input: string | Uint8Array, options?: XmlToJsonOptions): string | Uint8Array;
  /**
   * JSONx (or a sister dialect) back to JSON, without a line end: compact
   * or indented, members in document order, numbers as written.  Throws
   * VelmoraSyntaxError for a document this reading refuses (an unknown
   * element, a number that is not one, no root element, malformed XML).
   */
  jsonxToJson(input: string | Uint8Array, options?: JsonxToJsonOptions & { bytes?: false }): string;
  jsonxToJson(input: string | Uint8Array, options: JsonxToJsonOptions & { bytes: true }): Uint8Array;
  jsonxToJson(input: string | Uint8Array, options?: JsonxToJsonOptions): string | Uint8Array;
}

export interface LoadOptions {
  /**
   * The module, its bytes, or where to read them (a path under CommonJS, a
   * URL under ES modules).  By default velmora.wasm beside this file.
   */
  wasm?: WebAssembly.Module | BufferSource | URL | string;
}

/**
 * Compiles the module (once) and returns a new instance with its own
 * memory.  Load once and keep the instance: every call releases all it
 * took, but the memory a large conversion grew stays with the instance.
 */
export declare function load(options?: LoadOptions): Promise<Velmora>;

declare const velmora: {
  load: typeof load;
  VelmoraError: typeof VelmoraError;
  VelmoraSyntaxError: typeof VelmoraSyntaxError;
  Status: typeof Status;
};
export default velmora;

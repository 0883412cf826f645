// ES module entry, for Node and for pages: the module file lies next to
// this one, read from disk under Node and fetched in a page.  Any static
// server will do: the bytes are compiled whatever their content type.
const moduleUrl = new URL("./velmora.wasm", import.meta.url);

async function bytesAt(where) {
  const url = where instanceof URL ? where : new URL(String(where), import.meta.url);
  if (url.protocol === "file:" && typeof process === "object" && process.versions && process.versions.node) {
    const { readFile } = await import("node:fs/promises");
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new VelmoraError(`cannot load ${url}: HTTP ${response.status}`, Status.INPUT);
  return new Uint8Array(await response.arrayBuffer());
}

let defaultModule;

/**
 * Compiles the module once (the first time) and returns a new instance,
 * with its own memory.  `options.wasm` may give the module, its bytes, or
 * a URL to load them from.
 */
export async function load(options) {
  const source = options && options.wasm;
  if (source === undefined) {
    if (!defaultModule) {
      defaultModule = bytesAt(moduleUrl).then((bytes) => WebAssembly.compile(bytes));
      // A failed fetch is tried again by the next load().
      defaultModule.catch(() => {
        defaultModule = undefined;
      });
    }
    return instantiate(await defaultModule);
  }
  return instantiate(await compileFrom(source, bytesAt));
}

export { VelmoraError, VelmoraSyntaxError, Status };
export default { load, VelmoraError, VelmoraSyntaxError, Status };

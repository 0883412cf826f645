// CommonJS entry: the module file lies next to this one.
const nodeFs = require("fs");
const nodePath = require("path");

let defaultModule;

/**
 * Compiles the module once (the first time) and returns a new instance,
 * with its own memory.  `options.wasm` may give the module, its bytes, or
 * a path to read them from.
 */
async function load(options) {
  const source = options && options.wasm;
  if (source === undefined) {
    if (!defaultModule) {
      defaultModule = WebAssembly.compile(nodeFs.readFileSync(nodePath.join(__dirname, "velmora.wasm")));
      defaultModule.catch(() => {
        defaultModule = undefined;
      });
    }
    return instantiate(await defaultModule);
  }
  return instantiate(await compileFrom(source, async (path) => nodeFs.readFileSync(path instanceof URL ? path : String(path))));
}

module.exports = { load, VelmoraError, VelmoraSyntaxError, Status };
// What `import velmora from "velmora"` gives, for code compiled either way.
module.exports.default = module.exports;

// The package as an ES module in TypeScript uses it; `tsc --noEmit` must
// accept it (tests/wasm/run.sh, against the package installed from its
// tarball).
import velmora, { Status, VelmoraError, VelmoraSyntaxError, load, type Velmora, type Warning } from "velmora";

const converter: Velmora = await load();
const xml: string = converter.jsonToXml('{"id":123456789012345678}', { numbers: "source", format: "named" });
const bytes: Uint8Array = converter.xmlToJson(new TextEncoder().encode(xml), { bytes: true, indent: 2 });
const back: string = converter.jsonxToJson(xml, { names: "plain", format: "named", indent: 2, strict: true });
const backBytes: Uint8Array = converter.jsonxToJson(new TextEncoder().encode(xml), { bytes: true, encoding: "as-is" });
const heard: Warning[] = [];
converter.xmlToJson("<a>x</a>", {
  strict: false,
  encoding: "declared",
  indent: "tab",
  onWarning(kind, count, line, column, offset) {
    heard.push({ kind, count, line, column, offset });
  },
});
try {
  converter.jsonToXml("[1,", { strict: true });
} catch (error) {
  if (error instanceof VelmoraSyntaxError) console.log(error.line, error.column, error.message);
  else if (error instanceof VelmoraError && error.status === Status.NO_ROOT) console.log(error.reason, error.offset);
  else if (error instanceof VelmoraError && error.status === Status.UNFAITHFUL) console.log(error.warnings?.length);
}
const again: Velmora = await velmora.load({ wasm: new URL("./velmora.wasm", import.meta.url) });
console.log(bytes.length, back, backBytes.length, converter.version, again.version);

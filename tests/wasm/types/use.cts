// The package from CommonJS in TypeScript; `tsc --noEmit` must accept it.
import velmora = require("velmora");

velmora.load().then((converter) => {
  const json: string = converter.xmlToJson("<a>x</a>", { indent: 4 });
  const error: velmora.VelmoraError | null = null;
  console.log(json, converter.jsonToXml("[1]", { onWarning: (kind: string) => console.log(kind) }), error,
              velmora.Status.UNFAITHFUL);
});

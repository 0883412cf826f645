// Calls the types refuse: each line after a @ts-expect-error must be an
// error (tsc fails where one is not), and no other line may be one.
import { load } from "velmora";

const converter = await load();
// @ts-expect-error: no such number mode
converter.jsonToXml("[1]", { numbers: "exact" });
// @ts-expect-error: indent belongs to xmlToJson
converter.jsonToXml("[1]", { indent: 2 });
// @ts-expect-error: numbers belong to jsonToXml
converter.xmlToJson("<a/>", { numbers: "shortest" });
// @ts-expect-error: no such encoding mode
converter.xmlToJson("<a/>", { encoding: "latin1" });
// @ts-expect-error: indent is a number or "tab"
converter.xmlToJson("<a/>", { indent: "2" });
// @ts-expect-error: the listener's kind is a string
converter.xmlToJson("<a/>", { onWarning: (kind: number) => kind });
// @ts-expect-error: bytes asked for, a string given back
const text: string = converter.xmlToJson("<a/>", { bytes: true });
// @ts-expect-error: no such format
converter.jsonToXml("[1]", { format: "yaml" });
// @ts-expect-error: numbers belong to jsonToXml
converter.jsonxToJson("<a/>", { numbers: "source" });
// @ts-expect-error: no such names mode
converter.jsonxToJson("<a/>", { names: "escaped" });
// @ts-expect-error: names belong to jsonxToJson
converter.xmlToJson("<a/>", { names: "plain" });
// @ts-expect-error: bytes asked for, a string given back
const back: string = converter.jsonxToJson("<a/>", { bytes: true });
console.log(text, back);

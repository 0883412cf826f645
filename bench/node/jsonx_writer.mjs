// A plain JSONx writer over JSON.parse, as a JavaScript user would write
// one: the yardstick for the package's JSON direction.  It writes the same
// shape as Velmora (header line, namespaced root, one element per value,
// tab indentation, members in key order) but is not held to its bytes:
// numbers are JavaScript's shortest form, keys sort by UTF-16 units.
const HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n';
const ROOT_ATTRIBUTES =
  ' xsi:schemaLocation="http://www.datapower.com/schemas/json jsonx.xsd"' +
  ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"' +
  ' xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"';

// The tests have no g flag: a global pattern's test() keeps a position.
const TEXT_SPECIAL = /[&<>]/;
const ATTRIBUTE_SPECIAL = /[&<>"]/;
const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };
const escapeText = (s) => (TEXT_SPECIAL.test(s) ? s.replace(/[&<>]/g, (c) => ENTITIES[c]) : s);
const escapeAttribute = (s) => (ATTRIBUTE_SPECIAL.test(s) ? s.replace(/[&<>"]/g, (c) => ENTITIES[c]) : s);

const tabs = [""];
const indent = (depth) => {
  while (tabs.length <= depth) tabs.push(tabs[tabs.length - 1] + "\t");
  return tabs[depth];
};

function kind(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value; // object, string, number, boolean
}

function leaf(out, depth, name, value, type) {
  const attribute = name === undefined ? "" : ` name="${escapeAttribute(name)}"`;
  if (type === "null") out.push(`${indent(depth)}<json:null${attribute} />\n`);
  else out.push(`${indent(depth)}<json:${type}${attribute}>${type === "string" ? escapeText(value) : String(value)}</json:${type}>\n`);
}

export function jsonToJsonx(text) {
  const root = JSON.parse(text);
  const rootKind = kind(root);
  if (rootKind !== "object" && rootKind !== "array") return HEADER;
  const out = [HEADER, `<json:${rootKind}${ROOT_ATTRIBUTES}>\n`];
  // Frames of open containers: their entries and the next one to write.
  const stack = [{ type: rootKind, value: root, keys: rootKind === "object" ? Object.keys(root).sort() : null, next: 0 }];
  while (stack.length) {
    const frame = stack[stack.length - 1];
    const count = frame.keys ? frame.keys.length : frame.value.length;
    if (frame.next === count) {
      stack.pop();
      out.push(`${indent(stack.length)}</json:${frame.type}>\n`);
      continue;
    }
    const name = frame.keys ? frame.keys[frame.next] : undefined;
    const value = frame.keys ? frame.value[name] : frame.value[frame.next];
    frame.next += 1;
    const type = kind(value);
    const depth = stack.length;
    if (type === "object" || type === "array") {
      const attribute = name === undefined ? "" : ` name="${escapeAttribute(name)}"`;
      out.push(`${indent(depth)}<json:${type}${attribute}>\n`);
      stack.push({ type, value, keys: type === "object" ? Object.keys(value).sort() : null, next: 0 });
    } else {
      leaf(out, depth, name, value, type);
    }
  }
  return out.join("");
}

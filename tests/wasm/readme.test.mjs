// The package README's snippets, run as written from a folder where the
// package is installed: the ```mjs blocks as ES modules, the ```cjs ones
// as CommonJS; each must run cleanly and print, in order, the lines its
// `// prints:` comments give.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { setting } from "./support.mjs";

const install = setting("VELMORA_INSTALL");
const readme = readFileSync(join(install, "node_modules", "velmora", "README.md"), "utf8");
const blocks = [...readme.matchAll(/^```(mjs|cjs)\n([\s\S]*?)^```$/gm)].map(([, kind, code]) => ({ kind, code }));

test("the README has an ES module and a CommonJS snippet", () => {
  assert.deepEqual([...new Set(blocks.map((block) => block.kind))].sort(), ["cjs", "mjs"]);
});

for (const [i, { kind, code }] of blocks.entries()) {
  test(`README snippet ${i + 1} (${kind}) runs as written`, () => {
    const file = join(install, `readme-${i + 1}.${kind}`);
    writeFileSync(file, code);
    try {
      const run = spawnSync(process.execPath, [file], { cwd: install, encoding: "utf8", timeout: 60000 });
      assert.equal(run.stderr, "");
      assert.equal(run.status, 0);
      const printed = run.stdout.split("\n").map((line) => line.trim());
      const promised = [...code.matchAll(/\/\/ prints: (.*)$/gm)].map(([, line]) => line.trim());
      assert.ok(promised.length > 0, "the snippet says what it prints");
      let at = 0;
      for (const line of promised) {
        const found = printed.indexOf(line, at);
        assert.ok(found >= 0, `prints ${JSON.stringify(line)} after line ${at}: ${run.stdout}`);
        at = found + 1;
      }
    } finally {
      rmSync(file, { force: true });
    }
  });
}

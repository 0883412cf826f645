// Runs before the page's modules, as a plain script: where they cannot
// run or cannot find the converter, the status line says why instead of
// "Loading the converter..." for ever.
"use strict";

window.velmoraPage = {
  // Says why the converter is not there; `what` names what failed.
  failed(what, detail) {
    const status = document.getElementById("status");
    const error = document.getElementById("error");
    let reason;
    if (location.protocol === "file:") {
      reason =
        "This page needs a web server: browsers do not run its modules from a file:// page. " +
        "Serve its folder, for example with python3 -m http.server -d build-wasm/web, and open http://localhost:8000/.";
    } else if (what === "package") {
      reason =
        "The converter is not beside this page (" + detail + "). " +
        "This looks like the source folder web/: serve build-wasm/web/ instead, where make wasm puts the page " +
        "with the package.";
    } else {
      reason = "The converter could not be loaded: " + (detail || what + " did not load") + ".";
    }
    status.textContent = "The converter is not available.";
    error.textContent = reason;
    error.hidden = false;
    document.body.dataset.failed = what;
  },
};

#!/usr/bin/env python3
"""Converts the files named on the command line, JSON to XML and XML to
JSON by their extension, and shows one conversion in memory.

    PYTHONPATH=python VELMORA_LIBRARY=build/libvelmora.so.1 \\
        python3 examples/python/convert.py examples/order.json examples/catalog.xml
"""

import os
import sys

import velmora


def main(paths):
    print(velmora.json_to_xml('{"greeting":"hello"}', format="named").decode())
    failed = 0
    for path in paths:
        stem, extension = os.path.splitext(path)
        try:
            if extension == ".json":
                velmora.convert_json2xml(path, stem + ".xml")
                print("%s -> %s.xml" % (path, stem))
            else:
                velmora.convert_xml2json(path, stem + ".json")
                print("%s -> %s.json" % (path, stem))
        except velmora.XmlSyntaxError as error:
            print("%s:%d:%d: %s" % (path, error.line, error.column, error.message), file=sys.stderr)
            failed += 1
        except velmora.VelmoraError as error:
            print(error, file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

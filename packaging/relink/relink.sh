#!/bin/sh
# Links the velmora command again from its object files, as it was built:
# statically, with the C library the compiler driver finds (set CC, or
# LIBRARY_PATH, to use a modified one).
#   relink.sh [OUTPUT]        (default: ./velmora)
set -e
kit=$(cd "$(dirname "$0")" && pwd)
output=${1:-./velmora}
${CXX:-g++} -static -pthread -o "$output" "$kit"/objects/*.o "$kit"/libvelmora_core.a
echo "linked $output"

#!/bin/sh
# Installs the Debian packages given as arguments when any is missing.
# As root it runs apt-get itself; otherwise it prints the command to run.
set -e
missing=""
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
else
    echo "Missing packages:$missing"
    echo "Run:  sudo apt-get install -y --no-install-recommends$missing"
    exit 1
fi

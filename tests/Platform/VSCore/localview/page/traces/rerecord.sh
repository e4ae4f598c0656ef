#!/bin/sh
# Records the traces anew from a real videoserverd and checks them as the
# committed ones are checked: a server whose streams changed in a way the
# page's model does not know fails here.
# Usage: rerecord.sh NODE VIDEOSERVERD CAMERA CLIP NODE_MODULES
set -eu
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$1" "$here/record.mjs" "$2" "$3" "$4" "$5" "$out"
TZ=UTC TROVIX_PAGE_TRACES="$out" "$1" --test "$here/../traces.test.mjs"

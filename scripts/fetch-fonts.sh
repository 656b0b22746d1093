#!/usr/bin/env bash
# Rebuilds the TTFs in assets/fonts from the npm font packages (run by hand; the build
# uses the committed files). Needs npm, python3-fonttools and python3-brotli.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/assets/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
npm pack --silent @fontsource/sofia-sans@5.3.0 @fontsource/fredoka@5.3.1 >/dev/null
mkdir sofia fredoka
tar xzf fontsource-sofia-sans-5.3.0.tgz -C sofia
tar xzf fontsource-fredoka-5.3.1.tgz -C fredoka

convert() { # out family style package prefix weight
    /usr/bin/python3 "$here/assets/tools/convert_fonts.py" "$out/$1" "$2" "$3" \
        "$4/package/files/$5-latin-$6-normal.woff2" \
        "$4/package/files/$5-latin-ext-$6-normal.woff2"
}

convert SofiaSans-Light.ttf   "Sofia Sans" Light   sofia   sofia-sans 300
convert SofiaSans-Regular.ttf "Sofia Sans" Regular sofia   sofia-sans 400
convert SofiaSans-Bold.ttf    "Sofia Sans" Bold    sofia   sofia-sans 700
convert Fredoka.ttf           "Fredoka"    Light   fredoka fredoka    300

cp sofia/package/LICENSE "$out/OFL-SofiaSans.txt"
cp fredoka/package/LICENSE "$out/OFL-Fredoka.txt"

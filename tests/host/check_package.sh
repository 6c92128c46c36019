#!/usr/bin/env bash
# check_package.sh SOURCE_DIR WORK_DIR: runs tools/package into WORK_DIR,
# unpacks the zip and checks its name, its list of files against dist/ and
# its checksums, that its README tells the Gui and RGui forms apart; and
# that the symbols zip holds the debug file of every staged DLL, the one
# that DLL names.
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/unpacked"
"$src/tools/package" "$work/out" >"$work/package.log"
version=$(head -n 1 "$src/VERSION")
zip=$work/out/qem-show-$version-win32.zip
[ -f "$zip" ] || { echo "no $zip"; ls "$work/out"; exit 1; }
(cd "$work/unpacked" && unzip -q "$zip")
cd "$work/unpacked/qem-show-$version-win32"
expected=$(
    cd "$src/dist"
    for f in *.sep *.sem; do
        echo "$f"
        echo "pictures/${f%.*}.png"
    done
    printf '%s\n' README.md LICENCE SHA256SUMS
)
expected=$(LC_ALL=C sort <<<"$expected")
actual=$(find . -type f | sed 's#^\./##' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
    echo "the zip's files differ from what dist/ calls for:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
sha256sum --quiet -c SHA256SUMS
[ "$(wc -l <SHA256SUMS)" -eq $(($(wc -l <<<"$actual") - 1)) ] || { echo "SHA256SUMS does not list every file"; exit 1; }
for f in "$src"/dist/*.se?; do
    cmp "$f" "$(basename "$f")"
    grep -q "^| $(basename "$f") | QEM Show " README.md || { echo "README.md lacks $(basename "$f")"; exit 1; }
done
cmp "$src/LICENCE" LICENCE
# Float, GuiFloat and RGuiFloat show the same sentence: the rows say where
# the value arrives.
for row in '| QEM Show Float | [^|]* | [^|]* | the input "Float" of the audio processing' \
           '| QEM Show GuiFloat | [^|]* | [^|]* | the panel pin "Float", an input (Gui form)' \
           '| QEM Show RGuiFloat | [^|]* | [^|]* | the panel pin "Float", an output (RGui form)'; do
    grep -q -- "$row" README.md || { echo "README.md has no row like: $row"; exit 1; }
done

symbols=$work/out/qem-show-$version-win32-symbols.zip
[ -f "$symbols" ] || { echo "no $symbols"; exit 1; }
mkdir -p "$work/symbols"
(cd "$work/symbols" && unzip -q "$symbols")
for f in "$src"/dist/*.se?; do
    debug=$work/symbols/qem-show-$version-win32-symbols/$(basename "$f").debug
    [ -f "$debug" ] || { echo "the symbols zip lacks $(basename "$debug")"; exit 1; }
done
echo "package ok: $(wc -l <<<"$actual") files, and their symbols"

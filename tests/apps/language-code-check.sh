#!/usr/bin/env bash
# A language code in Language.ini that is not a short name of letters and digits ("../x") is the
# default language: wexdb and Rubrix, started as a user starts them, take no texts from a script
# outside their program folder, and show their Danish texts. Torvelin reads no language code.
#   language-code-check.sh PROGRAM_DIR WORK_PARENT
# WORK_PARENT lies on the program folder's file system (Rubrix is started from a hard link).
set -euo pipefail
bin=$(realpath "$1")
mkdir -p "$2"
work=$(mktemp -d "$(realpath "$2")/langcode.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen WEX_START_CHECK=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/evil" "$work/data" "$work/prog"
chmod 700 "$XDG_RUNTIME_DIR"

# Text scripts outside the program folder whose texts would show if they were loaded.
cp "$bin/kvrdb_ids.inc" "$bin/rubrix_ids.inc" "$work/evil/"
sed 's/"&Filer"/"\&EVILFILER"/' "$bin/dk_kvrdb.rc" > "$work/evil/x_kvrdb.rc"
sed 's/"Kanvaro tabel til menufil guide"/"EVIL RUBRIX"/' "$bin/dk_rubrix.rc" > "$work/evil/x_rubrix.rc"
grep -q EVIL "$work/evil/x_kvrdb.rc" && grep -q EVIL "$work/evil/x_rubrix.rc" || fail "no marked scripts"

# wexdb: the data folder's Language.ini names the language; the files come from the program folder.
for code in "$(realpath --relative-to="$bin" "$work/evil")/x" "$work/evil/x" "..%2Fx" "dk/../x"; do
  printf '[Language]\nLangCode=%s\n' "$code" > "$work/data/Language.ini"
  out=$(cd "$HOME" && timeout 60 "$bin/wexdb" "/N$work/data" 2>"$work/wexdb.err") ||
    { cat "$work/wexdb.err" >&2; fail "wexdb did not start with LangCode=$code: $out"; }
  ! grep -q EVIL <<<"$out" || fail "wexdb took its texts from outside its folder with LangCode=$code: $out"
  grep -qx 'menu &Filer' <<<"$out" || fail "wexdb does not show its Danish texts with LangCode=$code: $out"
done

# Rubrix: Language.ini of its program folder.
ln "$bin/rubrix" "$work/prog/rubrix" 2>/dev/null || cp "$bin/rubrix" "$work/prog/rubrix"
cp "$bin/rubrix_ids.inc" "$work/prog/"
for code in ../evil/x "$work/evil/x" "../../$(basename "$work")/evil/x"; do
  printf '[Language]\nLangCode=%s\n' "$code" > "$work/prog/Language.ini"
  out=$(cd "$HOME" && timeout 60 "$work/prog/rubrix" 2>"$work/rubrix.err") ||
    { cat "$work/rubrix.err" >&2; fail "Rubrix did not start with LangCode=$code: $out"; }
  ! grep -q EVIL <<<"$out" || fail "Rubrix took its texts from outside its folder with LangCode=$code: $out"
  grep -qx 'window Kanvaro tabel til menufil guide' <<<"$out" ||
    fail "Rubrix does not show its Danish texts with LangCode=$code: $out"
done
# a language code proper still chooses the language
printf '[Language]\nLangCode=en\n' > "$work/prog/Language.ini"
out=$(cd "$HOME" && timeout 60 "$work/prog/rubrix" 2>"$work/rubrix.err") || fail "Rubrix did not start in English"
grep -qx 'window Kanvaro table to menu file wizard' <<<"$out" || fail "Rubrix does not speak English: $out"
echo "language codes stay in the program folder"

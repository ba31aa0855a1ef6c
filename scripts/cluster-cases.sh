# The cases both cluster tests run (sourced by scripts/dask-test.sh and
# scripts/slurm-test.sh): each runs kelvane-seg in one folder and the tool
# in another, made alike, and compares the exit status, the messages and
# every file left behind (names, types, modes, links, bytes).
#
# Needs: `tool ARGS...`, the tool under test run in the current folder with
# kelvane-seg's arguments, and `fail MESSAGE`.

# Files for the cases: GBK and UTF-8 prose, a UTF-8 file with a mark, and
# large ones (over the tests' 4 KiB blocks).
gbk() { printf '\xa1\xb0Go.\xa1\xb1 He went. Mr. Li came.\r\nNext one\xa1\xa3 Yes.\r\n' >"$1"; }
utf8() { printf '\xe2\x80\x9cGo.\xe2\x80\x9d He went. Mr. Li came.\nNext one.\n' >"$1"; }
# GBK prose of about $2 bytes (default 50000), the same for the same name.
prose() {
  /usr/bin/python3 - "$1" "${2:-50000}" "$repo/scripts/make-prose.py" <<'EOF'
import importlib.util, os, random, sys, zlib
found = importlib.util.spec_from_file_location("prose", sys.argv[3])
prose = importlib.util.module_from_spec(found)
found.loader.exec_module(prose)
name = os.fsencode(sys.argv[1])
with open(name, "wb") as f:
    f.write(b"\n".join(prose.lines(random.Random(zlib.crc32(name)), int(sys.argv[2]))) + b"\n")
EOF
}
# GBK prose with Chinese characters, which stay characters in UTF-8, early
# in the text and in the middle.
han() {
  prose "$1.p"
  for _ in 1 2; do
    printf 'He said \xc4\xe3\xba\xc3 twice. Then left.\r\n'
    cat "$1.p"
  done >"$1"
  rm "$1.p"
}
bom() {
  printf '\xef\xbb\xbf' >"$1"
  for i in $(seq 400); do printf 'Line %d. It is \xe2\x80\x9cfine.\xe2\x80\x9d Mr. Li came.\n' "$i"; done >>"$1"
}
# Every line starts with U+FEFF, so that blocks of any size start with one.
later_bom() {
  for i in $(seq 600); do printf '\xef\xbb\xbf Line %d. It is it.\n' "$i"; done >"$1"
}
with_nul() {
  prose "$1"
  printf 'Cut\0 here.\n' >>"$1"
  prose "$1.more"
  cat "$1.more" >>"$1"
  printf 'Again\0.\n' >>"$1"
  rm "$1.more"
}
# Prose whose lines are wrapped: paragraphs of four lines, a blank line
# (CR LF, or spaces) after each.
wrapped() {
  prose "$1.p" "${2:-50000}"
  awk '{ printf "%s\n", $0 } NR % 4 == 0 { printf (NR % 8 ? "\r\n" : " \t\n") }' "$1.p" >"$1"
  rm "$1.p"
}
awkward=('a b.txt' "it's \"q\".txt" '-dash.txt' $'new\nline.txt' $'\xff\xfe.txt')
make_awkward() { for f in "${awkward[@]}"; do prose "$f" 9000; done; }

# NAME | the commands that make the files | kelvane-seg's arguments, as bash words
cases=(
  'auto, two encodings, one result|gbk g.txt; utf8 u.txt|-e auto -p -o all.seg g.txt u.txt'
  'auto, a FIFO in the other encoding, one result|gbk g.txt; utf8 u.txt; mkfifo f.txt; (timeout 60 sh -c "cat u.txt >f.txt" &)|-e auto -p -o all.seg g.txt f.txt'
  'auto, a FIFO then a file in the other encoding, one result|gbk g.txt; utf8 u.txt; mkfifo f.txt; (timeout 60 sh -c "cat u.txt >f.txt" &)|-e auto -p -o all.seg f.txt g.txt'
  'auto, a FIFO then files in either encoding, one result|gbk g.txt; utf8 u.txt; prose p.txt; cat u.txt >>p.txt; mkfifo f.txt; (timeout 60 sh -c "cat u.txt >f.txt" &)|-e auto -lp -o all.seg f.txt g.txt p.txt'
  'auto, two FIFOs in either encoding, one result|gbk g.txt; utf8 u.txt; mkfifo f.txt h.txt; (timeout 60 sh -c "cat u.txt >f.txt" &); (timeout 60 sh -c "cat g.txt >h.txt" &)|-e auto -p -o all.seg f.txt h.txt g.txt'
  'auto, two encodings, per file|gbk g.txt; utf8 u.txt|-e auto -p g.txt u.txt'
  'a result that is a source|prose a.txt; prose b.txt|-o a.txt a.txt b.txt'
  'a result that is a source, per file|prose b.txt; gbk b.seg|-p b.txt b.seg'
  'a mark larger than a block, one result|bom m.txt; utf8 u.txt|-e utf-8 -lp -o all.seg m.txt u.txt'
  'a mark larger than a block, per file|bom m.txt|-e utf-8 -lp m.txt'
  'a later U+FEFF is text, one result|later_bom f.txt|-e utf-8 -lp -o all.seg f.txt'
  'a later U+FEFF is text, per file|later_bom f.txt|-e utf-8 -p f.txt'
  'two sources, one result name|prose a.txt; gbk a.TXT|-p a.txt a.TXT'
  'two sources, one result name, one result|prose a.txt; gbk a.TXT|-p -o all.seg a.txt a.TXT'
  'a missing source, one result|prose a.txt; gbk c.txt|-lpt -o all.seg a.txt missing.txt c.txt'
  'a missing source, per file|prose a.txt; gbk c.txt|-lp a.txt missing.txt c.txt'
  'an abbreviation list|printf "Li.\nMr.\n" >ab.ini; prose a.txt; gbk c.txt|-a ab.ini -lpt -o all.seg a.txt c.txt'
  'an abbreviation list, per file|printf "Li.\n" >ab.ini; gbk c.txt|--abbrev=ab.ini -p c.txt'
  'the list as the result|printf "Mr.\n" >ab.ini; prose a.txt|-a ab.ini -o ab.ini a.txt'
  'the list as a result, per file|printf "Mr.\n" >x.seg; prose x.txt|-a x.seg x.txt'
  'a link as the result|prose a.txt; echo old >real.seg; chmod 640 real.seg; ln -s real.seg out.seg|-p -o out.seg a.txt'
  'a link to a device as the result|prose a.txt; ln -s /dev/null out.seg|-p -o out.seg a.txt'
  'a FIFO as the result|prose a.txt; mkfifo out.seg; (timeout 60 cat out.seg >got.txt &)|-p -o out.seg a.txt'
  'an old result of mode 600|prose a.txt; gbk c.txt; echo old >all.seg; chmod 600 all.seg|-l -o all.seg a.txt c.txt'
  'an old result of mode 600, per file|prose a.txt; echo old >a.seg; chmod 600 a.seg|-l a.txt'
  'UTF-8 results of GBK, LF line ends|prose g.txt; prose bad.txt; printf "\\x80\\xff bad.\\n" >>bad.txt; prose c.txt; cat c.txt >>bad.txt|--output-encoding=utf-8 --newline=lf -lp -o all.seg g.txt bad.txt'
  'UTF-8 results of Chinese characters in GBK|han h.txt|--output-encoding=utf-8 -lp -o all.seg h.txt'
  'a list of names on standard input|prose a.txt; gbk c.txt; printf "a.txt\\0c.txt\\0" >list; echo old >all.seg|-lp --files0-from=- -o all.seg <list'
  'UTF-8 results, a byte not GBK after a NUL|with_nul z.txt; prose p.txt; cat p.txt >>z.txt; printf "\\x80\\xff bad.\\n" >>z.txt; cat p.txt >>z.txt|--output-encoding=utf-8 -p -o all.seg z.txt'
  'a NUL ends a large text|with_nul z.txt; gbk c.txt|-p -o all.seg z.txt c.txt'
  'a NUL ends a large text, per file|with_nul z.txt|-p z.txt'
  'names with spaces, quotes, a dash, a newline, non-UTF-8|make_awkward|-lpt -o "all \"x\".seg" -- "${awkward[@]}"'
  'names with spaces, quotes, a dash, a newline, non-UTF-8, per file|make_awkward|-p -- "${awkward[@]}"'
  'paragraphs to a blank line, one result|wrapped w.txt; gbk c.txt|--paragraphs blank -lp -o all.seg w.txt c.txt'
  'paragraphs to a blank line, per file|wrapped w.txt|--paragraphs=blank -p w.txt'
  'the extended rules, one result|han h.txt; gbk c.txt|--rules extended -p -o all.seg h.txt c.txt'
  'the extended rules and blank paragraphs, named in other letters, one result|wrapped w.txt; han h.txt|--rules EXTENDED --paragraphs=Blank -lp -o all.seg w.txt h.txt'
  'the extended rules and blank paragraphs, per file|wrapped w.txt 9000; han h.txt|--rules=extended --paragraphs blank -p w.txt h.txt'
  'TSV, one result|prose g.txt; han h.txt; wrapped w.txt 9000|--format tsv -o all.tsv g.txt h.txt w.txt'
  'JSON lines, blank paragraphs and the extended rules, one result|wrapped w.txt; han h.txt|--format=jsonl --paragraphs blank --rules extended -o all.jsonl w.txt h.txt'
  'JSON lines, auto takes either encoding, one result|gbk g.txt; utf8 u.txt; han h.txt; bom m.txt|-e auto --format=jsonl -o all.jsonl g.txt u.txt h.txt m.txt'
  'JSON lines, auto, a FIFO in the other encoding, one result|gbk g.txt; han h.txt; utf8 u.txt; mkfifo f.txt; (timeout 60 sh -c "cat u.txt >f.txt" &)|-e auto --format=jsonl -o all.jsonl g.txt f.txt h.txt'
  'TSV, auto refuses the other encoding, one result|gbk g.txt; utf8 u.txt; han h.txt|-e auto --format=tsv -o all.tsv g.txt u.txt h.txt'
  'JSON lines of UTF-8 results of GBK, a byte not GBK|prose g.txt; prose bad.txt; printf "\\x80\\xff bad.\\n" >>bad.txt; prose c.txt; cat c.txt >>bad.txt|--output-encoding=utf-8 --format=jsonl -o all.jsonl g.txt bad.txt'
  'TSV, a NUL ends a large text|with_nul z.txt; gbk c.txt|--format=tsv -o all.tsv z.txt c.txt'
  'TSV of names with spaces, quotes, a dash, a newline, non-UTF-8|make_awkward|--format tsv -o "all \"x\".tsv" -- "${awkward[@]}"'
  'JSON lines per file, names with spaces, quotes, a dash, a newline, non-UTF-8|make_awkward|--format=jsonl -e auto -- "${awkward[@]}"'
  'JSON lines of many files and a large one, one result|for i in $(seq -w 30); do prose t$i.txt 6000; done; prose big.txt 300000|--format=jsonl -o all.jsonl t*.txt big.txt'
  'results below an output folder, per file|prose a.txt; mkdir -p sub/deep; gbk sub/deep/b.txt; utf8 u.txt|--output-dir out -p a.txt sub/deep/b.txt ./u.txt'
  'JSON lines below an output folder, two sources with one result, per file|prose a.txt; gbk a.TXT; han h.txt|--format=jsonl --output-dir=out/x a.txt a.TXT h.txt'
  '-v into one result, options shortened|gbk g.txt; utf8 u.txt; han h.txt; mkfifo f.txt; (timeout 60 sh -c "cat u.txt >f.txt" &)|--verb --enc auto --line --paragraph-n -o all.seg g.txt f.txt missing.txt h.txt u.txt'
  '-v per file, options shortened|gbk g.txt; utf8 u.txt|-v --enc=auto --form jsonl g.txt u.txt missing.txt'
  'many files and a large one, one result|for i in $(seq -w 30); do prose t$i.txt 6000; done; prose big.txt 300000|-lpt -o all.seg t*.txt big.txt'
)

# Every entry of the current folder, hidden ones too: name, type, mode,
# and the link's target or the bytes' digest.
snapshot() {
  find . -mindepth 1 -printf '%P\0' | sort -z | while IFS= read -r -d '' f; do
    printf '%q %s' "$f" "$(stat -c '%F %a' -- "$f")"
    if [ -L "$f" ]; then
      printf ' -> %q' "$(readlink -- "$f")"
    elif [ -f "$f" ]; then
      printf ' %s' "$(md5sum <"$f" | cut -c1-32)"
    fi
    echo
  done
}

# Runs one case: kelvane-seg in $1/one, the tool in $1/tool.
run_case() {
  local row=$1 base=$2 name setup words
  IFS='|' read -r name setup words <<<"$row"
  mkdir -p "$base/one" "$base/tool"
  (cd "$base/one" && eval "$setup") || fail "$name: the files could not be made"
  (cd "$base/tool" && eval "$setup")
  local one_status=0 tool_status=0
  (cd "$base/one" && eval "kelvane-seg $words" 2>"$base/one.err") || one_status=$?
  (cd "$base/tool" && eval "tool $words" 2>"$base/tool.err") || tool_status=$?
  [[ $setup != *mkfifo* ]] || sleep 0.5 # for the FIFO's reader to write what it read
  [ "$tool_status" -eq "$one_status" ] ||
    fail "$name: status $tool_status, kelvane-seg's $one_status; messages: $(cat "$base/tool.err")"
  # The threads -v names are one process's: each step chooses its own.
  diff <(grep -v '^kelvane-seg: using [0-9]* threads*$' "$base/one.err" | sort) <(sort "$base/tool.err") >&2 ||
    fail "$name: other messages than kelvane-seg's"
  diff <(cd "$base/one" && snapshot) <(cd "$base/tool" && snapshot) >&2 ||
    fail "$name: other files than kelvane-seg's"
  rm -rf "$base/one" "$base/tool"
}

run_cases() {
  local row
  for row in "${cases[@]}"; do
    run_case "$row" "$1"
    echo "  ok: ${row%%|*}"
  done
}

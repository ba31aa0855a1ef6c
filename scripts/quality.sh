#!/usr/bin/env bash
# Prints precision, recall and F1 of both rule sets (--rules parts and
# --rules extended, with the shipped list) on the gold sets of
# ../shared/gold, scored by their own score.py, beside the goals and the
# figures of the other splitters measured there, and the errors of the
# extended rules that remain, by class:
#   scripts/quality.sh [GOLD_DIR] [-- EXTRA_KELVANE_SEG_OPTIONS]
# Besides the two sets as they are, it scores a third made from the mixed
# genres: its stops turned full-width, with no blank, a full-width space or
# a space after them in turn, in GBK, as English is typed on Chinese
# systems. The sets are read where they are; nothing of them is kept here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build >/dev/null

gold=../shared/gold
if [ $# -gt 0 ] && [ "$1" != "--" ]; then gold=$1; shift; fi
[ "${1:-}" = "--" ] && shift
if [ ! -f "$gold/score.py" ]; then
  echo "quality.sh: no gold sets with score.py in $gold" >&2
  exit 1
fi
gold=$(cd "$gold" && pwd)

cmake --preset default >/dev/null
cmake --build --preset default --target kelvane-seg >/dev/null
seg=$PWD/build/default/cli/kelvane-seg
abbrev=$PWD/data/abbrev.ini

work=$(mktemp -d /tmp/kelvane-quality-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$gold" "$work" "$seg" "$abbrev" "$@" <<'EOF'
import json, os, shlex, sys
gold, work, seg, abbrev, extra = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
sys.path.insert(0, gold)
os.environ['GOLD_OUT'] = f'{work}/out'
import score

# The mixed genres typed the Chinese way: every sentence that ends in a
# stop gets the full-width one, followed in turn by nothing, U+3000 and a
# space; characters GBK lacks become "_".
fw = {'.': '\u3002', '?': '\uff1f', '!': '\uff01'}
after = ['', '\u3000', ' ']
def gbk(ch):
    try:
        return ch.encode('gbk')
    except UnicodeEncodeError:
        return b'_'

os.makedirs(f'{work}/fw', exist_ok=True)
with open(f'{gold}/gum-dev.gold.jsonl', encoding='utf-8') as f, \
        open(f'{work}/fw/gum-fw.txt', 'wb') as text, \
        open(f'{work}/fw/gum-fw.gold.jsonl', 'w', encoding='utf-8') as want:
    n = 0
    for line in f:
        g = json.loads(line)
        out = ''
        for i, s in enumerate(g['sents']):
            if i + 1 < len(g['sents']) and s and s[-1] in fw:
                out += s[:-1] + fw[s[-1]] + after[n % 3]
                n += 1
            else:
                out += s + ' '
        text.write(b''.join(gbk(ch) for ch in out.strip()) + b'\n')
        want.write(line)

# score.py's own functions, over the derived set in its place.
# The errors that remain, by what stands at the boundary: the last
# character of the sentence before it (after closing quotes and brackets)
# and the first of the next.
CLOSERS = '"\')]\u201d\u2019'
def error_classes(gold, pred):
    counts = {}
    def add(kind):
        counts[kind] = counts.get(kind, 0) + 1
    for g, p in zip(gold, pred):
        text = ''.join(''.join(g['sents']).split())
        want = set(score.ends(g['sents'])[:-1])
        for o in sorted(want - p):
            before = text[:o].rstrip(CLOSERS)[-1:]
            after = text[o:o + 1]
            if before not in ('.', '!', '?'):
                add('missed: no end mark')
            elif after.islower():
                add(f'missed: lower case after "{before}"')
            else:
                add(f'missed: after "{before}", other')
        for o in sorted(p - want):
            before = text[:o].rstrip(CLOSERS)[-1:]
            if before == '.':
                add('false: after a word with "."')
            elif before in ('!', '?'):
                add('false: after "!" or "?"')
            else:
                add('false: other')
    return counts

rows, classes = {}, {}
cmd = f'{shlex.quote(seg)} -a {shlex.quote(abbrev)} --newline lf -o - ' + ' '.join(map(shlex.quote, extra))
for rules in ('parts', 'extended'):
    for ds in ('ewt-dev', 'gum-dev'):
        score.DATA = gold
        c = f'{cmd} -e utf-8 --rules {rules}'
        r = score.subprocess.run(f'{c} {shlex.quote(gold + "/" + ds + ".txt")}', shell=True,
                                 capture_output=True, cwd='/tmp')
        if r.returncode:
            sys.exit(f'kelvane-seg failed: {r.stderr.decode(errors="replace")}')
        lines = [l.strip() for l in r.stdout.decode('utf-8', 'surrogateescape').split('\n') if l.strip()]
        g = score.load(ds)
        pred, _ = score.predicted(g, lines)
        rows[(rules, ds)] = score.score(g, pred)
        if rules == 'extended':
            classes[ds] = error_classes(g, pred)
    score.DATA = f'{work}/fw'
    r = score.subprocess.run(f'{cmd} -e gbk --rules {rules} {shlex.quote(work + "/fw/gum-fw.txt")}',
                             shell=True, capture_output=True, cwd='/tmp')
    if r.returncode:
        sys.exit(f'kelvane-seg failed: {r.stderr.decode(errors="replace")}')
    lines = [l.strip() for l in r.stdout.decode('gbk', 'replace').split('\n') if l.strip()]
    g = score.load('gum-fw')
    pred, _ = score.predicted(g, lines)
    rows[(rules, 'gum-fw')] = score.score(g, pred)

def cell(r):
    return f'{r["P"]:.3f} / {r["R"]:.3f} / {r["F1"]:.3f}'

print('| system | web text (EWT dev) P / R / F1 | mixed genres (GUM dev) P / R / F1 '
      '| GUM dev typed the Chinese way (GBK) P / R / F1 |')
print('|---|---|---|---|')
for rules in ('parts', 'extended'):
    print(f'| kelvane-seg --rules {rules}, shipped list | ' +
          ' | '.join(cell(rows[(rules, d)]) for d in ('ewt-dev', 'gum-dev', 'gum-fw')) + ' |')
print('| ICU BreakIterator (measured before) | .946 / .777 / .853 | .943 / .942 / .943 | - |')
print('| npm sbd (measured before) | .966 / .802 / .876 | .965 / .909 / .936 | - |')
print('| npm sentence-splitter (measured before) | .951 / .779 / .857 | .965 / .918 / .941 | - |')
print('| goal for --rules extended (held-out sets) | P >= .970, F1 >= .870 '
      '| P >= .970, F1 >= .965 | P >= .970, F1 >= .950 |')
for d in ('ewt-dev', 'gum-dev', 'gum-fw'):
    r = rows[('extended', d)]
    print(f'{d}: extended tp {r["tp"]} fp {r["fp"]} fn {r["fn"]}, '
          f'paragraphs exactly right {r["exact"]}/{r["paragraphs"]}, '
          f'recall after . ! ? {r["R_marked"]:.3f}')
for d in ('ewt-dev', 'gum-dev'):
    print(f'{d}: the errors of --rules extended that remain: ' +
          ', '.join(f'{k} {n}' for k, n in sorted(classes[d].items(), key=lambda kv: -kv[1])))
EOF

#!/bin/sh
# Batch conversion as a user meets it: many files and folders, the output
# folder, parallel workers, failures that stay with their file, the summary.
velmora="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The single-file form's output for one input, as the reference.
reference() { "$velmora" "$1" "$2" "$3" || fail "single form $1 $2"; }
summary_re='^[0-9]* converted, [0-9]* failed, [0-9.]* [kMGTPE]*B in [0-9]*\.[0-9] s$'

mkdir -p "$dir/data/deep/er" "$dir/data/empty"
printf '{"a":1}' > "$dir/data/one.json"
printf '[true,{"b":"x<y"}]' > "$dir/data/deep/two.JSON"
printf "{'c':[1,2,],}" > "$dir/data/deep/er/three.json"
printf '<a/>' > "$dir/data/deep/skipped.xml"
printf '{}' > "$dir/data/deep/skipped.txt"
printf '[1]' > "$dir/loose.json"

# ---- folders with -r into -o DIR: tree repeated, bytes as the single form --
out="$dir/out"
"$velmora" json2xml -r -j 3 -o "$out" "$dir/data" "$dir/loose.json" "$dir/data/empty" > "$dir/stdout" 2> "$dir/stderr"
status=$?
[ "$status" -eq 0 ] || fail "all converted exits 0 (got $status)"
for pair in one.json:one.xml deep/two.JSON:deep/two.xml deep/er/three.json:deep/er/three.xml; do
    input=${pair%%:*}; output=${pair#*:}
    reference json2xml "$dir/data/$input" "$dir/ref.xml"
    cmp -s "$out/$output" "$dir/ref.xml" || fail "-r -o writes $output as the single form does"
done
reference json2xml "$dir/loose.json" "$dir/ref.xml"
cmp -s "$out/loose.xml" "$dir/ref.xml" || fail "a file operand goes to DIR/its name"
[ -e "$out/deep/skipped.xml" ] && fail "-r takes only *.json files"
[ "$(find "$out" -type f | wc -l)" -eq 4 ] || fail "exactly four outputs: $(find "$out" -type f)"
grep -q "$summary_re" "$dir/stdout" || fail "summary line: $(cat "$dir/stdout")"
grep -q "^4 converted, 0 failed, " "$dir/stdout" || fail "summary counts: $(cat "$dir/stdout")"
grep -q "data/empty: no \*.json files" "$dir/stderr" || fail "an empty folder is noted: $(cat "$dir/stderr")"
grep -q "$(printf '\r')" "$dir/stderr" && fail "no progress bar when standard error is not a terminal"

# ---- jsonx2json: the *.xml files back into *.json, as the single form -----
"$velmora" jsonx2json -r -o "$dir/back" "$out" > "$dir/stdout" 2> "$dir/stderr" || fail "jsonx2json -r -o exits 0"
for name in one deep/two deep/er/three loose; do
    reference jsonx2json "$out/$name.xml" "$dir/ref.json"
    cmp -s "$dir/back/$name.json" "$dir/ref.json" || fail "jsonx2json -r -o writes $name.json as the single form does"
done
[ "$(tr -d '\r' < "$dir/back/deep/er/three.json")" = '{"c":[1,2]}' ] ||
    fail "jsonx2json gives back the JSON: $(cat "$dir/back/deep/er/three.json")"
[ "$(find "$dir/back" -type f | wc -l)" -eq 4 ] || fail "jsonx2json: exactly four outputs: $(find "$dir/back" -type f)"
grep -q "^4 converted, 0 failed, " "$dir/stdout" || fail "jsonx2json summary: $(cat "$dir/stdout")"

# ---- default: beside the input; one operand is a batch of one --------------
"$velmora" json2xml "$dir/loose.json" > /dev/null || fail "one operand converts"
cmp -s "$dir/loose.xml" "$dir/ref.xml" || fail "the result goes beside its input"

# ---- failures: reported per file, no output, the others still done --------
mkdir -p "$dir/x"
printf '<order>\n <id>7</id>\n <item sku=X/>\n</order>\n' > "$dir/x/bad.xml"
printf '<a>x</a>' > "$dir/x/good.xml"
printf 'old' > "$dir/x/kept.json"
printf '<a>' > "$dir/x/kept.xml"
"$velmora" xml2json -j 2 "$dir/x/bad.xml" "$dir/x/good.xml" "$dir/x/kept.xml" "$dir/x/missing.xml" \
    > "$dir/stdout" 2> "$dir/stderr"
status=$?
[ "$status" -eq 1 ] || fail "any failure exits 1 (got $status)"
grep -qx "$dir/x/bad.xml:3:12: expected ' or \"" "$dir/stderr" || fail "malformed XML names line and column: $(cat "$dir/stderr")"
grep -qx "velmora: $dir/x/missing.xml: cannot open the input: No such file or directory" "$dir/stderr" ||
    fail "a missing input is named, with the reason"
[ "$(wc -l < "$dir/stderr")" -eq 3 ] || fail "one line per failed file: $(cat "$dir/stderr")"
grep -q "^1 converted, 3 failed, " "$dir/stdout" || fail "summary with failures: $(cat "$dir/stdout")"
[ -e "$dir/x/bad.json" ] && fail "a failed file leaves no output"
[ "$(cat "$dir/x/kept.json")" = "old" ] || fail "a failed file leaves an existing output as it was"
[ "$(tr -d '\r' < "$dir/x/good.json")" = '{"a":"x"}' ] || fail "the good file converted next to the bad ones"
ls -a "$dir/x" | grep -q "velmora-.*\.tmp" && fail "no temporary file is left: $(ls -a "$dir/x")"

# ---- refusals decided before converting -------------------------------------
mkdir -p "$dir/a" "$dir/b"
printf '[1]' > "$dir/a/same.json"; printf '[2]' > "$dir/b/same.json"; printf '[3]' > "$dir/a/self.xml"
"$velmora" json2xml -o "$dir/c" "$dir/a/same.json" "$dir/b/same.json" "$dir/a" > /dev/null 2> "$dir/stderr"
[ $? -eq 1 ] || fail "refusals count as failures"
grep -q "b/same.json: same output .*c/same.xml as .*a/same.json" "$dir/stderr" || fail "two inputs for one output: $(cat "$dir/stderr")"
grep -q "a: is a folder (-r converts the files in it)" "$dir/stderr" || fail "a folder without -r"
grep -q "<json:number>1</json:number>" "$dir/c/same.xml" || fail "the first of two inputs for one output wins"
"$velmora" json2xml "$dir/a/self.xml" > /dev/null 2> "$dir/stderr"
grep -q "self.xml: the output would replace the input" "$dir/stderr" || fail "an input is never overwritten"
[ "$(cat "$dir/a/self.xml")" = "[3]" ] || fail "the input is intact"
printf 'x' > "$dir/file"
"$velmora" json2xml -o "$dir/file/sub" "$dir/loose.json" > /dev/null 2> "$dir/stderr"
[ $? -eq 1 ] || fail "an output folder that cannot be made exits 1"
grep -q "file/sub: cannot create the folder" "$dir/stderr" || fail "names the folder: $(cat "$dir/stderr")"

# ---- a missing input is one, whatever its name looks like -----------------
# With -j after the operands this is a batch of two: the second input,
# named like an output, is not there.
"$velmora" json2xml "$dir/loose.json" "$dir/nothere.xml" -j 2 > "$dir/stdout" 2> "$dir/stderr"
[ $? -eq 1 ] || fail "a missing input exits 1"
[ "$(cat "$dir/stderr")" = "velmora: $dir/nothere.xml: cannot open the input: No such file or directory" ] ||
    fail "a missing input named like an output: $(cat "$dir/stderr")"
grep -q "^1 converted, 1 failed, " "$dir/stdout" || fail "-j after the operands: $(cat "$dir/stdout")"
[ -e "$dir/nothere.xml" ] && fail "a missing input leaves no output"

# ---- clustered short options ----------------------------------------------
"$velmora" json2xml -rj2 -o "$dir/clustered" "$dir/data" > /dev/null 2>&1 || fail "-rj2 exits 0"
"$velmora" json2xml -r -j 2 -o "$dir/separate" "$dir/data" > /dev/null 2>&1 || fail "-r -j 2 exits 0"
diff -r "$dir/clustered" "$dir/separate" > /dev/null || fail "-rj2 is -r -j 2"

# ---- names as long as the file system takes --------------------------------
# Output names of limit - 40 to limit bytes: somewhere among them the
# temporary name made of the output's name no longer fits, whatever the
# process id.  Each converts as the single-file form would.
limit=$(getconf NAME_MAX "$dir" 2>/dev/null) || limit=0
if [ "$limit" -ge 140 ] 2>/dev/null && [ "$limit" -le 999 ]; then
    mkdir "$dir/long"
    n=$((limit - 40))
    while [ $n -le "$limit" ]; do
        # N + padding + .xml is n - 1 bytes (N of three digits); its output N +
        # padding + .json is n.
        printf '<a>x</a>' > "$dir/long/$n$(printf "%$((n - 8))s" '' | tr ' ' n).xml"
        n=$((n + 1))
    done
    "$velmora" xml2json -r "$dir/long" > "$dir/stdout" 2> "$dir/stderr" || fail "long names: $(cat "$dir/stderr")"
    grep -q "^41 converted, 0 failed, " "$dir/stdout" || fail "long names: $(cat "$dir/stdout")"
    printf '{"a":"x"}\r\n' > "$dir/a.expected.json"
    for output in "$dir/long"/*.json; do
        cmp -s "$output" "$dir/a.expected.json" || fail "converts $output"
    done
    [ "$(find "$dir/long" -name '*.json' | wc -l)" -eq 41 ] || fail "41 outputs"
    ls -a "$dir/long" | grep -q "velmora-.*\.tmp" && fail "no temporary file is left"
    rm -rf "$dir/long"
fi

# ---- an output this user may not write ------------------------------------
# Refused as in the single-file form; a replaced output keeps its
# permission bits.  Root writes anything: as root this runs as nobody.
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    $as_user "$velmora" --version > /dev/null 2>&1 || as_user=none
fi
if [ "$as_user" = none ]; then
    echo "batch: running as root and cannot become nobody: the read-only output is not checked"
else
    mkdir -m 777 "$dir/user" && chmod 755 "$dir"
    $as_user sh -c "cd '$dir/user' && printf '[1]' > ro.json && printf 'old' > ro.xml && chmod 444 ro.xml &&
        printf '[2]' > kept.json && printf 'x' > kept.xml && chmod 640 kept.xml"
    $as_user "$velmora" json2xml -j 1 "$dir/user/ro.json" "$dir/user/kept.json" > "$dir/stdout" 2> "$dir/stderr"
    [ $? -eq 1 ] || fail "a read-only output exits 1"
    [ "$(cat "$dir/stderr")" = "velmora: $dir/user/ro.xml: cannot write the output: Permission denied" ] ||
        fail "a read-only output is refused: $(cat "$dir/stderr")"
    grep -q "^1 converted, 1 failed, " "$dir/stdout" || fail "read-only: $(cat "$dir/stdout")"
    [ "$(cat "$dir/user/ro.xml")" = old ] && [ "$(stat -c %a "$dir/user/ro.xml")" = 444 ] ||
        fail "a read-only output is left as it was"
    reference json2xml "$dir/user/kept.json" "$dir/ref.xml"
    cmp -s "$dir/user/kept.xml" "$dir/ref.xml" || fail "the writable output is replaced"
    [ "$(stat -c %a "$dir/user/kept.xml")" = 640 ] || fail "a replaced output keeps its permission bits"
    ls -a "$dir/user" | grep -q "velmora-.*\.tmp" && fail "no temporary file is left"
fi

# ---- interrupted: 128 + the signal, no temporary file left ------------------
# A -j 8 batch of large-ish files, the first input a FIFO nobody writes:
# the worker that takes it stays blocked opening it, which the signal may
# not reach; the command must still end, at once.  The signal goes once a
# result is being written (or after ten seconds): the command is running
# for sure, its handlers set.  Every output is then absent or whole.  A
# shell starts background commands with SIGINT and SIGQUIT ignored, which
# the command keeps: env gives them back.
signals="TERM:143 HUP:129"
env --default-signal=INT,QUIT true 2>/dev/null && signals="INT:130 QUIT:131 $signals"
mkdir "$dir/s"
i=1
while [ $i -le 8 ]; do
    { printf '['; seq -s, $i 250000; printf ']'; } > "$dir/s/big$i.json"
    reference json2xml "$dir/s/big$i.json" "$dir/s/big$i.expected"
    i=$((i + 1))
done
for pair in $signals; do
    signal=${pair%:*}
    rm -rf "$dir/s/out" && mkfifo "$dir/s/blocked.json"
    env --default-signal=INT,QUIT "$velmora" json2xml -j 8 -o "$dir/s/out" "$dir/s/blocked.json" "$dir/s"/big*.json \
        < /dev/null > /dev/null 2>&1 &
    pid=$!
    # A hang shows as 137.
    (sleep 60 & trap 'kill $!; exit' TERM; wait; kill -KILL "$pid") > /dev/null 2>&1 &
    dog=$!
    n=0
    while [ $n -lt 2000 ] && [ -z "$(ls -A "$dir/s/out" 2> /dev/null)" ]; do sleep 0.005; n=$((n + 1)); done
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    kill "$dog" 2>/dev/null
    [ "$status" -eq "${pair#*:}" ] || fail "SIG$signal exits ${pair#*:} (got $status)"
    ls -a "$dir/s/out" | grep -q 'velmora-.*\.tmp$' && fail "SIG$signal leaves no temporary file: $(ls -a "$dir/s/out")"
    for output in "$dir/s/out"/*.xml; do
        [ -e "$output" ] || continue
        name=${output##*/}
        cmp -s "$output" "$dir/s/${name%.xml}.expected" || fail "SIG$signal: $name is whole or absent"
    done
    rm -f "$dir/s/blocked.json"
done
rm -rf "$dir/s"

# ---- -n: existing outputs kept and counted; the counts told -----------------
mkdir "$dir/n"
for name in a b c; do printf '[1]' > "$dir/n/$name.json"; done
printf 'old' > "$dir/n/b.xml"; printf 'old' > "$dir/n/c.xml"
reference json2xml "$dir/n/a.json" "$dir/n/a.expected"
"$velmora" json2xml -n "$dir/n/a.json" "$dir/n/b.json" "$dir/n/c.json" > "$dir/stdout" 2> "$dir/stderr" ||
    fail "-n exits 0: $(cat "$dir/stderr")"
grep -q "^1 converted, 0 failed, 2 skipped, 3 B in " "$dir/stdout" || fail "-n summary: $(cat "$dir/stdout")"
[ "$(cat "$dir/n/b.xml")$(cat "$dir/n/c.xml")" = oldold ] || fail "-n leaves existing outputs as they were"
cmp -s "$dir/n/a.xml" "$dir/n/a.expected" || fail "-n converts the others"
[ -s "$dir/stderr" ] && fail "-n says nothing per file: $(cat "$dir/stderr")"
rm "$dir/n/a.xml"
"$velmora" json2xml --jobs 2 "$dir/n/a.json" "$dir/n/b.json" "$dir/n/c.json" > "$dir/stdout" 2>&1
grep -q "^3 converted, 0 failed, 2 replaced, 9 B in " "$dir/stdout" || fail "replaced count: $(cat "$dir/stdout")"
printf '<a' > "$dir/n/bad.xml"; printf 'old' > "$dir/n/bad.json"; printf '<a/>' > "$dir/n/good.xml"
"$velmora" xml2json --no-clobber -j 2 "$dir/n/bad.xml" "$dir/n/good.xml" > "$dir/stdout" 2>&1 || fail "--no-clobber exits 0"
grep -q "^1 converted, 0 failed, 1 skipped, " "$dir/stdout" || fail "a skipped input is not read: $(cat "$dir/stdout")"

# ---- out of descriptors: each failure keeps its own reason -------------------
# (No redirection after the limit: the shell would need a descriptor to save.
# A build that loads shared libraries cannot start with none left.)
if (exec 2>&1; ulimit -n 3 && exec "$velmora" --version) > /dev/null; then
    message=$(exec 2>&1; ulimit -n 3 && exec "$velmora" json2xml -j 2 -o "$dir/fd" "$dir/n/a.json" "$dir/n/b.json")
    [ $? -eq 1 ] || fail "no descriptor left exits 1"
    [ "$(printf '%s\n' "$message" | grep -c ': cannot open the input: Too many open files$')" -eq 2 ] ||
        fail "no descriptor left: $message"
else
    echo "batch: this build cannot start with three descriptors: EMFILE not checked"
fi

# ---- the summary to a full device -----------------------------------------
if [ -w /dev/full ]; then
    message=$("$velmora" json2xml -o "$dir/full" "$dir/loose.json" 2>&1 > /dev/full)
    [ $? -eq 1 ] || fail "a summary that cannot be written exits 1"
    [ "$message" = "velmora: standard output: cannot write the output: No space left on device" ] ||
        fail "a summary that cannot be written says: $message"
    [ -e "$dir/full/loose.xml" ] || fail "and the file was converted"
fi

# ---- --format in a batch, and the same result on 1 or many threads ---------
for n in 1 8; do
    "$velmora" json2xml --format jelement -j "$n" -r -o "$dir/f$n" "$dir/data" > /dev/null 2>&1 || fail "--format -j $n"
done
grep -q '<j son="n:a">1</j>' "$dir/f1/one.xml" || fail "--format jelement in a batch"
diff -r "$dir/f1" "$dir/f8" > /dev/null || fail "1 and 8 threads give the same files"

# ---- the output options reach every file of a batch -------------------------
# Each line: command|options|input files (from o/); each result, in
# o/out/ under its base name, as the single form gives it with the same
# options.
mkdir -p "$dir/o"
printf '<a b="1"><c>x</c><c>y</c></a>' > "$dir/o/one.xml"; printf '<d/>' > "$dir/o/two.xml"
while IFS='|' read -r command options inputs; do
    rm -rf "$dir/o/out"
    set -- $inputs
    # shellcheck disable=SC2086
    (cd "$dir/o" && "$velmora" $command $options -j 2 -o out "$@" > /dev/null) || fail "$command $options in a batch"
    for input in "$@"; do
        result=$(basename "$input")
        case "$result" in *.xml) result=${result%.xml}.json ;; *) result=${result%.json}.xml ;; esac
        # shellcheck disable=SC2086
        "$velmora" $command $options --force "$dir/o/$input" "$dir/o/single" || fail "$command $options $input"
        cmp -s "$dir/o/out/$result" "$dir/o/single" || fail "$command $options: $result as the single form writes it"
    done
done <<CASES
xml2json|--indent 2|one.xml two.xml
xml2json|--indent tab --lf|one.xml two.xml
json2xml|--lf --format named|../data/one.json ../loose.json
json2xml|--numbers shortest|../data/one.json ../loose.json
CASES

# ---- usage errors: named, with the way to help ------------------------------
while IFS='|' read -r args expected; do
    # shellcheck disable=SC2086
    message=$("$velmora" $args 2>&1 > /dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "'$args' exits 2 (got $status)"
    case "$message" in
        *"$expected"*"Try 'velmora --help'."*) ;;
        *) fail "'$args' says: $message" ;;
    esac
done <<CASES
json2xml --frobnicate a.json|unknown option '--frobnicate'
json2xml -x a.json b.json|unknown option '-x'
json2xml -j 0 a.json|from 1 to 1024, not '0'
json2xml -j two a.json|not 'two'
json2xml -o|option '-o' needs a value
json2xml --output-dir= a.json|option '--output-dir' needs a value
json2xml --jobs= a.json|option '--jobs' needs a value
json2xml --format= a.json b.json|option '--format' needs a value
json2xml -rx a.json|unknown option '-x'
json2xml -rj|option '-j' needs a value
json2xml --format yaml a.json b.json|unknown format 'yaml'
xml2json --format named a.xml b.json|'--format' belongs to json2xml
json2xml -r -|'-' stands for a stream only
json2xml a.json - b.json|'-' stands for a stream only
help frobnicate|unknown command 'frobnicate'
CASES

# ---- help ---------------------------------------------------------------------
for topic in json2xml xml2json jsonx2json; do
    "$velmora" help "$topic" | grep -q "^Usage: velmora $topic" || fail "help $topic"
    "$velmora" "$topic" --help | grep -q "^Usage: velmora $topic" || fail "$topic --help"
done
[ "$("$velmora" --help | sed -n '/^Examples:/,$p' | grep -c '^  .*velmora ')" -eq 4 ] || fail "--help shows four examples"
"$velmora" help json2xml | grep -q "jelement-value" || fail "help json2xml lists the formats"

# ---- the progress bar, on a terminal only -------------------------------------
if command -v script > /dev/null 2>&1; then
    script -qec "'$velmora' json2xml -r -o '$dir/tty' '$dir/data'" /dev/null > "$dir/tty.log" 2>&1
    grep -q "\] 3/3 files" "$dir/tty.log" || fail "a terminal shows the progress bar: $(cat "$dir/tty.log")"
    grep -q "3 converted, 0 failed" "$dir/tty.log" || fail "and the summary after it"
fi

# ---- a header-only result: a warning, or with --strict a failure ------------
mkdir "$dir/roots"
nl='
'
printf '[1]' > "$dir/roots/good.json"; printf '[1,' > "$dir/roots/cut.json"; printf '{"2":1}' > "$dir/roots/key.json"
reason="velmora: $dir/roots/cut.json: the JSON root could not be read: the text ends before the root is closed (line 1, column 4)"
"$velmora" json2xml -o "$dir/roots/lax" "$dir/roots/cut.json" "$dir/roots/good.json" > "$dir/stdout" 2> "$dir/stderr" ||
    fail "a header-only result is no failure"
[ "$(cat "$dir/stderr")" = "$reason; the output holds only the header" ] || fail "its warning: $(cat "$dir/stderr")"
grep -q "^2 converted, 0 failed, 1 warned, " "$dir/stdout" || fail "both converted, one warned: $(cat "$dir/stdout")"
[ -e "$dir/roots/lax/cut.xml" ] || fail "the header-only output is written"
"$velmora" json2xml --strict --format named -o "$dir/roots/strict" "$dir/roots"/*.json > "$dir/stdout" 2> "$dir/stderr"
[ $? -eq 1 ] || fail "--strict: a header-only result fails the batch"
[ "$(cat "$dir/stderr")" = "$reason${nl}velmora: $dir/roots/key.json: the key \"2\" cannot be written as --format named" ] ||
    fail "--strict failure lines: $(cat "$dir/stderr")"
grep -q "^1 converted, 2 failed, " "$dir/stdout" || fail "--strict counts: $(cat "$dir/stdout")"
[ "$(ls -a "$dir/roots/strict" | tr '\n' ' ')" = ". .. good.xml " ] || fail "--strict leaves only good.xml: $(ls -a "$dir/roots/strict")"

# ---- out of memory: a message and exit 1, planning included -----------------
# Under an address-space limit a little above what the command needs to
# start, the plan of 10,000 long names cannot be made; a file too big for
# what is left fails alone.  The sanitizers reserve more than any such
# limit: the plain build only.
if ASAN_OPTIONS=help=1 "$velmora" --version 2>&1 | grep -q AddressSanitizer; then
    echo "batch: out of memory is left to the plain build"
else
    start=0
    for kb in 2000 2500 3000 3500 4000 5000 6000 8000 12000 16000; do
        # (The shell tells a crash on its own standard error: that of the subshell.)
        [ "$( (ulimit -v $kb && "$velmora" --version > /dev/null 2>&1; echo $?) 2> /dev/null)" = 0 ] &&
            start=$kb && break
    done
    if [ "$start" -eq 0 ]; then
        echo "batch: the command needs more than 16 MB to start: out of memory not checked"
    else
        mkdir "$dir/oom"
        long=$(printf '%0150d' 0)
        seq -f "$dir/oom/%05g$long.json" 1 10000 | xargs touch
        message=$(ulimit -v $((start + 1000)) && "$velmora" json2xml -j 1 -r -o "$dir/oom-out" "$dir/oom" 2>&1)
        status=$?
        [ "$status" -eq 1 ] || fail "planning out of memory exits 1 (got $status)"
        [ "$message" = "velmora: out of memory" ] || fail "planning out of memory says: $(printf '%s' "$message" | head -c 300)"
        rm -rf "$dir/oom" "$dir/oom-out" && mkdir "$dir/oom"
        printf '[1]' > "$dir/oom/small.json"
        { printf '['; seq -s, 1 2000000; printf ']'; } > "$dir/oom/large.json"
        message=$(ulimit -v $((start + 4000)) && "$velmora" json2xml -j 1 "$dir/oom/large.json" "$dir/oom/small.json" 2>&1)
        status=$?
        [ "$status" -eq 1 ] || fail "a file out of memory exits 1 (got $status)"
        case "$message" in
            "velmora: $dir/oom/large.json: out of memory${nl}1 converted, 1 failed, "*) ;;
            *) fail "a file out of memory: $(printf '%s' "$message" | head -c 300)" ;;
        esac
        [ -e "$dir/oom/small.xml" ] && [ ! -e "$dir/oom/large.xml" ] || fail "only the small file converted"
        ls -a "$dir/oom" | grep -q 'velmora-.*\.tmp$' && fail "out of memory leaves no temporary file"
    fi
fi

[ "$failures" -eq 0 ] && echo "batch: all passed"
exit "$failures"

#!/bin/sh
# The web build's link, run as: emlink.sh LINK-COMMAND... -o SCRIPT
#
# Emscripten's optimizer runs under Node and needs Debian's acorn
# (node-acorn), which a Node other than Debian's does not look for.
#
# Asyncify instruments only the functions below, those that a read of
# standard input sleeps in, from main down to the C library's read. Left to
# itself, it would instrument every function from which a call through a
# virtual function, as the streams make, might lead there: 325 with Debian
# 12's Emscripten, 745 with 13's, nearly half of the WebAssembly. A name is
# as the compiler writes it, at the versions of Debian 12 and 13 that
# tests/tools names, with wildcards (*) where the two differ, and its () and
# <> balanced, as Emscripten wants them (so no operator<<); after "?", one
# that a version inlines, which may match nothing.
#
# The link fails if another name matches no function, of which Emscripten
# only warns, if the program ends without giving its status, or unless the
# program's reads can sleep: under Node, SCRIPT runs a dialogue whose every
# read sleeps, given one byte at a time, and it must write the same, and end
# with the same status, as with no read that sleeps. Were a function that
# such a read goes through left out, the dialogue would go wrong. Each
# failure names the Emscripten versions that the names are those of, and
# the one that linked.
sleeps='main
main::*(int) const
?std::__2::basic_*stream<*>::operator*(std::__2::basic_*stream<*>& (*)(std::__2::basic_*stream<*>&))
?std::__2::basic_istream<*>& std::__2::ws<*>(std::__2::basic_istream<*>&)
std::__2::num_get<char, *>::do_get(*, unsigned int&, long&) const
bool std::__2::operator*=*<char, std::__2::char_traits<char>*>(std::__2::istreambuf_iterator*)
std::__2::istreambuf_iterator<char, std::__2::char_traits<char>*>::*(*) const
std::__2::basic_streambuf<char, std::__2::char_traits<char>*>::sgetc*()
std::__2::__stdinbuf<char>::underflow()
std::__2::__stdinbuf<char>::__getchar(bool)
getc
__uflow
__stdio_read'
input='2 2
10 -23
+3 4
-23'

export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
compiler=$1 script='' prev=''
for arg; do
    [ "$prev" = -o ] && script=$arg
    prev=$arg
done
printf '%s\n' "$sleeps" | sed 's/^?//' >asyncify.txt
log=$("$@" -sASYNCIFY_ONLY=@asyncify.txt 2>&1) || {
    printf '%s\n' "$log" >&2
    exit 1
}
fail() {
    known=$(sh "$(dirname "$0")/../tests/tools.sh" get emscripten |
        paste -s -d , | sed 's/,/, /g')
    this=$("$compiler" --version | sed -n '1s/.*) \([0-9][^ ]*\).*/\1/p')
    printf 'emlink.sh: %s\n(the names are those of Emscripten %s; this is %s)\n' \
        "$*" "$known" "$this" >&2
    rm -f "$script"
    exit 1
}
printf '%s\n' "$sleeps" | sed -n 's/^?//p' >asyncify.inlined
[ -z "$log" ] || printf '%s\n' "$log" | grep -v -F -f asyncify.inlined
unmatched=$(printf '%s\n' "$log" |
    sed -n 's/^warning: Asyncify onlylist contained a non-[a-z]* [a-z ]*: \(.*\) (.*)$/\1/p' |
    grep -v -x -F -f asyncify.inlined)
[ -z "$unmatched" ] || fail "no function matches $unmatched"

# The dialogue's output, and its status, as the page gets them, or the
# error that ends it. With "sleep", each read is given one byte, after it
# has slept.
dialogue() {
    node -e '
const [script, how, text] = process.argv.slice(1);
const input = Buffer.from(text);
let k = 0;
process.on("uncaughtException", e => {
  console.log("error:", e.message);
  process.exit(1);
});
require(require("path").resolve(script))({
  input(max, give) {
    const bytes = input.subarray(k, k = Math.min(input.length,
                                                 k + (how ? 1 : max)));
    if (how)
      setTimeout(() => give(bytes));
    else
      give(bytes);
  },
  output(fd, bytes) {
    console.log(fd, JSON.stringify(Buffer.from(bytes).toString()));
  },
  onExit(status) {
    console.log("status", status);
  },
});' "$script" "$1" "$input" 2>&1
}
want=$(dialogue '')
# The page learns that the program has ended, and its status, from onExit,
# which Emscripten calls only if the link sets EXIT_RUNTIME: else the
# runtime is kept for more work, and the page would wait for ever.
if ! printf '%s\n' "$want" | tail -n 1 | grep -q -x 'status [0-9]*'; then
    case " $* " in
    *" -sEXIT_RUNTIME=1 "* | *" -sEXIT_RUNTIME "*) set='' ;;
    *) set=',
and this link does not set it' ;;
    esac
    fail "the program ends without a status: Emscripten calls onExit, which
gives the page the status, only if the link sets -sEXIT_RUNTIME=1$set;
the program writes
$want"
fi
got=$(dialogue sleep)
[ "$got" = "$want" ] || fail "a read of standard input cannot sleep: as the reads sleep, the
program writes
$got
where it should write
$want"

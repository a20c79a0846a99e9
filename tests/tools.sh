#!/bin/sh
# The tools of tests/tools, beside this script:
#   tools.sh get apt|npm [NEED...]  the packages of the lists of NEED (all
#                                   the lists of that kind if none), on one
#                                   line
#   tools.sh get emscripten         the Emscripten versions, one a line
#   tools.sh check                  the tools test: each install command of
#                                   README.md and CONTRIBUTING.md is a list
#                                   of tests/tools, word for word, and each
#                                   list is in a doc; each version that the
#                                   docs give of an npm package (NAME 24) or
#                                   of Emscripten is that of tests/tools
# An install command is apt-get install or apt install, with or without
# sudo, or npm install, in a code block or in inline code, up to a && ; or |;
# its options and files (./matrice_1.2.0-1_amd64.deb) are left out.
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/tools

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# installs DOC: "KIND:COMMAND LINE WORD..." for each install command of DOC.
installs() {
    awk '
    function command(text, line,   n, i, part, w, k, kind, words) {
        gsub(/&&|;|\|/, "\n", text)
        n = split(text, part, "\n")
        for (i = 1; i <= n; i++) {
            k = split(part[i], w, " ")
            kind = ""
            if (w[1] == "sudo") { shift(w, k); k-- }
            if ((w[1] == "apt-get" || w[1] == "apt") && w[2] == "install")
                kind = "apt"
            else if (w[1] == "npm" && w[2] == "install")
                kind = "npm"
            if (kind == "") continue
            words = ""
            for (j = 3; j <= k; j++)
                if (w[j] !~ /^-/ && w[j] !~ /\//) words = words " " w[j]
            if (words != "") print kind ":" w[1], line words
        }
    }
    function shift(w, k,   j) { for (j = 1; j < k; j++) w[j] = w[j + 1] }
    # A code block: indented by four, after a blank line or another of its
    # lines; else prose, whose inline code may go on to the next line.
    /^    / && (blank || inblock) {
        inblock = 1; blank = 0
        command(substr($0, 5), NR)
        next
    }
    {
        inblock = 0; blank = ($0 ~ /^[ \t]*$/)
        n = split($0, piece, "`")
        for (i = 1; i <= n; i++) {
            if (i > 1) {
                if (open) command(span, start)
                else { span = ""; start = NR }
                open = !open
            }
            if (open) span = span " " piece[i]
        }
    }' "$1"
}

# lists KIND [NEED...]: "NEED WORD..." of each list of KIND (of NEED).
lists() {
    kind=$1
    shift
    awk -v kind="$kind" -v needs=" $* " '
    $1 == kind && (needs == "  " || index(needs, " " $2 " ")) {
        $1 = ""
        print substr($0, 2)
    }' "$tools"
}

cmd_get() {
    case $1 in
    apt | npm)
        lists "$@" | awk '{ $1 = ""; all = all $0 } END { print substr(all, 2) }'
        ;;
    emscripten) awk '$1 == "emscripten" { print $3 }' "$tools" ;;
    *) usage ;;
    esac
}

cmd_check() {
    cd "$here/.." || exit 1
    docs="README.md CONTRIBUTING.md"
    for doc in $docs; do
        installs "$doc" | sed "s|^|$doc |"
    done | awk -v tools="$tools" '
    function words(list, set,   n, w, i) {
        n = split(list, w, " ")
        for (i in set) delete set[i]
        for (i = 1; i <= n; i++) set[w[i]] = 1
        return n
    }
    BEGIN {
        while ((getline l < tools) > 0)
            if (l ~ /^(apt|npm) /) {
                split(l, f, " ")
                n++
                kind[n] = f[1]; need[n] = f[2]
                list[n] = substr(l, length(f[1]) + length(f[2]) + 3)
            }
    }
    {
        doc = $1; k = $2; line = $3
        verb = k; sub(/^[^:]*:/, "", verb); sub(/:.*/, "", k)
        $1 = $2 = $3 = ""
        text = $0; sub(/^ +/, "", text)
        found = 0
        for (i = 1; i <= n; i++)
            if (kind[i] == k && list[i] == text) { found = used[i] = 1 }
        if (found) { count++; next }
        # The list that differs the least, and how the two differ.
        h = words(text, have)
        best = common = 0
        for (i = 1; i <= n; i++) {
            if (kind[i] != k) continue
            m = words(list[i], want); shared = 0
            for (w in have) shared += (w in want)
            if (!best || 3 * shared - m - h > most) {
                most = 3 * shared - m - h; best = i; common = shared
            }
        }
        if (!common) best = 0
        printf "%s:%d: %s install %s: no list of tests/tools", doc, line, verb, text
        if (best) {
            words(list[best], want)
            lacks = extra = ""
            for (w in want) if (!(w in have)) lacks = lacks " " w
            for (w in have) if (!(w in want)) extra = extra " " w
            printf "; %s %s", k, need[best]
            if (lacks != "") printf " also has:%s", lacks
            if (extra != "") printf "%s has not:%s", (lacks != "" ? ", and" : ""), extra
            printf " (in its order: %s)", list[best]
        } else
            printf ", nor has any list one of these: a need of its own?"
        print ""
        failed = 1
    }
    END {
        for (i = 1; i <= n; i++)
            if (!used[i]) {
                printf "tests/tools: %s %s (%s): in no install command of the docs\n", kind[i], need[i], list[i]
                failed = 1
            }
        if (!failed)
            printf "%d install commands of the docs, each a list of tests/tools\n", count
        exit failed
    }' || failed=1
    versions || failed=1
    exit "${failed-0}"
}

# Each version that the docs give, in prose, of an npm package of
# tests/tools ("puppeteer-core 24": its major version) or, in a paragraph
# that names Emscripten, of Emscripten (X.Y.Z); and each Emscripten version of
# tests/tools in a doc.
versions() {
    npm=$(cmd_get npm) emscripten=$(cmd_get emscripten | tr '\n' ' ')
    for doc in $docs; do
        awk -v doc="$doc" -v npm="$npm" -v em="$emscripten" '
        BEGIN {
            n = split(npm, p, " ")
            for (i = 1; i <= n; i++) {
                at = index(p[i], "@")
                name[i] = substr(p[i], 1, at - 1)
                major[i] = substr(p[i], at + 1)
                sub(/\..*/, "", major[i])
            }
            m = split(em, e, " ")
            for (i = 1; i <= m; i++) known[e[i]] = 1
        }
        # NAME followed by a number, the whole word NAME.
        {
            low = tolower($0)
            for (i = 1; i <= n; i++) {
                rest = low; col = 0
                while ((at = index(rest, name[i] " ")) > 0) {
                    before = substr(rest, at - 1, 1)
                    rest = substr(rest, at + length(name[i]) + 1)
                    if (at > 1 && before ~ /[a-z0-9@\/-]/) continue
                    if (match(rest, /^[0-9]+/) &&
                        substr(rest, 1, RLENGTH) != major[i]) {
                        printf "%s:%d: %s %s, where tests/tools has %s\n",
                            doc, NR, name[i], substr(rest, 1, RLENGTH), p[i]
                        failed = 1
                    }
                }
            }
        }
        # Paragraphs, and the versions X.Y.Z that one naming Emscripten gives.
        /^[ \t]*$/ { para(); next }
        { text = text "\n" $0; if (!first) first = NR }
        END { para(); exit failed }
        function para(   t, v, c, cut, l) {
            t = text; l = first - 1
            if (t ~ /Emscripten/)
                while (match(t, /[0-9]+\.[0-9]+\.[0-9]+/)) {
                    v = substr(t, RSTART, RLENGTH)
                    c = substr(t, RSTART - 1, 1) substr(t, RSTART + RLENGTH, 1)
                    cut = substr(t, 1, RSTART)
                    l += gsub(/\n/, "", cut)
                    t = substr(t, RSTART + RLENGTH)
                    if (c ~ /[-_@.A-Za-z0-9]/) continue
                    if (v in known) print "emscripten", v
                    else {
                        printf "%s:%d: Emscripten %s, which tests/tools does not name\n", doc, l, v
                        failed = 1
                    }
                }
            text = ""; first = 0
        }' "$doc"
    done | awk -v em="$emscripten" '
    $1 == "emscripten" { said[$2] = 1; next }
    { print; failed = 1 }
    END {
        m = split(em, e, " ")
        for (i = 1; i <= m; i++)
            if (!(e[i] in said)) {
                printf "tests/tools: emscripten %s: in no paragraph of the docs that names Emscripten\n", e[i]
                failed = 1
            }
        if (!failed) print "the versions that the docs give: those of tests/tools"
        exit failed
    }'
}

case ${1-} in
get) [ $# -ge 2 ] || usage; shift; cmd_get "$@" ;;
check) [ $# -eq 1 ] || usage; cmd_check ;;
*) usage ;;
esac

// Dialogues with the real matrice program, run as a child process: the
// suite's main, its options, and what its files share (suite.h).
//
//   matrice_test [gtest flags] [--windows | --node] PROGRAM [ARG...]
//   matrice_test [--windows] --full-matrix-input | --full-matrix-writes
//   matrice_test [--source DIR] --check-tools | --units DOC OUT |
//                --checksum-command | --check-versions VERSION [DEBIAN] |
//                --manual-examples OUT | --word NAME
//
// PROGRAM [ARG...] is the command that starts the program (for example a
// sanitizer build, or a Windows build under wine); --windows says that it is
// a Windows console program: it ends its lines on standard output and error
// with CR LF, and a write to a pipe with no reader fails, as there is no
// SIGPIPE. --node says that it is the web build's script under Node, which
// ignores SIGPIPE too, and opens /dev/null in place of a standard stream
// that it finds closed. The tests that need what a runtime lacks are
// skipped, and only those: runtime_lacks() below lists them.
//
// --full-matrix-input prints the input of the table's dialogue over a full
// matrix, as many rows and columns as the program takes, and
// --full-matrix-writes its output as the program must write
// it, one write a line, quoted as strace prints it; syscalls.sh checks the
// program's calls against them.
//
// --check-tools is the install_commands test: each install command of README.md
// and CONTRIBUTING.md is a list of tests/tools, word for word, and each list is
// in a doc; each version that the docs give of an npm package (NAME 24) or
// of Emscripten is that of tests/tools (facts.cpp). --units writes in the
// folder OUT the commands of the doc DOC that the Debian checks run, with
// the packages that the doc installs before each (.ci/debian.sh reads them),
// and --checksum-command prints README's checksum command.
// --manual-examples writes in OUT, for each example of the manual page that
// gives the program its input from a file (a line "$ matrice ... <"),
// manual#K.commands, its commands, and manual#K.want, what they write, with
// roff's escapes read as the page shows them. --word prints the text of
// the word NAME of tests/words (end_err, limit...), for a script that needs
// one.
// --check-versions is the versions test: NEWS's newest release is VERSION,
// and so is each package name that the docs give with a version, whose
// Debian packages' names have DEBIAN if given, as a release gives it; the
// Debian entry that brought NEWS's newest release is of NEWS's day for it,
// where debian/ is. All of these read the sources in DIR, by default those that
// this program was built from.
//
// Environment:
//   MATRICE_TEST_DIALOGUES  how many random dialogues the model test runs
//                           (default 300; fewer under a slow tool)
//   MATRICE_TEST_SEED       makes the model test run only the random dialogue
//                           of this seed, as a failing dialogue reports it
//                           (the same seed gives the same dialogue with the
//                           same C++ library)
//   MATRICE_TEST_ALL        if set, every test must run: one that needs what
//                           this system lacks (/dev/full, a pseudo-terminal)
#include "suite.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <unistd.h>

// GoogleTest before 1.12 has no GTEST_FLAG_GET.
#ifndef GTEST_FLAG_GET
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#endif

namespace
{
// The table of tests/words in the sources at dir: each name's text.
std::map<std::string, std::string> word_table(const std::string &dir)
{
    const std::string path = dir + "/tests/words";
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::map<std::string, std::string> t;
    for (std::string s; std::getline(f, s);) {
        const size_t q = s.find(" \"");
        if (s.empty() || s[0] == '#')
            continue;
        if (q == std::string::npos || s.back() != '"' || s.size() < q + 3)
            throw std::runtime_error(
                (path + ": not NAME \"TEXT\": ").append(s));
        t[s.substr(0, q)] = s.substr(q + 2, s.size() - q - 3);
    }
    return t;
}

Words read_words()
{
    const std::string path = MATRICE_SOURCE "/tests/words";
    std::map<std::string, std::string> t = word_table(MATRICE_SOURCE);
    auto get = [&](const char *name) {
        if (!t.count(name))
            throw std::runtime_error(path + ": no " + name);
        return t[name];
    };
    return Words{get("rows"),           get("columns"),
                 get("element"),        get("value"),
                 get("end_err") + "\n", get("num_err") + "\n",
                 get("max_err") + "\n", get("in_err") + "\n",
                 get("out_err") + "\n", std::stoi(get("limit"))};
}

// s as strace shows the data of a write: in double quotes, with C escapes for
// line ends, quotes and backslashes (the only special bytes of the dialogue).
std::string strace_quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s)
        switch (c) {
        case '\n':
            q += "\\n";
            break;
        case '\r':
            q += "\\r";
            break;
        case '"':
        case '\\':
            q += {'\\', c};
            break;
        default:
            q += c;
        }
    return q + '"';
}

FullMatrix full_matrix()
{
    const Words &w = words();
    const int l = w.limit;
    const int x = l / 2 * l + l / 2;
    FullMatrix f{std::to_string(l) + " " + std::to_string(l) + "\n",
                 {w.rows, w.columns}};
    std::vector<std::string> listing;
    for (int i = 1; i <= l; i++)
        for (int j = 1; j <= l; j++) {
            int v = (i - 1) * l + (j - 1);
            f.in += std::to_string(v) + (j == l ? "\n" : " ");
            f.writes.push_back(element_prompt(i, j));
            if (v != x)
                listing.push_back(listed(i, j, v));
        }
    f.in += std::to_string(x) + "\n";
    f.writes.push_back(w.value);
    f.writes.insert(f.writes.end(), listing.begin(), listing.end());
    return f;
}

// The value of the environment variable name, a decimal number, if it is set;
// false if it is set to anything else.
bool number_from_env(const char *name, std::optional<unsigned long> &v)
{
    const char *s = std::getenv(name);
    if (!s)
        return true;
    char *end = nullptr;
    errno = 0;
    v = std::strtoul(s, &end, 10);
    if (*s >= '0' && *s <= '9' && *end == '\0' && errno == 0)
        return true;
    std::cerr << "matrice_test: " << name << " is not a number: " << s << "\n";
    return false;
}

// Prints the text of the word name of tests/words, for a script that needs
// it (--word).
int print_word(const std::string &name)
{
    try {
        const auto t = word_table(source);
        const auto w = t.find(name);
        if (w == t.end()) {
            std::cerr << "matrice_test: tests/words: no " << name << "\n";
            return 2;
        }
        std::cout << w->second << "\n";
        return std::cout.flush() ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}
} // namespace

const Words &words()
{
    static const Words w = [] {
        try {
            return read_words();
        } catch (const std::exception &e) {
            std::cerr << "matrice_test: " << e.what() << "\n";
            std::exit(2);
        }
    }();
    return w;
}

std::string element_prompt(int i, int j)
{
    std::string s = words().element;
    for (int k : {i, j}) {
        const size_t d = s.find("%d");
        if (d != std::string::npos)
            s.replace(d, 2, std::to_string(k));
    }
    return s;
}

std::string element_prompts(int n, int m)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++)
            s += element_prompt(i, j);
    return s;
}

std::string prompts(int n, int m)
{
    const Words &w = words();
    return w.rows + w.columns + element_prompts(n, m) + w.value;
}

std::string listed(int i, int j, int v)
{
    return element_prompt(i, j) + std::to_string(v) + "\n";
}

std::string text_mode(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '\n' ? eol : std::string(1, c);
    return r;
}

Fd file_holding(const std::string &text)
{
    std::string path = testing::TempDir() + "matrice_test.XXXXXX";
    Fd f(sys(mkstemp(path.data()), "mkstemp " + path));
    sys(fcntl(f.get(), F_SETFD, FD_CLOEXEC), "fcntl");
    sys(unlink(path.c_str()), "unlink " + path);
    if (sys(write(f.get(), text.data(), text.size()), "write " + path) !=
        static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write " + path + ": cut short");
    sys(lseek(f.get(), 0, SEEK_SET), "lseek " + path);
    return f;
}

void expect(const Result &got, const std::string &out, const std::string &err,
            int status)
{
    EXPECT_EQ(got.out, text_mode(out));
    EXPECT_EQ(got.err, text_mode(err));
    EXPECT_EQ(got.status, status)
        << (got.status == -1 ? "it waited for input it should not read" : "");
}

Result run(const std::string &in, Source from,
           const std::vector<std::string> &args)
{
    auto argv = command;
    argv.insert(argv.end(), args.begin(), args.end());
    Stdio io;
    Fd file;
    if (from == Source::file) {
        file = file_holding(in);
        io.in = file.get();
    }
    Child c(argv, io);
    if (from == Source::pipe)
        c.send(in);
    c.close_input();
    int st = c.wait(timeout);
    return {c.out, c.err, st};
}

const FullMatrix &full()
{
    static const FullMatrix f = full_matrix();
    return f;
}

void converse(const std::vector<Step> &steps, const std::string &tail,
              const std::string &err, int status)
{
    Child c(command);
    std::string want;
    for (const Step &s : steps) {
        want += s.prompt;
        ASSERT_TRUE(
            c.await([&] { return c.out.size() >= want.size(); }, timeout))
            << s.where << ": no prompt \"" << s.prompt << "\" after: " << c.out;
        ASSERT_EQ(c.out, want)
            << s.where << ": before the answer \"" << s.answer << "\"";
        c.send(s.answer);
    }
    int st = c.wait(timeout);
    expect({c.out, c.err, st}, want + tail, err, status);
}

bool every_test_must_run()
{
    return std::getenv("MATRICE_TEST_ALL") != nullptr;
}

const char *runtime_lacks(Lack what)
{
    switch (what) {
    case Lack::sigpipe:
        if (windows)
            return "Windows has no SIGPIPE";
        return node ? "Node ignores SIGPIPE" : nullptr;
    case Lack::closed_stream:
        return node ? "Node opens /dev/null for a closed standard stream"
                    : nullptr;
    case Lack::ending_input_at_a_terminal:
        return windows ? "under wine at a Unix terminal, wine's console reads "
                         "the keys: neither Ctrl-D nor Ctrl-Z then Enter ends "
                         "the input there"
                       : nullptr;
    case Lack::launcher:
        return windows ? nullptr : "the launcher is a Windows command script";
    }
    return nullptr;
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int k = 1;
    if (k < argc && std::strcmp(argv[k], "--windows") == 0) {
        windows = true;
        eol = "\r\n";
        k++;
    } else if (k < argc && std::strcmp(argv[k], "--node") == 0) {
        node = true;
        k++;
    }
    if (k + 1 == argc && std::strcmp(argv[k], "--full-matrix-input") == 0) {
        std::cout << full().in;
        return std::cout.flush() ? 0 : 1;
    }
    if (k + 1 == argc && std::strcmp(argv[k], "--full-matrix-writes") == 0) {
        for (const auto &w : full().writes)
            std::cout << strace_quoted(text_mode(w)) << '\n';
        return std::cout.flush() ? 0 : 1;
    }
    // The docs' facts: with no --windows or --node.
    const bool facts = k == 1;
    if (facts && k + 1 < argc && std::strcmp(argv[k], "--source") == 0) {
        source = argv[k + 1];
        k += 2;
    }
    if (facts && k + 2 == argc && std::strcmp(argv[k], "--word") == 0)
        return print_word(argv[k + 1]);
    if (facts && k + 1 == argc && std::strcmp(argv[k], "--check-tools") == 0)
        return check_tools();
    if (facts && k + 3 == argc && std::strcmp(argv[k], "--units") == 0)
        return write_units(argv[k + 1], argv[k + 2]);
    if (facts && k + 2 == argc &&
        std::strcmp(argv[k], "--manual-examples") == 0)
        return write_manual_examples(argv[k + 1]);
    if (facts && k + 1 == argc &&
        std::strcmp(argv[k], "--checksum-command") == 0)
        return checksum_command();
    if (facts && (k + 2 == argc || k + 3 == argc) &&
        std::strcmp(argv[k], "--check-versions") == 0)
        return check_versions(argv[k + 1], k + 3 == argc ? argv[k + 2] : "");
    command.assign(argv + k, argv + argc);
    if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "usage: matrice_test [gtest flags] [--windows | --node] "
                     "PROGRAM [ARG...]\n"
                     "       matrice_test [--windows] --full-matrix-input | "
                     "--full-matrix-writes\n"
                     "       matrice_test [--source DIR] --check-tools | "
                     "--units DOC OUT |\n"
                     "                    --checksum-command | "
                     "--check-versions VERSION [DEBIAN] |\n"
                     "                    --manual-examples OUT | --word "
                     "NAME\n";
        return 2;
    }
    std::optional<unsigned long> total;
    if (!number_from_env("MATRICE_TEST_DIALOGUES", total) ||
        !number_from_env("MATRICE_TEST_SEED", replay))
        return 2;
    dialogues = total.value_or(dialogues);
    // A child that stops reading must not kill the test (see child.h).
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::perror("matrice_test: SIGPIPE");
        return 2;
    }
    return RUN_ALL_TESTS();
}

// Dialogues with the real matrice program, run as a child process.
//
//   matrice_test [gtest flags] [--windows | --node] PROGRAM [ARG...]
//   matrice_test [--windows] --full-matrix-input | --full-matrix-writes
//
// PROGRAM [ARG...] is the command that starts the program (for example a
// sanitizer build, or a Windows build under wine); --windows says that it is
// a Windows console program: it ends its lines on standard output and error
// with CR LF, and a write to a pipe with no reader fails, as there is no
// SIGPIPE. --node says that it is the web build's script under Node, which
// ignores SIGPIPE too, and opens /dev/null in place of a standard stream
// that it finds closed. The tests that need what a runtime lacks are
// skipped, here and only here (Failing.Stream, EndOfInput.AtATerminal under
// wine, and Launcher, a Windows command script, except under wine): no other
// test may be.
//
// --full-matrix-input prints the input of the table's dialogue over a full
// matrix, as many rows and columns as the program takes, and
// --full-matrix-writes its output as the program must write
// it, one write a line, quoted as strace prints it; syscalls.sh checks the
// program's calls against them.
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
//                           fails, rather than being skipped
#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <unistd.h>

// GoogleTest before 1.12 has no GTEST_FLAG_GET.
#ifndef GTEST_FLAG_GET
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#endif

namespace
{
std::vector<std::string> command; // the program under test
bool windows = false;
bool node = false;
std::string eol = "\n";
const Child::ms timeout{30000}; // for one dialogue, generous for wine

// The program's words and its limit, as tests/words gives them: the error
// lines with their line end.
struct Words {
    std::string rows, columns, element, value;
    std::string end_err, num_err, max_err, in_err, out_err;
    int limit = 0;
};

Words read_words()
{
    const std::string path = MATRICE_SOURCE "/tests/words";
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

// The words, read once; a test program that cannot read them says why and
// ends with status 2.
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

// Those that the tables below use.
const std::string &rows_prompt = words().rows;
const std::string &columns_prompt = words().columns;
const std::string &value_prompt = words().value;
const std::string &end_err = words().end_err;
const std::string &num_err = words().num_err;
const std::string &max_err = words().max_err;
const std::string &in_err = words().in_err;
const std::string &out_err = words().out_err;
const int limit = words().limit;

// The prompt for the element at row i, column j (from 1).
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

// The prompts for every element of an n by m matrix, row after row.
std::string element_prompts(int n, int m)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++)
            s += element_prompt(i, j);
    return s;
}

// Every prompt of a dialogue over an n by m matrix, in order. After bad input
// a count is taken as 0, and then asks for no element.
std::string prompts(int n, int m)
{
    const Words &w = words();
    return w.rows + w.columns + element_prompts(n, m) + w.value;
}

// The listing line of the element at row i, column j (from 1), holding v.
std::string listed(int i, int j, int v)
{
    return element_prompt(i, j) + std::to_string(v) + "\n";
}

// Text as text mode writes it: CR LF line ends for a Windows program, else
// as it is.
std::string text_mode(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '\n' ? eol : std::string(1, c);
    return r;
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

// A new file in the tests' temporary folder, holding text, open for reading
// from its start. It is unlinked at once, so nothing is left behind.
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

struct Result {
    std::string out, err;
    int status;
};

// Checks all that the program gave back against what it must give: its
// standard output and error, with '\n' line ends here, and its exit status.
void expect(const Result &got, const std::string &out, const std::string &err,
            int status)
{
    EXPECT_EQ(got.out, text_mode(out));
    EXPECT_EQ(got.err, text_mode(err));
    EXPECT_EQ(got.status, status)
        << (got.status == -1 ? "it waited for input it should not read" : "");
}

// Where a dialogue's input comes from: all at once through a pipe, or from a
// file, as with `matrice < in.txt`.
enum class Source { pipe, file };

// Runs one whole dialogue with its input given at once.
Result run(const std::string &in, Source from = Source::pipe,
           const std::vector<std::string> &args = {})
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

// A row of the dialogues' table: the test's name, the program's input, and
// what it must give back: its standard output and error, byte for byte with
// '\n' line ends, and its exit status.
struct Case {
    const char *name;
    std::string in, out, err;
    int status;
};

// Each test of a table is named after its row, and its row printed as that
// name.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const auto row_name = [](const auto &info) {
    return std::string(info.param.name);
};

// A dialogue that other tests use too.
const std::string worked_in = "2 2\n1 2\n3 4\n2\n";
const std::string worked_listing =
    listed(1, 1, 1) + listed(2, 1, 3) + listed(2, 2, 4);
const std::string worked_out = prompts(2, 2) + worked_listing;

// A full matrix of L by L, L the limit: row i, column j (from 1) holds
// (i-1)*L + j-1, and the value leaves out the element in its middle. Its
// output is given write by write: each prompt and each listing line is a
// write of its own.
struct FullMatrix {
    std::string in;
    std::vector<std::string> writes;
};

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

const FullMatrix &full()
{
    static const FullMatrix f = full_matrix();
    return f;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v)
        s += x;
    return s;
}

// The input of an n by m matrix of zeros but for -1 as its last element, and
// the value 0, that only that element is listed.
std::string at_most(int n, int m)
{
    std::string s = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int k = 1; k < n * m; k++)
        s += "0 ";
    return s + "-1\n0\n";
}

const Case cases[] = {
    // name, input, standard output, standard error, exit status
    {"worked_run", worked_in, worked_out, "", 0},
    {"value_nowhere", "1 3\n7 8 9\n0\n",
     prompts(1, 3) + listed(1, 1, 7) + listed(1, 2, 8) + listed(1, 3, 9), "",
     0},
    {"value_everywhere", "2 1\n4\n4\n4\n", prompts(2, 1), "", 0},
    {"value_more_than_once", "1 3\n5 7 5\n5\n", prompts(1, 3) + listed(1, 2, 7),
     "", 0},
    {"zero_rows", "0 3\n9\n", prompts(0, 0), "", 0},
    {"zero_columns", "3 0\n9\n", prompts(0, 0), "", 0},
    {"negative_rows", "-1 5\n9\n", prompts(0, 0), "", 0},
    {"negative_counts", "-2147483648 -7\n0\n", prompts(0, 0), "", 0},
    {"negative_elements", "1 2\n-3 4\n4\n", prompts(1, 2) + listed(1, 1, -3),
     "", 0},
    {"negative_value", "1 2\n-3 4\n-3\n", prompts(1, 2) + listed(1, 2, 4), "",
     0},
    {"extreme_values", "1 3\n-2147483648 2147483647 0\n0\n",
     prompts(1, 3) + listed(1, 1, INT_MIN) + listed(1, 2, INT_MAX), "", 0},
    {"most_rows_one_column", at_most(limit, 1),
     prompts(limit, 1) + listed(limit, 1, -1), "", 0},
    {"one_row_most_columns", at_most(1, limit),
     prompts(1, limit) + listed(1, limit, -1), "", 0},
    {"full_matrix", full().in, joined(full().writes), "", 0},
    {"mixed_white_space", "\t2\r\n2\n\n 1\t\t2\v\f3   4\r\n2", worked_out, "",
     0},
    {"no_final_line_end", "2 2 1 2 3 4 2", worked_out, "", 0},
    {"plus_signs_and_leading_zeros", "+1 +02\n010 -007\n+10\n",
     prompts(1, 2) + listed(1, 2, -7), "", 0},
    {"input_after_value_unread", "1 1\n5\n6 junk\n",
     prompts(1, 1) + listed(1, 1, 5), "", 0},
    {"value_glued_to_junk", "1 1\n5\n6junk", prompts(1, 1) + listed(1, 1, 5),
     "", 0},

    // Bad input while reading the counts: no element prompt, no listing.
    {"empty_input", "", prompts(0, 0), end_err, 1},
    {"only_white_space", " \n\t\r\n", prompts(0, 0), end_err, 1},
    {"rows_not_a_number", "two 2\n", prompts(0, 0), num_err, 1},
    {"rows_lone_minus", "- 2\n", prompts(0, 0), num_err, 1},
    {"rows_double_sign", "+-2 2\n", prompts(0, 0), num_err, 1},
    {"rows_above_int", "2147483648 2\n", prompts(0, 0), num_err, 1},
    {"rows_above_limit", std::to_string(limit + 1) + " 2\n1 2\n", prompts(0, 0),
     max_err, 1},
    {"rows_far_above_limit", "2147483647 1\n", prompts(0, 0), max_err, 1},
    {"columns_missing", "3", prompts(0, 0), end_err, 1},
    {"columns_above_limit", "2 " + std::to_string(limit + 1) + "\n",
     prompts(0, 0), max_err, 1},
    {"columns_above_limit_with_no_rows",
     "0 " + std::to_string(limit + 1) + "\n", prompts(0, 0), max_err, 1},
    {"columns_decimal_point", "1.5 2\n", prompts(0, 0), num_err, 1},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "1 1\n5\n5\n",
     prompts(0, 0), num_err, 1},

    // Bad input while reading the elements: later prompts, no listing.
    {"elements_end_early", "2 2\n1 2\n", prompts(2, 2), end_err, 1},
    {"element_not_a_number", "2 2\n1 x 3 4\n1\n", prompts(2, 2), num_err, 1},
    {"element_below_int", "1 2\n5 -2147483649\n5\n", prompts(1, 2), num_err, 1},
    {"element_hex", "1 2\n0x10 1\n1\n", prompts(1, 2), num_err, 1},

    // Bad input while reading the value: no listing.
    {"value_missing", "1 1\n5\n", prompts(1, 1), end_err, 1},
    {"value_not_a_number", "1 1\n5\nfive\n", prompts(1, 1), num_err, 1},
    {"value_above_int", "1 1\n5\n99999999999999999999\n", prompts(1, 1),
     num_err, 1},
    {"value_lone_sign", "1 1\n5\n+", prompts(1, 1), num_err, 1},
    {"value_after_glued_element", "1 1\n12abc\n", prompts(1, 1), num_err, 1},
};

// Runs the dialogue of a row with its input from a pipe or a file, and
// checks all that the program gave back.
void check(const Case &c, Source from)
{
    expect(run(c.in, from), c.out, c.err, c.status);
}

class Dialogue : public testing::TestWithParam<Case>
{
};

TEST_P(Dialogue, FromPipe)
{
    check(GetParam(), Source::pipe);
}

TEST_P(Dialogue, FromFile)
{
    check(GetParam(), Source::file);
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(cases), row_name);

// A Ctrl-Z byte ends text-mode input on Windows; elsewhere it is not a number.
TEST(Input, CtrlZByteEndsItOnWindowsOnly)
{
    expect(run("1 1\n5\n\x1A"
               "6\n"),
           prompts(1, 1), windows ? end_err : num_err, 1);
}

// Standard streams that fail. The input "file" holds the worked dialogue,
// "junk" a first answer that is not a number; "idle" is a pipe that stays
// open and never gets data, so a read would wait for ever. An output "full"
// is /dev/full; "gone" is a pipe whose reader has gone before the first write.
enum class In { file, junk, idle, folder, closed };
enum class Out { pipe, full, closed, gone };

struct Streams {
    In in;
    Out out, err;
    bool ignore_sigpipe;
};

// A row of the failing streams' table: the test's name, the streams, and
// what the program must give back, as in a Case.
struct Condition {
    const char *name;
    Streams given;
    std::string out, err;
    int status;
};

void PrintTo(const Condition &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const Condition conditions[] = {
    // name, {standard input, output, error, SIGPIPE ignored},
    //  standard output as seen, standard error as seen, exit status
    {"stdout_full", {In::file, Out::full, Out::pipe, false},
     "", out_err, 1},
    {"stdout_closed", {In::file, Out::closed, Out::pipe, false},
     "", out_err, 1},
    {"stdout_reader_gone", {In::file, Out::gone, Out::pipe, true},
     "", out_err, 1},
    {"stdout_reader_gone_sigpipe", {In::file, Out::gone, Out::pipe, false},
     "", "", 128 + SIGPIPE},
    {"stdout_full_stdin_idle", {In::idle, Out::full, Out::pipe, false},
     "", out_err, 1},
    {"stdout_closed_stdin_idle", {In::idle, Out::closed, Out::pipe, false},
     "", out_err, 1},
    {"stdin_folder", {In::folder, Out::pipe, Out::pipe, false},
     prompts(0, 0), in_err, 1},
    {"stdin_closed", {In::closed, Out::pipe, Out::pipe, false},
     prompts(0, 0), in_err, 1},

    // A standard error that cannot be written changes no exit status.
    {"stderr_closed_bad_input", {In::junk, Out::pipe, Out::closed, false},
     prompts(0, 0), "", 1},
    {"stderr_full_bad_input", {In::junk, Out::pipe, Out::full, false},
     prompts(0, 0), "", 1},
    {"stderr_reader_gone_bad_input", {In::junk, Out::pipe, Out::gone, true},
     prompts(0, 0), "", 1},
    {"stderr_closed_valid_input", {In::file, Out::pipe, Out::closed, false},
     worked_out, "", 0},
    {"stderr_full_valid_input", {In::file, Out::pipe, Out::full, false},
     worked_out, "", 0},
    {"stdout_and_stderr_full", {In::file, Out::full, Out::full, false},
     "", "", 1},
};
// clang-format on

// Sets up the child's standard input as i, in fd if it needs one of the
// test's; returns it as Stdio takes it.
int input(In i, Fd &fd)
{
    switch (i) {
    case In::file:
        fd = file_holding(worked_in);
        break;
    case In::junk:
        fd = file_holding("x\n");
        break;
    case In::idle:
        return Stdio::pipe; // never written to nor closed
    case In::folder:
        fd = Fd(sys(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open /"));
        break;
    case In::closed:
        return Stdio::closed;
    }
    return fd.get();
}

// The same for an output, standard output or error.
int output(Out o, Fd &fd)
{
    switch (o) {
    case Out::pipe:
        return Stdio::pipe;
    case Out::full:
        fd = Fd(sys(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"));
        break;
    case Out::closed:
        return Stdio::closed;
    case Out::gone: {
        int p[2];
        sys(pipe(p), "pipe");
        Fd reader(p[0]);
        fd = Fd(p[1]);
        sys(fcntl(fd.get(), F_SETFD, FD_CLOEXEC), "fcntl");
        reader.close();
        break;
    }
    }
    return fd.get();
}

class Failing : public testing::TestWithParam<Condition>
{
};

TEST_P(Failing, Stream)
{
    const Condition &c = GetParam();
    if (windows && c.status == 128 + SIGPIPE)
        GTEST_SKIP() << "Windows has no SIGPIPE";
    if (node && c.status == 128 + SIGPIPE)
        GTEST_SKIP() << "Node ignores SIGPIPE";
    if (node && (c.given.in == In::closed || c.given.out == Out::closed))
        GTEST_SKIP() << "Node opens /dev/null for a closed standard stream";
    if ((c.given.out == Out::full || c.given.err == Out::full) &&
        access("/dev/full", W_OK) != 0) {
        if (std::getenv("MATRICE_TEST_ALL"))
            FAIL() << "this system has no /dev/full (MATRICE_TEST_ALL)";
        GTEST_SKIP() << "this system has no /dev/full";
    }
    // The test's ends of the streams, kept open until the child has ended.
    Fd in;
    Fd out;
    Fd err;
    Stdio io;
    io.in = input(c.given.in, in);
    io.out = output(c.given.out, out);
    io.err = output(c.given.err, err);
    io.ignore_sigpipe = c.given.ignore_sigpipe;
    Child ch(command, io);
    int status = ch.wait(timeout);
    expect({ch.out, ch.err, status}, c.out, c.err, c.status);
    if (c.given.in == In::file && c.given.out != Out::pipe) {
        EXPECT_EQ(sys(lseek(in.get(), 0, SEEK_CUR), "lseek"), 0)
            << "it read input after its output failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Failing, testing::ValuesIn(conditions),
                         row_name);

TEST(Arguments, AreIgnored)
{
    expect(run(worked_in, Source::pipe, {"-h", "--version", "input.txt"}),
           worked_out, "", 0);
}

// Answers one prompt at a time, each only once its prompt has arrived whole,
// and never closes the input: a prompt left unflushed, or a read that waits
// for input it should not ask for, makes the test fail on its time limit.
struct Step {
    std::string prompt, answer;
    // Where a doc shows it, if it does; its initializer keeps GCC from
    // warning of a missing one in the steps that have none.
    std::string where{}; // NOLINT(readability-redundant-member-init)
};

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

// What a terminal shows of the bytes written to it: its lines, each but the
// cursor's ended by a line end, without the blanks that end them, and the
// cursor's with blanks up to the cursor. A printable byte goes at the
// cursor, CR back to the start of the line, LF one line down, BS one column
// back. Of the escape sequences, those that wine's console writes: ESC [ N C
// and ESC [ N D move the cursor N columns (1 if N is not given) forward and
// back, ESC [ K erases to the end of the line, and ESC [ ? N h and l, which
// show and hide the cursor, ESC [ ... m, which set colours, and ESC ] ...
// BEL, which sets the window's title, show nothing. Any other byte is
// shown as \xNN, so that a failure shows it.
std::string shown(const std::string &bytes)
{
    std::vector<std::string> lines(1);
    size_t row = 0;
    size_t col = 0;
    auto put = [&](const std::string &cell) {
        std::string &l = lines[row];
        l.resize(std::max(l.size(), col), ' ');
        l.replace(col, cell.size(), cell);
        col += cell.size();
    };
    const std::regex csi("\x1b\\[([?]?)([0-9;]*)([A-Za-z])");
    const std::regex title("\x1b\\][^\x07]*\x07");
    for (size_t k = 0; k < bytes.size(); k++) {
        const char c = bytes[k];
        std::smatch m;
        if (c == '\x1b' &&
            std::regex_search(bytes.begin() + static_cast<long>(k), bytes.end(),
                              m, csi, std::regex_constants::match_continuous)) {
            const std::string n = m[2];
            const size_t by = n.empty() ? 1 : std::stoul(n);
            const char f = m[3].str()[0];
            const bool done = m[1].length() == 0 ? (f == 'C' || f == 'D' ||
                                                    f == 'K' || f == 'm')
                                                 : (f == 'h' || f == 'l');
            if (done) {
                if (f == 'C')
                    col += by;
                else if (f == 'D')
                    col -= std::min(col, by);
                else if (f == 'K' && n.empty() && lines[row].size() > col)
                    lines[row].resize(col);
                k += static_cast<size_t>(m.length()) - 1;
                continue;
            }
        }
        if (c == '\x1b' &&
            std::regex_search(bytes.begin() + static_cast<long>(k), bytes.end(),
                              m, title,
                              std::regex_constants::match_continuous)) {
            k += static_cast<size_t>(m.length()) - 1;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            if (++row == lines.size())
                lines.emplace_back();
        } else if (c == '\b') {
            col -= col > 0 ? 1 : 0;
        } else if (c < ' ' || c > '~') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X",
                          static_cast<unsigned char>(c));
            put(hex);
        } else {
            put(std::string(1, c));
        }
    }
    std::string s;
    for (size_t k = 0; k < lines.size(); k++) {
        std::string l = lines[k];
        l.erase(l.find_last_not_of(' ') + 1);
        if (k == row)
            l.resize(std::max(l.size(), col), ' ');
        s += (k > 0 ? "\n" : "") + l;
    }
    return s;
}

// The tests at a terminal need a pseudo-terminal, which a system may not
// give (no /dev/ptmx, no /dev/pts, or none free): then they are skipped,
// saying why, unless every test must run.
class Terminal : public testing::Test
{
  protected:
    void SetUp() override
    {
        const char *failed = nullptr;
        const int fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0)
            failed = "posix_openpt";
        else if (grantpt(fd) != 0)
            failed = "grantpt";
        else if (unlockpt(fd) != 0)
            failed = "unlockpt";
        else if (!ptsname(fd))
            failed = "ptsname";
        const std::string why = std::string("no pseudo-terminal here: ") +
                                (failed ? failed : "") + ": " +
                                std::strerror(errno);
        if (fd >= 0)
            close(fd);
        if (!failed)
            return;
        if (std::getenv("MATRICE_TEST_ALL"))
            FAIL() << why << " (MATRICE_TEST_ALL)";
        GTEST_SKIP() << why;
    }
};

// The program at a terminal, as a user at a console has it: each step's
// answer typed once its prompt shows on the screen, "\n" typed as Enter
// and "\x04" as Ctrl-D; then the whole screen, the terminal's echo
// included, and the exit status checked. The screen shows the answers as
// the terminal echoes them: their text, Enter as a line end, and nothing of
// Ctrl-D.
void at_terminal(const std::vector<Step> &steps, const std::string &screen,
                 int status, const std::vector<std::string> &argv = command)
{
    Stdio io;
    io.terminal = true;
    Child c(argv, io);
    // Wine's console reads the keys itself, and turns the terminal's echo
    // off, to draw it itself, once it is ready for them.
    if (windows) {
        ASSERT_TRUE(c.await([&] { return !c.echoes(); }, timeout))
            << "wine's console left the terminal's echo on";
    }
    std::string want;
    for (const Step &s : steps) {
        want += s.prompt;
        ASSERT_TRUE(c.await([&] { return shown(c.out).size() >= want.size(); },
                            timeout))
            << s.where << ": no prompt \"" << s.prompt << "\" on the screen:\n"
            << shown(c.out);
        ASSERT_EQ(shown(c.out), want) << s.where << ": before typing "
                                      << testing::PrintToString(s.answer);
        std::string keys = s.answer;
        std::replace(keys.begin(), keys.end(), '\n', '\r');
        c.send(keys);
        for (const char k : s.answer)
            want += k == '\x04' ? "" : std::string(1, k);
    }
    const int st = c.wait(timeout);
    EXPECT_EQ(shown(c.out), screen);
    EXPECT_EQ(st, status) << (st == -1
                                  ? "it waited for input it should not read"
                                  : "");
}

TEST(Interactive, EveryPromptArrivesBeforeItsRead)
{
    converse({{rows_prompt, "2\n"},
              {columns_prompt, "2\n"},
              {element_prompt(1, 1), "1\n"},
              {element_prompt(1, 2), "2\n"},
              {element_prompt(2, 1), "3\n"},
              {element_prompt(2, 2), "4\n"},
              {value_prompt, "2\n"}},
             worked_listing, "", 0);
}

TEST(Interactive, BadAnswerEndsTheDialogueAtOnce)
{
    converse({{rows_prompt, "1\n"},
              {columns_prompt, "3\n"},
              {element_prompt(1, 1), "7\n"},
              {element_prompt(1, 2), "seven\n"}},
             element_prompt(1, 3) + value_prompt, num_err, 1);
}

TEST(Interactive, CountAboveTheLimitEndsTheDialogueAtOnce)
{
    converse({{rows_prompt, std::to_string(limit + 2) + "\n"}},
             columns_prompt + value_prompt, max_err, 1);
}

// Ctrl-D at a terminal: at the start of a line it ends the input; after
// other text it sends that text, without a line end, and a second Ctrl-D
// then ends the input. A row: its name, the steps typed, the screen at the
// end and the exit status.
struct Typed {
    const char *name;
    std::vector<Step> steps;
    std::string screen;
    int status;
};

void PrintTo(const Typed &t, std::ostream *os)
{
    *os << t.name;
}

const Typed typed[] = {
    {"ctrl_d_at_the_first_prompt",
     {{rows_prompt, "\x04"}},
     rows_prompt + end_err + columns_prompt + value_prompt,
     1},
    {"ctrl_d_at_the_start_of_a_line",
     {{rows_prompt, "1\n"},
      {columns_prompt, "2\n"},
      {element_prompt(1, 1), "\x04"}},
     rows_prompt + "1\n" + columns_prompt + "2\n" + element_prompt(1, 1) +
         end_err + element_prompt(1, 2) + value_prompt,
     1},
    {"ctrl_d_twice_after_text",
     {{rows_prompt, "1\n"},
      {columns_prompt, "1\n"},
      {element_prompt(1, 1), "5\x04\x04"}},
     rows_prompt + "1\n" + columns_prompt + "1\n" + element_prompt(1, 1) + "5" +
         value_prompt + end_err,
     1},
    {"ctrl_d_once_after_text_ends_nothing",
     {{rows_prompt, "1\n"},
      {columns_prompt, "1\n"},
      {element_prompt(1, 1), "5\x04"
                             "7\n"},
      {value_prompt, "0\n"}},
     rows_prompt + "1\n" + columns_prompt + "1\n" + element_prompt(1, 1) +
         "57\n" + value_prompt + "0\n" + listed(1, 1, 57),
     0},
};

class EndOfInput : public Terminal, public testing::WithParamInterface<Typed>
{
};

TEST_P(EndOfInput, AtATerminal)
{
    if (windows)
        GTEST_SKIP() << "under wine at a Unix terminal, wine's console reads "
                        "the keys: neither Ctrl-D nor Ctrl-Z then Enter ends "
                        "the input there";
    at_terminal(GetParam().steps, GetParam().screen, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfInput, testing::ValuesIn(typed), row_name);

TEST(Interactive, EndOfInputAtAPrompt)
{
    Child c(command);
    ASSERT_TRUE(c.await([&] { return c.out == rows_prompt; }, timeout));
    c.send("1\n");
    ASSERT_TRUE(c.await([&] { return c.out == rows_prompt + columns_prompt; },
                        timeout));
    c.close_input();
    int status = c.wait(timeout);
    expect({c.out, c.err, status}, prompts(0, 0), end_err, 1);
}

// The Windows zip's launcher, matrice-console.cmd beside matrice.exe, in a
// folder whose name has blanks, on wine's drive Z:, started with cmd /c as
// Explorer starts it, and from a console whose current drive is C:, which
// a cd changes only with /d: it runs the program in a console that stays
// open when it ends, the listing on screen, in that folder, whence "cd .."
// leaves it, and "matrice" still runs the program, from the PATH, and
// "exit" closes the console.
class Launcher : public Terminal
{
};

TEST_F(Launcher, KeepsTheListingOnScreen)
{
    if (!windows)
        GTEST_SKIP() << "the launcher is a Windows command script";
    namespace fs = std::filesystem;
    std::string tmp = testing::TempDir() + "matrice_test.XXXXXX";
    sys(mkdtemp(tmp.data()) ? 0 : -1, "mkdtemp " + tmp);
    const fs::path dir = fs::path(tmp) / "a folder with blanks";
    fs::create_directory(dir);
    const fs::path exe = command.back();
    for (const char *f : {"matrice.exe", "matrice-console.cmd"})
        fs::copy_file(exe.parent_path() / f, dir / f);
    // The folder as wine's Windows programs see it, on its drive Z:.
    std::string shown_dir = "Z:" + dir.lexically_normal().string();
    std::replace(shown_dir.begin(), shown_dir.end(), '/', '\\');
    const std::string cmd_prompt = "\n" + shown_dir + ">";
    const std::string up_prompt =
        "\n" + shown_dir.substr(0, shown_dir.rfind('\\')) + ">";
    const std::vector<Step> steps = {
        {rows_prompt, "2\n"},          {columns_prompt, "2\n"},
        {element_prompt(1, 1), "1\n"}, {element_prompt(1, 2), "2\n"},
        {element_prompt(2, 1), "3\n"}, {element_prompt(2, 2), "4\n"},
        {value_prompt, "2\n"},         {worked_listing + cmd_prompt, "cd ..\n"},
        {up_prompt, "matrice\n"},      {rows_prompt, "0\n"},
        {columns_prompt, "0\n"},       {value_prompt, "0\n"},
        {up_prompt, "exit\n"}};
    // What the console shows at the end: each prompt, and its answer's echo.
    std::string screen;
    for (const Step &s : steps) {
        screen += s.prompt;
        screen += s.answer;
    }
    const std::string script = shown_dir + "\\matrice-console.cmd";
    // Wine gives cmd these words as one line, "C: & SCRIPT" with SCRIPT in
    // quotes: the drive's name alone makes it current.
    for (const std::vector<std::string> &start :
         {std::vector<std::string>{"cmd", "/c", script},
          std::vector<std::string>{"cmd", "/c", "C:", "&", script}}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::vector<std::string> cmd(command.begin(), command.end() - 1);
        cmd.insert(cmd.end(), start.begin(), start.end());
        at_terminal(steps, screen, 0, cmd);
    }
    fs::remove_all(tmp);
}

// Output that is lost after the last prompt: the listing cannot be written,
// and the program must not end as if it had been.
TEST(Interactive, OutputLostBeforeTheListing)
{
    Stdio io;
    io.ignore_sigpipe = true;
    Child c(command, io);
    c.send("1\n1\n5\n");
    ASSERT_TRUE(c.await([&] { return c.out == prompts(1, 1); }, timeout));
    c.close_output();
    c.send("6\n");
    EXPECT_EQ(c.wait(timeout), 1);
    EXPECT_EQ(c.err, text_mode(out_err));
}

// The docs' examples, run as their reader would run them: each session at
// a console answered prompt by prompt, and each other command run by the
// shell, with the program under test in place of the doc's. What the docs
// state of the program's words and limit is checked against tests/words. A
// failure names the doc and its line.

// A line of a doc, and where it stands, as "README.md:40".
struct Line {
    std::string where, text;
};

// The manual page, as the sources hold it.
const std::string manual = "matrice.1.in";

// The lines of the doc name in the sources; those of the manual page's
// template, matrice.1.in, as the reader sees them, with roff's \- and \e as
// - and \. The template, not the page configured from it: configuring sets
// only the version and date of its first line, which the man_page and
// versions tests check, and a failure here names the line to edit.
std::vector<Line> doc(const std::string &name)
{
    const std::string path = MATRICE_SOURCE "/" + name;
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    const bool roff = name == manual;
    std::vector<Line> v;
    for (std::string s; std::getline(f, s);) {
        for (size_t k = 0; roff && (k = s.find('\\', k)) != std::string::npos;
             k++)
            if (s.compare(k, 2, "\\-") == 0 || s.compare(k, 2, "\\e") == 0)
                s.replace(k, 2, s[k + 1] == '-' ? "-" : "\\");
        v.push_back({name + ":" + std::to_string(v.size() + 1), s});
    }
    return v;
}

// The examples of a doc, each as its lines: Markdown's code blocks, indented
// by four blanks, and roff's between .EX and .EE.
std::vector<std::vector<Line>> examples(const std::vector<Line> &lines)
{
    std::vector<std::vector<Line>> v;
    bool roff = false;  // in a roff example
    bool block = false; // in a Markdown one
    for (const Line &l : lines) {
        const bool indented = l.text.rfind("    ", 0) == 0;
        if (l.text == ".EX" || l.text == ".EE") {
            roff = l.text == ".EX";
            if (roff)
                v.emplace_back();
        } else if (roff) {
            v.back().push_back(l);
        } else if (indented) {
            if (!block)
                v.emplace_back();
            v.back().push_back({l.where, l.text.substr(4)});
        }
        block = indented && !roff;
    }
    return v;
}

// The length of the prompt that begins the text t, 0 for none.
size_t prompt_length(const std::string &t)
{
    for (const std::string *p : {&rows_prompt, &columns_prompt, &value_prompt})
        if (t.rfind(*p, 0) == 0)
            return p->size();
    // The element's prompt, its %d a number each.
    const std::string &e = words().element;
    size_t k = 0;
    for (size_t from = 0, d = 0;; from = d + 2) {
        d = e.find("%d", from);
        const std::string part = e.substr(from, d - from);
        if (t.compare(k, part.size(), part) != 0)
            return 0;
        k += part.size();
        if (d == std::string::npos)
            return k;
        const size_t digits = t.find_first_not_of("0123456789", k);
        if (digits == k || digits == std::string::npos)
            return 0;
        k = digits;
    }
}

// How a doc's session at a console is run: through pipes, each answer sent
// once its prompt has arrived, or typed at a terminal, whose screen must
// then be the doc's.
enum class Console { pipes, terminal };

// A session at a console as the screen shows it: a line for each prompt with
// the answer typed after it, up to the value's, then the listing; ended with
// status.
void console(const std::vector<Line> &screen, int status, Console how)
{
    std::vector<Step> steps;
    size_t k = 0;
    while (k < screen.size() &&
           (steps.empty() || steps.back().prompt != value_prompt)) {
        const Line &l = screen[k++];
        const size_t p = prompt_length(l.text);
        if (p == 0) {
            ADD_FAILURE() << l.where << ": no prompt of the program's begins "
                          << "this line: " << l.text;
            return;
        }
        steps.push_back(
            {l.text.substr(0, p), l.text.substr(p) + "\n", l.where});
    }
    std::string tail;
    for (; k < screen.size(); k++)
        tail += screen[k].text + "\n";
    if (how == Console::pipes) {
        converse(steps, tail, "", status);
        return;
    }
    std::string all;
    for (const Line &l : screen)
        all += l.text + "\n";
    at_terminal(steps, all, status);
}

std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A command as the shell runs it in the folder dir, with the program under
// test for each word prog: its words that are paths made absolute, as the
// command runs elsewhere.
std::string in_folder(const std::string &dir, const std::string &cmd,
                      const std::string &prog)
{
    std::string run;
    for (const auto &word : command)
        run += shell_quoted(word.find('/') == std::string::npos
                                ? word
                                : std::filesystem::absolute(word).string()) +
               " ";
    std::string s = " " + cmd + " ";
    for (size_t k; (k = s.find(" " + prog + " ")) != std::string::npos;)
        s.replace(k + 1, prog.size() + 1, run);
    return "cd " + shell_quoted(dir) + " &&" + s;
}

// Runs the examples of the doc name that show the program, called prog
// there. A line "$ COMMAND" gives a command, and the lines after it, to the
// next, what it writes. "$ prog" alone is a session at a console, which
// "$ echo $?" and its status may follow, run as how says; every other
// command runs in a folder of its example's own, which holds a copy of the
// example input files, as the README has its reader work in one; the
// sessions at a terminal run alone.
void run_examples(const std::string &name, const std::string &prog,
                  Console how = Console::pipes)
{
    int consoles = 0;
    int commands = 0;
    for (const auto &lines : examples(doc(name))) {
        std::string dir = testing::TempDir() + "matrice_test.XXXXXX";
        sys(mkdtemp(dir.data()) ? 0 : -1, "mkdtemp " + dir);
        std::filesystem::copy(MATRICE_SOURCE "/examples", dir);
        for (size_t k = 0; k < lines.size(); k++) {
            if (lines[k].text.rfind("$ ", 0) != 0)
                continue; // not an example that shows commands
            const Line &cmd = lines[k];
            std::vector<Line> out;
            while (k + 1 < lines.size() &&
                   lines[k + 1].text.rfind("$ ", 0) != 0)
                out.push_back(lines[++k]);
            SCOPED_TRACE(cmd.where + ": " + cmd.text);
            if (cmd.text == "$ " + prog) {
                const bool echo =
                    k + 2 < lines.size() && lines[k + 1].text == "$ echo $?";
                console(out, echo ? std::stoi(lines[k + 2].text) : 0, how);
                k += echo ? 2 : 0;
                consoles++;
                continue;
            }
            if (how == Console::terminal)
                continue;
            Child c({"sh", "-c", in_folder(dir, cmd.text.substr(2), prog)});
            c.close_input();
            const int st = c.wait(timeout);
            std::string want;
            for (const Line &l : out)
                want += l.text + "\n";
            expect({c.out, c.err, st}, want, "", 0);
            commands++;
        }
        std::filesystem::remove_all(dir);
    }
    EXPECT_TRUE(consoles > 0 && (commands > 0 || how == Console::terminal))
        << name << ": no session at a console, or no other command, found";
}

TEST(Docs, ReadmeExamples)
{
    run_examples("README.md", "matrice");
}

TEST(Docs, ManualExamples)
{
    run_examples(manual, "matrice");
}

// The example input files, each given to the program from a file, as
// `matrice < NAME` gives it, and what it must give back: a row for each
// file that the sources ship in examples/, and a file for each row.
struct ExampleFile {
    const char *name;
    std::string out, err;
    int status;
};

void PrintTo(const ExampleFile &e, std::ostream *os)
{
    *os << e.name;
}

// The listing of ten-by-ten.txt: row i, column j (from 1) holds
// (7(i-1) + 3(j-1)) mod 10, and the value 0 leaves out its zeros.
std::string ten_by_ten_listing()
{
    std::string s;
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++)
            if (int v = (7 * (i - 1) + 3 * (j - 1)) % 10; v != 0)
                s += listed(i, j, v);
    return s;
}

const ExampleFile example_files[] = {
    // file, standard output, standard error, exit status
    {"example.txt",
     prompts(2, 3) + listed(1, 2, 0) + listed(2, 1, -4) + listed(2, 3, 7), "",
     0},
    {"ten-by-ten.txt", prompts(10, 10) + ten_by_ten_listing(), "", 0},
    {"windows.txt", prompts(2, 2) + listed(1, 2, -1) + listed(2, 1, 0), "", 0},
    {"byte-order-mark.txt", prompts(0, 0), num_err, 1},
    {"letter-o.txt", prompts(2, 2), num_err, 1},
    {"no-value.txt", prompts(2, 2), end_err, 1},
};

class ExampleInput : public testing::TestWithParam<ExampleFile>
{
};

TEST_P(ExampleInput, FromFile)
{
    const ExampleFile &e = GetParam();
    const std::string path = MATRICE_SOURCE "/examples/" + std::string(e.name);
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f) << "cannot read " << path;
    const std::string in{std::istreambuf_iterator<char>(f), {}};
    expect(run(in, Source::file), e.out, e.err, e.status);
}

INSTANTIATE_TEST_SUITE_P(Docs, ExampleInput, testing::ValuesIn(example_files),
                         [](const testing::TestParamInfo<ExampleFile> &p) {
                             std::string n = p.param.name;
                             n = n.substr(0, n.find('.'));
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Each file of examples/ has its row in example_files.
TEST(Docs, EveryExampleFileIsChecked)
{
    size_t files = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(MATRICE_SOURCE "/examples")) {
        const std::string name = entry.path().filename().string();
        files++;
        EXPECT_TRUE(
            std::any_of(std::begin(example_files), std::end(example_files),
                        [&](const ExampleFile &e) { return name == e.name; }))
            << "examples/" << name << ": no row of example_files checks it";
    }
    EXPECT_EQ(files, std::size(example_files))
        << "a row of example_files names no file of examples/";
}

// The docs' sessions at a console typed at a terminal: the screen, echo
// and all, must be the doc's.
TEST_F(Terminal, ReadmeSession)
{
    run_examples("README.md", "matrice", Console::terminal);
}

TEST_F(Terminal, ManualSession)
{
    run_examples(manual, "matrice", Console::terminal);
}

// The prose of a doc, as its reader reads it: its sentences, each ended by
// a line end, with the line of the doc that each byte comes from. Left out
// are the examples (Markdown's code blocks, roff's from .EX to .EE, and the
// whole of a manual's EXAMPLES section, whose numbers are its examples'),
// and blanked are the words quoted as they stand, the program's or a
// command's: Markdown's code spans and the double-quoted arguments of roff's
// font requests. A sentence ends at a stop, a semicolon or a colon before a
// blank, at a blank line, and around a heading, a table's cell and any roff
// request but a font's.
struct Prose {
    std::vector<Line> lines;
    std::string text;
    std::vector<size_t> at; // the line of each byte of text
};

Prose prose(const std::string &name)
{
    Prose p{doc(name), "", {}};
    const bool roff = name == manual;
    const bool markdown =
        name.size() > 3 && name.substr(name.size() - 3) == ".md";
    const std::regex font("^\\.(B|I|BI|IB|BR|RB|IR|RI) ");
    const std::regex quoted("\"[^\"]*\"");
    bool examples = false; // in the manual's EXAMPLES section
    bool example = false;  // in a roff example
    for (size_t k = 0; k < p.lines.size(); k++) {
        std::string s = p.lines[k].text + " ";
        if (roff && s.rfind(".SH ", 0) == 0)
            examples = s == ".SH EXAMPLES ";
        if (roff && (s == ".EX " || s == ".EE "))
            example = s == ".EX ";
        const bool out =
            examples || example || (markdown && s.rfind("    ", 0) == 0);
        std::smatch m;
        if (!out && roff && std::regex_search(s, m, font))
            s = std::regex_replace(m.suffix().str(), quoted, " ");
        else if (out || (roff && s[0] == '.'))
            s = "\n";
        else if (s == " " || s[0] == '#')
            s.insert(0, "\n").append("\n");
        else if (markdown && s[0] == '|')
            std::replace(s.begin(), s.end(), '|', '\n');
        p.text += s;
        p.at.resize(p.text.size(), k);
    }
    for (size_t b = 0;
         markdown && (b = p.text.find('`', b)) != std::string::npos;) {
        const size_t e = p.text.find('`', b + 1);
        if (e == std::string::npos)
            break;
        std::fill(p.text.begin() + long(b), p.text.begin() + long(e) + 1, ' ');
        b = e + 1;
    }
    for (size_t k = 1; k < p.text.size(); k++)
        if (std::string(".;:").find(p.text[k - 1]) != std::string::npos &&
            std::isspace(p.text[k] & 0xff))
            p.text[k] = '\n';
    return p;
}

// Every number that the doc name gives in a sentence on the matrix's size
// (one that names rows, columns, counts, the matrix or the limit) is the
// limit, however the sentence puts it, unless it is 0 or 1: a count that
// asks for no element, the first row or column, an exit status. A number is
// a run of digits on its own: not part of a word (x86, C++17), of a decimal
// (1.2.0, 10,000) or of a negative number. The doc states the limit.
void check_limit(const std::string &name)
{
    const Prose p = prose(name);
    const std::regex sized(
        "\\b(rows?|columns?|counts?|counted|matrix|matrices|limits?)\\b",
        std::regex::icase);
    const std::regex number("(^|[^\\w.,+-])([0-9]+)(?![\\w+]|[.,][0-9])");
    const std::string want = std::to_string(limit);
    int stated = 0;
    for (size_t b = 0, e; b < p.text.size(); b = e + 1) {
        e = p.text.find('\n', b);
        e = e == std::string::npos ? p.text.size() : e;
        const std::string sentence = p.text.substr(b, e - b);
        if (!std::regex_search(sentence, sized))
            continue;
        for (std::sregex_iterator m(sentence.begin(), sentence.end(), number),
             end;
             m != end; ++m) {
            const std::string n = (*m)[2];
            if (n == want)
                stated++;
            else if (n != "0" && n != "1")
                ADD_FAILURE()
                    << p.lines[p.at[b + size_t(m->position(2))]].where
                    << ": the limit is " << limit << ", not " << n << ": "
                    << std::regex_replace(sentence, std::regex(" +"), " ");
        }
    }
    EXPECT_GT(stated, 0) << name << ": states the limit, " << limit
                         << ", nowhere";
}

// Each error line that the docs show is one that the program writes, and
// each that it writes is shown; the manual's prompts are the program's; and
// every number that the docs give for the matrix's size is its limit.
TEST(Docs, StateTheProgramsWordsAndLimit)
{
    const std::regex error("Eroare:[^`\"]*[^`\" ]");
    const std::regex listed_prompt("^\\.B \"(.*)\"$");
    const std::string prompts[] = {rows_prompt, columns_prompt, value_prompt};
    std::vector<std::string> names = {"README.md", manual};
    if (std::ifstream(MATRICE_SOURCE "/debian/control"))
        names.emplace_back("debian/control");
    for (const std::string &name : names) {
        check_limit(name);
        std::string all;
        for (const Line &l : doc(name)) {
            all += l.text + "\n";
            for (std::sregex_iterator m(l.text.begin(), l.text.end(), error), e;
                 m != e; ++m)
                if (m->str() + "\n" != end_err && m->str() + "\n" != num_err &&
                    m->str() + "\n" != max_err && m->str() + "\n" != in_err &&
                    m->str() + "\n" != out_err)
                    ADD_FAILURE() << l.where << ": the program writes no such "
                                  << "error line: " << m->str();
            std::smatch p;
            if (name == manual && std::regex_match(l.text, p, listed_prompt) &&
                p[1].str().rfind("Eroare:", 0) != 0 &&
                std::count(std::begin(prompts), std::end(prompts), p[1]) == 0)
                ADD_FAILURE() << l.where << ": the program writes no such "
                              << "prompt: \"" << p[1] << "\"";
        }
        if (name == "debian/control")
            continue;
        for (const std::string *e :
             {&end_err, &num_err, &max_err, &in_err, &out_err})
            if (all.find(e->substr(0, e->size() - 1)) == std::string::npos)
                ADD_FAILURE()
                    << name << ": shows nowhere the error line " << *e;
    }
    // The manual lists each prompt, the element's with i and j.
    std::string page;
    for (const Line &l : doc(manual))
        page += l.text + "\n";
    std::string element = words().element;
    element.replace(element.find("%d"), 2, " i ");
    element.replace(element.find("%d"), 2, " j ");
    for (const std::string &p :
         {".B \"" + rows_prompt + "\"", ".B \"" + columns_prompt + "\"",
          ".B \"" + value_prompt + "\"", ".BI " + element})
        EXPECT_NE(page.find(p + "\n"), std::string::npos)
            << manual << " does not list the prompt: " << p;
}

// Text with each run of white space as one blank, and none at its ends, as
// a browser shows it.
std::string spaced(const std::string &s)
{
    const std::string t = std::regex_replace(s, std::regex("\\s+"), " ");
    const size_t b = t.find_first_not_of(' ');
    return b == std::string::npos
               ? ""
               : t.substr(b, t.find_last_not_of(' ') - b + 1);
}

// The page's words that the README quotes, in italics, where it tells of the
// browser (its section "In a browser"): each is one of the page's texts,
// whole, an element's or a string of its script; and the label of each of
// the page's buttons, as its markup gives it and as its script sets it, is
// quoted there.
TEST(Docs, QuoteThePagesWords)
{
    const std::string path = MATRICE_SOURCE "/web/index.html";
    std::ifstream f(path);
    ASSERT_TRUE(f) << "cannot read " << path;
    const std::string page{std::istreambuf_iterator<char>(f), {}};
    // The page's texts: those between its tags, and its quoted strings. The
    // texts between tags are found without a regular expression, as
    // libstdc++'s matcher recurses once for each character of a match, and
    // the page's script is a long one, which overflows the stack under the
    // sanitizers.
    std::vector<std::string> texts;
    for (size_t a = page.find('>'); a != std::string::npos;) {
        const size_t b = page.find('<', a);
        if (b == std::string::npos)
            break;
        if (b > a + 1)
            texts.push_back(spaced(page.substr(a + 1, b - a - 1)));
        a = page.find('>', b);
    }
    const std::regex literal("'([^'\\\\\\n]*)'|\"([^\"\\\\\\n]*)\"");
    for (std::sregex_iterator m(page.begin(), page.end(), literal), e; m != e;
         ++m)
        texts.push_back(spaced((*m)[(*m)[1].matched ? 1 : 2]));
    // Each button's label in the markup, and the strings of each statement
    // that sets it in the script, through the variable that holds it.
    std::vector<std::string> labels;
    const std::regex button("<button\\b[^>]*\\bid=\"([^\"]+)\"[^>]*>([^<]*)<");
    for (std::sregex_iterator b(page.begin(), page.end(), button), e; b != e;
         ++b) {
        labels.push_back(spaced((*b)[2]));
        std::smatch v;
        if (!std::regex_search(
                page, v,
                std::regex("(\\w+) = document\\.getElementById\\('" +
                           (*b)[1].str() + "'\\)")))
            continue;
        const std::regex set(v[1].str() + "\\.textContent =([^;]*);");
        for (std::sregex_iterator s(page.begin(), page.end(), set); s != e;
             ++s) {
            const std::string rhs = (*s)[1];
            for (std::sregex_iterator l(rhs.begin(), rhs.end(), literal);
                 l != std::sregex_iterator(); ++l)
                if ((*l)[1].length() + (*l)[2].length() > 0)
                    labels.push_back(spaced((*l)[(*l)[1].matched ? 1 : 2]));
        }
    }
    EXPECT_FALSE(labels.empty()) << path << ": no button found";

    const std::vector<Line> readme = doc("README.md");
    std::string section;
    std::vector<size_t> at;
    for (size_t k = 0, in = 0; k < readme.size(); k++) {
        const std::string &s = readme[k].text;
        if (s.rfind("## ", 0) == 0)
            in = s == "## In a browser";
        else if (in) {
            section += s + " ";
            at.resize(section.size(), k);
        }
    }
    std::vector<std::string> quotes;
    const std::regex italics("\\*([^*]+)\\*");
    for (std::sregex_iterator m(section.begin(), section.end(), italics), e;
         m != e; ++m) {
        quotes.push_back(spaced((*m)[1]));
        if (std::count(texts.begin(), texts.end(), quotes.back()) == 0)
            ADD_FAILURE() << readme[at[size_t(m->position(1))]].where
                          << ": the page, " << path << ", has no such text: *"
                          << quotes.back() << "*";
    }
    for (const std::string &l : labels)
        if (std::count(quotes.begin(), quotes.end(), l) == 0)
            ADD_FAILURE() << path << ": the button's label \"" << l
                          << "\" is not quoted in README.md's In a browser";
}

// What the dialogue must give for an input, worked out as the README
// describes the dialogue rather than step by step as the program runs it:
// first every answer that the input gives, read after read, to the first
// read that fails; then the prompts, the error line and the listing that
// those answers call for.

// One read's result: its number, or the error line that it gives.
struct Read {
    long long v;
    const std::string *err;
};

// The reads that the input gives, up to and including the first that fails,
// which the end of the input is at the latest. A read skips white space
// (blank, tab, line end, carriage return, vertical tab, form feed, and no
// other byte), then takes an optional sign and decimal digits, up to the
// first other byte, which the next read meets.
std::vector<Read> reads(const std::string &in)
{
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
               c == '\f';
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<Read> r;
    for (size_t p = 0;;) {
        while (p < in.size() && space(in[p]))
            p++;
        if (p == in.size()) {
            r.push_back({0, &end_err});
            return r;
        }
        bool neg = in[p] == '-';
        if (in[p] == '-' || in[p] == '+')
            p++;
        if (p == in.size() || !digit(in[p])) {
            r.push_back({0, &num_err});
            return r;
        }
        long long v = 0; // its magnitude, held once it exceeds every int
        for (; p < in.size() && digit(in[p]); p++)
            v = std::min(v * 10 + (in[p] - '0'), 1LL << 40);
        v = neg ? -v : v;
        if (v < INT_MIN || v > INT_MAX) {
            r.push_back({0, &num_err});
            return r;
        }
        r.push_back({v, nullptr});
    }
}

Result model(const std::string &in)
{
    const std::vector<Read> r = reads(in);
    // The first read that fails, were the dialogue to read on for ever: the
    // last of r at the latest; a count above the limit fails too.
    auto fails = [&](size_t k) {
        return r[k].err || (k < 2 && r[k].v > limit);
    };
    size_t bad = 0;
    while (!fails(bad))
        bad++;
    // The counts, 0 for one whose read failed or came after a failure; the
    // reads that the dialogue makes: both counts, an element for each of n
    // by m (none for a count of 0 or below), and the value.
    const int n = bad > 0 ? static_cast<int>(r[0].v) : 0;
    const int m = bad > 1 ? static_cast<int>(r[1].v) : 0;
    const size_t elements = static_cast<size_t>(std::max(0, n)) *
                            static_cast<size_t>(std::max(0, m));
    // Every prompt is written; after a failure nothing is listed.
    std::string out = prompts(n, m);
    if (bad < 2 + elements + 1)
        return {out, r[bad].err ? *r[bad].err : max_err, 1};
    const long long x = r[2 + elements].v;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            const Read &a = r[2 + static_cast<size_t>(i * m + j)];
            if (a.v != x)
                out += listed(i + 1, j + 1, static_cast<int>(a.v));
        }
    return {out, "", 0};
}

// A dialogue of random counts and values, mostly valid; some are cut short,
// have a bad token in place of a number, or have a count above the limit.
std::string random_input(std::mt19937 &rng)
{
    auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    auto any = [&](const auto &v) {
        return v[static_cast<size_t>(
            pick(0, static_cast<int>(std::size(v)) - 1))];
    };
    const std::string space[] = {" ",    " ",     "\n", "\t",
                                 "\r\n", "  \n ", "\v", "\f"};
    const std::string bad[] = {"x",
                               "-",
                               "+",
                               "+-1",
                               "1.5",
                               "0x1",
                               "2147483648",
                               "-2147483649",
                               "99999999999999999999",
                               "7abc",
                               std::string("\0", 1),
                               "\x01"};
    auto number = [&] {
        switch (pick(0, 9)) {
        case 0:
            return std::to_string(INT_MIN + pick(0, 1));
        case 1:
            return std::to_string(INT_MAX - pick(0, 1));
        default:
            return std::to_string(pick(-3, 3));
        }
    };
    auto count = [&] {
        return pick(0, 12) == 0 ? pick(-2, limit + 2) : pick(1, limit);
    };
    int n = count();
    int m = count();
    std::vector<std::string> tok = {std::to_string(n), std::to_string(m)};
    for (int k = 0;
         k < std::max(0, std::min(n, limit)) * std::max(0, std::min(m, limit));
         k++)
        tok.push_back(number());
    tok.push_back(number());
    switch (pick(0, 5)) {
    case 0: // a bad token somewhere
        tok[static_cast<size_t>(pick(0, static_cast<int>(tok.size()) - 1))] =
            any(bad);
        break;
    case 1: // cut short
        tok.resize(
            static_cast<size_t>(pick(0, static_cast<int>(tok.size()) - 1)));
        break;
    case 2: // something after the value
        tok.push_back(any(bad));
        break;
    default: // as made
        break;
    }
    std::string in;
    for (auto &t : tok)
        in += t + any(space);
    if (pick(0, 3) == 0 && !in.empty())
        in.pop_back(); // often no final line end, or one cut in half
    return in;
}

// Random dialogues against the model: dialogue k (from 0) is made from the
// seed base_seed + k, so that a failing one can be replayed alone.
constexpr unsigned long base_seed = 20261214;
unsigned long dialogues = 300;       // MATRICE_TEST_DIALOGUES
std::optional<unsigned long> replay; // MATRICE_TEST_SEED

TEST(Random, AgreeWithTheModel)
{
    const unsigned long first = replay.value_or(base_seed);
    const unsigned long end = first + (replay ? 1 : dialogues);
    for (unsigned long seed = first; seed != end; seed++) {
        std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
        std::string in = random_input(rng);
        Result want = model(in);
        Result got = run(in);
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (MATRICE_TEST_SEED=" + std::to_string(seed) +
                     " replays it), input: " + testing::PrintToString(in));
        expect(got, want.out, want.err, want.status);
        if (HasFailure())
            return; // one failing dialogue tells enough
    }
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
} // namespace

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
    command.assign(argv + k, argv + argc);
    if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "usage: matrice_test [gtest flags] [--windows | --node] "
                     "PROGRAM [ARG...]\n"
                     "       matrice_test [--windows] --full-matrix-input | "
                     "--full-matrix-writes\n";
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

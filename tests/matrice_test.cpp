// Dialogues with the real matrice program, run as a child process.
//
//   matrice_test [gtest flags] [--windows] PROGRAM [ARG...]
//
// PROGRAM [ARG...] is the command that starts the program (for example a
// sanitizer build, or a Windows build under wine); --windows says that it is
// a Windows console program: it ends its lines on standard output and error
// with CR LF, and a write to a pipe with no reader fails, as there is no
// SIGPIPE.
#include "child.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <unistd.h>

namespace
{
std::vector<std::string> command; // the program under test
bool windows = false;
std::string eol = "\n";
const Child::ms limit{30000}; // for one dialogue, generous for wine

const std::string counts = "Numar linii Numar coloane ";
const std::string value = "Stergeti elementul ";
const std::string end_err = "Eroare: intrarea s-a terminat prea devreme\n";
const std::string num_err =
    "Eroare: se astepta un numar intreg intre -2147483648 si 2147483647\n";
const std::string max_err = "Eroare: cel mult 10 linii si 10 coloane\n";
const std::string out_err = "Eroare: iesirea nu poate fi scrisa\n";
const std::string in_err = "Eroare: intrarea nu poate fi citita\n";

// Text as the program writes it: its line ends are the platform's.
std::string lines(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '\n' ? eol : std::string(1, c);
    return r;
}

std::string prompt(int i, int j)
{
    return "a[" + std::to_string(i) + "][" + std::to_string(j) + "]=";
}

struct Result {
    std::string out, err;
    int status;
};

// Runs one whole dialogue with its input given at once, as from a file.
Result run(const std::string &in, const std::vector<std::string> &extra = {})
{
    auto argv = command;
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child c(argv);
    c.send(in);
    c.close_input();
    int st = c.wait(limit);
    return {c.out, c.err, st};
}

struct Case {
    const char *name;
    std::string in, out, err;
    int status;
};

// A full 10 by 10 matrix holding i * 10 + j at row i, column j (from 0), with
// value 55: lists every position but row 6, column 6.
Case full()
{
    Case c{"full_10_by_10", "10 10\n", counts, "", 0};
    std::string listing;
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++) {
            int v = (i - 1) * 10 + (j - 1);
            c.in += std::to_string(v) + (j == 10 ? "\n" : " ");
            c.out += prompt(i, j);
            if (v != 55)
                listing += prompt(i, j) + std::to_string(v) + "\n";
        }
    c.in += "55\n";
    c.out += value + listing;
    return c;
}

const std::string p22 =
    prompt(1, 1) + prompt(1, 2) + prompt(2, 1) + prompt(2, 2);

const Case cases[] = {
    // name, input, standard output, standard error, exit status
    {"worked_run", "2 2\n1 2\n3 4\n2\n",
     counts + p22 + value + "a[1][1]=1\na[2][1]=3\na[2][2]=4\n", "", 0},
    {"value_nowhere", "1 3\n7 8 9\n0\n",
     counts + "a[1][1]=a[1][2]=a[1][3]=" + value +
         "a[1][1]=7\na[1][2]=8\na[1][3]=9\n",
     "", 0},
    {"value_everywhere", "2 1\n4\n4\n4\n", counts + "a[1][1]=a[2][1]=" + value,
     "", 0},
    {"value_more_than_once", "1 3\n5 7 5\n5\n",
     counts + "a[1][1]=a[1][2]=a[1][3]=" + value + "a[1][2]=7\n", "", 0},
    {"zero_rows", "0 3\n9\n", counts + value, "", 0},
    {"zero_columns", "3 0\n9\n", counts + value, "", 0},
    {"negative_rows", "-1 5\n9\n", counts + value, "", 0},
    {"negative_counts", "-2147483648 -7\n0\n", counts + value, "", 0},
    {"negative_elements", "1 2\n-3 4\n4\n",
     counts + "a[1][1]=a[1][2]=" + value + "a[1][1]=-3\n", "", 0},
    {"negative_value", "1 2\n-3 4\n-3\n",
     counts + "a[1][1]=a[1][2]=" + value + "a[1][2]=4\n", "", 0},
    {"extreme_values", "1 3\n-2147483648 2147483647 0\n0\n",
     counts + "a[1][1]=a[1][2]=a[1][3]=" + value +
         "a[1][1]=-2147483648\na[1][2]=2147483647\n",
     "", 0},
    {"ten_rows_one_column", "10 1 1 1 1 1 1 1 1 1 1 2 1\n",
     counts +
         "a[1][1]=a[2][1]=a[3][1]=a[4][1]=a[5][1]=a[6][1]=a[7][1]=a[8][1]="
         "a[9][1]=a[10][1]=" +
         value + "a[10][1]=2\n",
     "", 0},
    {"one_row_ten_columns", "1 10 0 0 0 0 0 0 0 0 0 -1 0\n",
     counts +
         "a[1][1]=a[1][2]=a[1][3]=a[1][4]=a[1][5]=a[1][6]=a[1][7]=a[1][8]="
         "a[1][9]=a[1][10]=" +
         value + "a[1][10]=-1\n",
     "", 0},
    full(),
    {"mixed_white_space", "\t2\r\n2\n\n 1\t\t2\v\f3   4\r\n2",
     counts + p22 + value + "a[1][1]=1\na[2][1]=3\na[2][2]=4\n", "", 0},
    {"no_final_line_end", "2 2 1 2 3 4 2",
     counts + p22 + value + "a[1][1]=1\na[2][1]=3\na[2][2]=4\n", "", 0},
    {"plus_signs_and_leading_zeros", "+1 +02\n010 -007\n+10\n",
     counts + "a[1][1]=a[1][2]=" + value + "a[1][2]=-7\n", "", 0},
    {"input_after_value_unread", "1 1\n5\n6 junk\n",
     counts + "a[1][1]=" + value + "a[1][1]=5\n", "", 0},
    {"value_glued_to_junk", "1 1\n5\n6junk",
     counts + "a[1][1]=" + value + "a[1][1]=5\n", "", 0},

    // Bad input while reading the counts: no element prompt, no listing.
    {"empty_input", "", counts + value, end_err, 1},
    {"only_white_space", " \n\t\r\n", counts + value, end_err, 1},
    {"rows_not_a_number", "two 2\n", counts + value, num_err, 1},
    {"rows_lone_minus", "- 2\n", counts + value, num_err, 1},
    {"rows_double_sign", "+-2 2\n", counts + value, num_err, 1},
    {"rows_above_int", "2147483648 2\n", counts + value, num_err, 1},
    {"rows_above_ten", "11 2\n1 2\n", counts + value, max_err, 1},
    {"rows_far_above_ten", "2147483647 1\n", counts + value, max_err, 1},
    {"columns_missing", "3", counts + value, end_err, 1},
    {"columns_above_ten", "2 11\n", counts + value, max_err, 1},
    {"columns_above_ten_with_no_rows", "0 11\n", counts + value, max_err, 1},
    {"columns_decimal_point", "1.5 2\n", counts + value, num_err, 1},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "1 1\n5\n5\n",
     counts + value, num_err, 1},

    // Bad input while reading the elements: later prompts, no listing.
    {"elements_end_early", "2 2\n1 2\n", counts + p22 + value, end_err, 1},
    {"element_not_a_number", "2 2\n1 x 3 4\n1\n", counts + p22 + value, num_err,
     1},
    {"element_below_int", "1 2\n5 -2147483649\n5\n",
     counts + "a[1][1]=a[1][2]=" + value, num_err, 1},
    {"element_hex", "1 2\n0x10 1\n1\n", counts + "a[1][1]=a[1][2]=" + value,
     num_err, 1},

    // Bad input while reading the value: no listing.
    {"value_missing", "1 1\n5\n", counts + "a[1][1]=" + value, end_err, 1},
    {"value_not_a_number", "1 1\n5\nfive\n", counts + "a[1][1]=" + value,
     num_err, 1},
    {"value_above_int", "1 1\n5\n99999999999999999999\n",
     counts + "a[1][1]=" + value, num_err, 1},
    {"value_lone_sign", "1 1\n5\n+", counts + "a[1][1]=" + value, num_err, 1},
    {"value_after_glued_element", "1 1\n12abc\n", counts + "a[1][1]=" + value,
     num_err, 1},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Dialogue : public testing::TestWithParam<Case>
{
};

TEST_P(Dialogue, Exact)
{
    const Case &c = GetParam();
    Result r = run(c.in);
    EXPECT_EQ(r.out, lines(c.out));
    EXPECT_EQ(r.err, lines(c.err));
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.name);
                         });

// A Ctrl-Z byte ends text-mode input on Windows; elsewhere it is not a number.
TEST(Input, CtrlZByteEndsItOnWindowsOnly)
{
    Result r = run("1 1\n5\n\x1A"
                   "6\n");
    EXPECT_EQ(r.out, counts + "a[1][1]=" + value);
    EXPECT_EQ(r.err, lines(windows ? end_err : num_err));
    EXPECT_EQ(r.status, 1);
}

// Standard input and output that fail. The input "file" holds a whole valid
// dialogue; "idle" is a pipe that stays open and never gets data, so a read
// would wait for ever. The output "full" is /dev/full; "gone" is a pipe whose
// reader has gone before the first write.
enum class In { file, idle, folder, closed };
enum class Out { pipe, full, closed, gone };

struct Condition {
    const char *name;
    In stdin_is;
    Out stdout_is;
    bool ignore_sigpipe;
    std::string out, err;
    int status;
};

const Condition conditions[] = {
    // name, standard input, standard output, SIGPIPE ignored,
    // standard output as seen, standard error, exit status
    {"stdout_full", In::file, Out::full, false, "", out_err, 1},
    {"stdout_closed", In::file, Out::closed, false, "", out_err, 1},
    {"stdout_reader_gone", In::file, Out::gone, true, "", out_err, 1},
    {"stdout_reader_gone_sigpipe", In::file, Out::gone, false, "", "",
     128 + SIGPIPE},
    {"stdout_full_stdin_idle", In::idle, Out::full, false, "", out_err, 1},
    {"stdout_closed_stdin_idle", In::idle, Out::closed, false, "", out_err, 1},
    {"stdin_folder", In::folder, Out::pipe, false, counts + value, in_err, 1},
    {"stdin_closed", In::closed, Out::pipe, false, counts + value, in_err, 1},
};

void PrintTo(const Condition &c, std::ostream *os)
{
    *os << c.name;
}

// A file descriptor of the test's, closed at the end of the test.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

class Failing : public testing::TestWithParam<Condition>
{
};

TEST_P(Failing, Stream)
{
    const Condition &c = GetParam();
    if (windows && c.status == 128 + SIGPIPE)
        GTEST_SKIP() << "Windows has no SIGPIPE";
    Stdio io;
    io.ignore_sigpipe = c.ignore_sigpipe;
    Fd in;
    Fd out;
    switch (c.stdin_is) {
    case In::file: {
        char path[] = "/tmp/matrice_test.XXXXXX";
        in.fd = mkstemp(path);
        ASSERT_GE(in.fd, 0) << std::strerror(errno);
        fcntl(in.fd, F_SETFD, FD_CLOEXEC);
        unlink(path);
        const std::string text = "2 2\n1 2\n3 4\n2\n";
        ASSERT_EQ(write(in.fd, text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
        lseek(in.fd, 0, SEEK_SET);
        io.in = in.fd;
        break;
    }
    case In::idle:
        break; // the child's pipe, never written to nor closed
    case In::folder:
        in.fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(in.fd, 0) << std::strerror(errno);
        io.in = in.fd;
        break;
    case In::closed:
        io.in = Stdio::closed;
        break;
    }
    switch (c.stdout_is) {
    case Out::pipe:
        break;
    case Out::full:
        if (access("/dev/full", W_OK) != 0)
            GTEST_SKIP() << "this system has no /dev/full";
        out.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out.fd, 0) << std::strerror(errno);
        io.out = out.fd;
        break;
    case Out::closed:
        io.out = Stdio::closed;
        break;
    case Out::gone: {
        int p[2];
        ASSERT_EQ(pipe(p), 0) << std::strerror(errno);
        fcntl(p[1], F_SETFD, FD_CLOEXEC);
        close(p[0]);
        out.fd = p[1];
        io.out = out.fd;
        break;
    }
    }
    Child ch(command, io);
    EXPECT_EQ(ch.wait(limit), c.status) << "-1: it waited for input";
    EXPECT_EQ(ch.out, lines(c.out));
    EXPECT_EQ(ch.err, lines(c.err));
    if (c.stdin_is == In::file) {
        EXPECT_EQ(lseek(in.fd, 0, SEEK_CUR), 0)
            << "it read input after its output failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Failing, testing::ValuesIn(conditions),
                         [](const testing::TestParamInfo<Condition> &i) {
                             return std::string(i.param.name);
                         });

TEST(Arguments, AreIgnored)
{
    Result r = run("2 2\n1 2\n3 4\n2\n", {"-h", "--version", "input.txt"});
    EXPECT_EQ(r.out, lines(counts + p22 + value +
                           "a[1][1]=1\na[2][1]=3\na[2][2]=4\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Answers one prompt at a time, each only once its prompt has arrived whole,
// and never closes the input: a prompt left unflushed, or a read that waits
// for input it should not ask for, makes the test fail on its time limit.
struct Step {
    std::string prompt, answer;
};

void converse(const std::vector<Step> &steps, const std::string &tail,
              const std::string &err, int status)
{
    Child c(command);
    std::string want;
    for (const Step &s : steps) {
        want += s.prompt;
        ASSERT_TRUE(c.await([&] { return c.out.size() >= want.size(); }, limit))
            << "no prompt \"" << s.prompt << "\" after: " << c.out;
        ASSERT_EQ(c.out, want) << "before the answer \"" << s.answer << "\"";
        c.send(s.answer);
    }
    EXPECT_EQ(c.wait(limit), status)
        << "it waited for input it should not read";
    EXPECT_EQ(c.out, lines(want + tail));
    EXPECT_EQ(c.err, lines(err));
}

TEST(Interactive, EveryPromptArrivesBeforeItsRead)
{
    converse({{"Numar linii ", "2\n"},
              {"Numar coloane ", "2\n"},
              {"a[1][1]=", "1\n"},
              {"a[1][2]=", "2\n"},
              {"a[2][1]=", "3\n"},
              {"a[2][2]=", "4\n"},
              {value, "2\n"}},
             "a[1][1]=1\na[2][1]=3\na[2][2]=4\n", "", 0);
}

TEST(Interactive, BadAnswerEndsTheDialogueAtOnce)
{
    converse({{"Numar linii ", "1\n"},
              {"Numar coloane ", "3\n"},
              {"a[1][1]=", "7\n"},
              {"a[1][2]=", "seven\n"}},
             "a[1][3]=" + value, num_err, 1);
}

TEST(Interactive, CountAboveTenEndsTheDialogueAtOnce)
{
    converse({{"Numar linii ", "12\n"}}, "Numar coloane " + value, max_err, 1);
}

TEST(Interactive, EndOfInputAtAPrompt)
{
    Child c(command);
    ASSERT_TRUE(c.await([&] { return c.out == "Numar linii "; }, limit));
    c.send("1\n");
    ASSERT_TRUE(c.await([&] { return c.out == counts; }, limit));
    c.close_input();
    EXPECT_EQ(c.wait(limit), 1);
    EXPECT_EQ(c.out, counts + value);
    EXPECT_EQ(c.err, lines(end_err));
}

// Output that is lost after the last prompt: the listing cannot be written,
// and the program must not end as if it had been.
TEST(Interactive, OutputLostBeforeTheListing)
{
    Stdio io;
    io.ignore_sigpipe = true;
    Child c(command, io);
    c.send("1\n1\n5\n");
    ASSERT_TRUE(
        c.await([&] { return c.out == counts + "a[1][1]=" + value; }, limit));
    c.close_output();
    c.send("6\n");
    EXPECT_EQ(c.wait(limit), 1);
    EXPECT_EQ(c.err, lines(out_err));
}

// What the dialogue must give for an input, worked out independently of the
// program: the same rules, applied to the input as a string.
Result model(const std::string &in)
{
    size_t p = 0;
    std::string err;
    auto get = [&](int max) {
        if (!err.empty())
            return 0;
        while (p < in.size() && std::strchr(" \t\n\v\f\r", in[p]))
            p++;
        if (p == in.size()) {
            err = end_err;
            return 0;
        }
        bool neg = in[p] == '-';
        if (in[p] == '-' || in[p] == '+')
            p++;
        long long v = 0;
        size_t digits = 0;
        for (; p < in.size() && in[p] >= '0' && in[p] <= '9'; p++, digits++)
            v = std::min(v * 10 + (in[p] - '0'), 1LL << 40);
        v = neg ? -v : v;
        if (digits == 0 || v < INT_MIN || v > INT_MAX)
            err = num_err;
        else if (v > max)
            err = max_err;
        return err.empty() ? static_cast<int>(v) : 0;
    };
    std::string out = "Numar linii ";
    int n = get(10);
    out += "Numar coloane ";
    int m = get(10);
    int a[10][10] = {};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            out += prompt(i + 1, j + 1);
            a[i][j] = get(INT_MAX);
        }
    out += value;
    int x = get(INT_MAX);
    for (int i = 0; i < n && err.empty(); i++)
        for (int j = 0; j < m; j++)
            if (a[i][j] != x)
                out += prompt(i + 1, j + 1) + std::to_string(a[i][j]) + "\n";
    return {out, err, err.empty() ? 0 : 1};
}

// A dialogue of random counts and values, mostly valid; some are cut short,
// have a bad token in place of a number, or have a count above 10.
std::string random_input(std::mt19937 &rng)
{
    auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    const char *space[] = {" ", " ", "\n", "\t", "\r\n", "  \n "};
    const char *bad[] = {"x",          "-",           "+",
                         "+-1",        "1.5",         "0x1",
                         "2147483648", "-2147483649", "99999999999999999999",
                         "7abc"};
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
    int n = pick(0, 12) == 0 ? pick(-2, 12) : pick(1, 10);
    int m = pick(0, 12) == 0 ? pick(-2, 12) : pick(1, 10);
    std::vector<std::string> tok = {std::to_string(n), std::to_string(m)};
    for (int k = 0;
         k < std::max(0, std::min(n, 10)) * std::max(0, std::min(m, 10)); k++)
        tok.push_back(number());
    tok.push_back(number());
    switch (pick(0, 5)) {
    case 0: // a bad token somewhere
        tok[static_cast<size_t>(pick(0, static_cast<int>(tok.size()) - 1))] =
            bad[pick(0, 9)];
        break;
    case 1: // cut short
        tok.resize(
            static_cast<size_t>(pick(0, static_cast<int>(tok.size()) - 1)));
        break;
    case 2: // something after the value
        tok.push_back(bad[pick(0, 9)]);
        break;
    }
    std::string in;
    for (auto &t : tok)
        in += t + space[pick(0, 5)];
    if (pick(0, 3) == 0 && !in.empty())
        in.pop_back(); // often no final line end, or one cut in half
    return in;
}

TEST(Model, RandomDialoguesAgree)
{
    std::mt19937 rng(20261214);
    for (int k = 0; k < 300; k++) {
        std::string in = random_input(rng);
        Result want = model(in);
        Result got = run(in);
        SCOPED_TRACE("input: " + testing::PrintToString(in));
        EXPECT_EQ(got.out, lines(want.out));
        EXPECT_EQ(got.err, lines(want.err));
        EXPECT_EQ(got.status, want.status);
        if (HasFailure())
            return; // one failing dialogue tells enough
    }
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
    }
    command.assign(argv + k, argv + argc);
    if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "usage: matrice_test [gtest flags] [--windows] PROGRAM "
                     "[ARG...]\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}

// The dialogues: a table of inputs and what the program must give back for
// each, through a pipe and from a file; the prompts answered one at a time;
// and random dialogues against a model of the dialogue.
#include "suite.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>

namespace
{
// A row of the dialogues' table: the test's name, the program's input, and
// what it must give back: its standard output and error, byte for byte with
// '\n' line ends, and its exit status.
struct Case {
    const char *name;
    std::string in, out, err;
    int status;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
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

TEST(Arguments, AreIgnored)
{
    expect(run(worked_in, Source::pipe, {"-h", "--version", "input.txt"}),
           worked_out, "", 0);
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
} // namespace

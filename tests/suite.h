// What the suite's files share: the program under test and how it runs
// (the options of main, in suite.cpp), the program's words as tests/words
// gives them, running a dialogue and checking what it gave back, and the
// rule for a test that cannot run here.
#pragma once

#include "child.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

inline std::vector<std::string> command; // the program under test
inline bool windows = false;             // --windows
inline bool node = false;                // --node
inline std::string eol = "\n";
inline const Child::ms timeout{30000}; // for one dialogue, generous for wine
inline unsigned long dialogues = 300;  // MATRICE_TEST_DIALOGUES
inline std::optional<unsigned long> replay; // MATRICE_TEST_SEED
inline std::string source = MATRICE_SOURCE; // the sources: --source

// The program's words and its limit, as tests/words gives them: the error
// lines with their line end.
struct Words {
    std::string rows, columns, element, value;
    std::string end_err, num_err, max_err, in_err, out_err;
    int limit = 0;
};

// The words, read once; a test program that cannot read them says why and
// ends with status 2.
const Words &words();

// Those that the tables use. Inline, so that each file's tables are built
// after them.
inline const std::string &rows_prompt = words().rows;
inline const std::string &columns_prompt = words().columns;
inline const std::string &value_prompt = words().value;
inline const std::string &end_err = words().end_err;
inline const std::string &num_err = words().num_err;
inline const std::string &max_err = words().max_err;
inline const std::string &in_err = words().in_err;
inline const std::string &out_err = words().out_err;
inline const int limit = words().limit;

// The prompt for the element at row i, column j (from 1).
std::string element_prompt(int i, int j);
// The prompts for every element of an n by m matrix, row after row.
std::string element_prompts(int n, int m);
// Every prompt of a dialogue over an n by m matrix, in order. After bad input
// a count is taken as 0, and then asks for no element.
std::string prompts(int n, int m);
// The listing line of the element at row i, column j (from 1), holding v.
std::string listed(int i, int j, int v);
// Text as text mode writes it: CR LF line ends for a Windows program, else
// as it is.
std::string text_mode(const std::string &s);
// A new file in the tests' temporary folder, holding text, open for reading
// from its start. It is unlinked at once, so nothing is left behind.
Fd file_holding(const std::string &text);

struct Result {
    std::string out, err;
    int status;
};

// Checks all that the program gave back against what it must give: its
// standard output and error, with '\n' line ends here, and its exit status.
void expect(const Result &got, const std::string &out, const std::string &err,
            int status);

// Where a dialogue's input comes from: all at once through a pipe, or from a
// file, as with `matrice < in.txt`.
enum class Source { pipe, file };

// Runs one whole dialogue with its input given at once.
Result run(const std::string &in, Source from = Source::pipe,
           const std::vector<std::string> &args = {});

// Each test of a table is named after its row, and its row printed as that
// name.
inline const auto row_name = [](const auto &info) {
    return std::string(info.param.name);
};

// A dialogue that other tests use too.
inline const std::string worked_in = "2 2\n1 2\n3 4\n2\n";
inline const std::string worked_listing =
    listed(1, 1, 1) + listed(2, 1, 3) + listed(2, 2, 4);
inline const std::string worked_out = prompts(2, 2) + worked_listing;

// A full matrix of L by L, L the limit: row i, column j (from 1) holds
// (i-1)*L + j-1, and the value leaves out the element in its middle. Its
// output is given write by write: each prompt and each listing line is a
// write of its own.
struct FullMatrix {
    std::string in;
    std::vector<std::string> writes;
};

const FullMatrix &full();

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
              const std::string &err, int status);

// The tests at a terminal need a pseudo-terminal, which a system may not
// give (no /dev/ptmx, no /dev/pts, or none free): then they are skipped,
// saying why, unless every test must run.
class Terminal : public testing::Test
{
  protected:
    void SetUp() override;
};

// The program at a terminal, as a user at a console has it: each step's
// answer typed once its prompt shows on the screen, "\n" typed as Enter
// and "\x04" as Ctrl-D; then the whole screen, the terminal's echo
// included, and the exit status checked. The screen shows the answers as
// the terminal echoes them: their text, Enter as a line end, and nothing of
// Ctrl-D.
void at_terminal(const std::vector<Step> &steps, const std::string &screen,
                 int status, const std::vector<std::string> &argv = command);

// A test that needs what this system lacks (/dev/full, a pseudo-terminal)
// is skipped, saying why, except where every test must run
// (MATRICE_TEST_ALL): there it fails. Either way the test ends here.
#define SKIP_OR_FAIL(why)                                                      \
    do {                                                                       \
        if (every_test_must_run())                                             \
            FAIL() << (why) << " (MATRICE_TEST_ALL)";                          \
        GTEST_SKIP() << (why);                                                 \
    } while (false)

bool every_test_must_run();

// What a runtime cannot do, which its tests then skip, even where every test
// must run: the only skips that MATRICE_TEST_ALL allows.
enum class Lack {
    sigpipe,       // a signal for a write to a pipe with no reader
    closed_stream, // a standard stream left closed
    ending_input_at_a_terminal,
    launcher, // the Windows zip's launcher, a Windows command script
};

// Why the runtime under test cannot do what it lacks, or nullptr if it can.
const char *runtime_lacks(Lack what);

// A line of a doc, and where it stands, as "README.md:40".
struct Line {
    std::string where, text;
};

// The manual page, as the sources hold it.
inline const std::string manual = "matrice.1.in";

// The lines of the doc name in the sources; those of the manual page's
// template, matrice.1.in, as the reader sees them, with roff's \- and \e as
// - and \. The template, not the page configured from it: configuring sets
// only the version and date of its first line, which the man_page and
// versions tests check, and a failure here names the line to edit.
std::vector<Line> doc(const std::string &name);

// The examples of a doc, each as its lines: Markdown's code blocks, indented
// by four blanks, and roff's between .EX and .EE.
std::vector<std::vector<Line>> examples(const std::vector<Line> &lines);

// The install_commands test (--check-tools): the docs' install commands and the
// tools' versions that they give, against tests/tools. Returns the exit status.
int check_tools();
// The files of the docs' commands that the Debian checks run (--units): see
// facts.cpp.
int write_units(const std::string &name, const std::string &out);
// README's checksum command (--checksum-command).
int checksum_command();
// The versions test (--check-versions): the versions written by hand, in
// NEWS, the docs and debian/changelog, against the project's.
int check_versions(const std::string &version, const std::string &debian);
// The manual page's examples that give the program its input from a file
// (--manual-examples), for a testbed to run: see facts.cpp.
int write_manual_examples(const std::string &out);

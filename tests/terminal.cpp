// The program at a terminal, a pseudo-terminal that the test reads as its
// screen and types at: Ctrl-D at a terminal, and the Windows zip's launcher.
#include "suite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>

namespace
{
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
} // namespace

void Terminal::SetUp()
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
    SKIP_OR_FAIL(why);
}

void at_terminal(const std::vector<Step> &steps, const std::string &screen,
                 int status, const std::vector<std::string> &argv)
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

namespace
{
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
    if (const char *why = runtime_lacks(Lack::ending_input_at_a_terminal))
        GTEST_SKIP() << why;
    at_terminal(GetParam().steps, GetParam().screen, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfInput, testing::ValuesIn(typed), row_name);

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
    if (const char *why = runtime_lacks(Lack::launcher))
        GTEST_SKIP() << why;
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
} // namespace

// Standard streams that fail: output that cannot be written, input that
// cannot be read, and output lost in the middle of a dialogue.
#include "suite.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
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
    const char *lacks = nullptr;
    if (c.status == 128 + SIGPIPE)
        lacks = runtime_lacks(Lack::sigpipe);
    if (!lacks && (c.given.in == In::closed || c.given.out == Out::closed))
        lacks = runtime_lacks(Lack::closed_stream);
    if (lacks)
        GTEST_SKIP() << lacks;
    if ((c.given.out == Out::full || c.given.err == Out::full) &&
        access("/dev/full", W_OK) != 0)
        SKIP_OR_FAIL("this system has no /dev/full");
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
} // namespace

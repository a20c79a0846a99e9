// A program run as a child process, with pipes on its standard input, output
// and error, so that a test can talk to it as a user at a console would.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Throws std::runtime_error saying what failed, with errno's text.
[[noreturn]] void fail(const std::string &what);

// Returns r, the result of a system call, unless it is -1 (failed): then
// throws, saying what failed.
template <typename T> T sys(T r, const std::string &what)
{
    if (r == -1)
        fail(what);
    return r;
}

// A file descriptor, closed when this goes.
class Fd
{
  public:
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd &&o) noexcept : fd(o.fd)
    {
        o.fd = -1;
    }
    Fd &operator=(Fd &&o) noexcept
    {
        std::swap(fd, o.fd); // o closes the one this held
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd(); // closes it, if still open, with nobody to tell of a failure

    int get() const
    {
        return fd;
    }
    // Closes it now, and throws if that fails.
    void close();

  private:
    int fd = -1;
};

// Where a child's standard streams go: by default a pipe to the test; else
// closed, or a file descriptor of the test's, which the child then shares (a
// file, a device, a folder, a pipe set up by the test). With terminal, all
// three are a new pseudo-terminal instead, the child's controlling terminal
// in a session of its own, set as a shell leaves a terminal to the program
// that it starts: canonical input with its line editing, echo, Enter as CR
// that the terminal reads as a line end, Ctrl-D as the end of input, and
// line ends shown as CR LF. The test is then its screen and keyboard: out
// holds all that the terminal shows, echo included, and send() types.
struct Stdio {
    static constexpr int pipe = -1, closed = -2;
    int in = pipe, out = pipe, err = pipe;
    bool ignore_sigpipe = false; // else SIGPIPE has its default action
    bool terminal = false;
};

// The test must ignore SIGPIPE, once, before the first Child: a child that
// stops reading must not kill the test, and a child with ignore_sigpipe
// inherits that. Every failed system call throws std::runtime_error.
class Child
{
  public:
    using ms = std::chrono::milliseconds;

    explicit Child(const std::vector<std::string> &argv, const Stdio &io = {});
    ~Child(); // kills the child if it is still running
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Queues s for its standard input; it is written while output is read, so
    // neither side can block the other.
    void send(const std::string &s);
    // Closes its standard input once everything queued has been written.
    void close_input();
    // Stops reading its standard output, as a reader that goes away would.
    void close_output();
    // Reads its output until done() holds, the child ends or limit passes;
    // returns whether done() holds.
    bool await(const std::function<bool()> &done, ms limit);
    // On a terminal: whether it echoes what is typed, as the terminal does
    // until a program turns that off to draw the echo itself.
    bool echoes();
    // Waits up to limit for the child to end and returns its exit status
    // (128 + signal if a signal ended it), or -1 if it had to be killed.
    int wait(ms limit);

    // Everything it wrote so far to its standard output and error, where
    // these are pipes to the test; on a terminal, all that it shows in out.
    std::string out, err;

  private:
    // One round of writing and reading; true once the child is reaped.
    bool pump(int timeout);
    void drain();
    // Kills the child if it still runs, and reaps it.
    void stop() noexcept;

    pid_t pid = -1;
    Fd in, from_out, from_err; // the test's ends of the pipes
    std::string pending;       // queued input not yet written
    bool closing = false;
    bool reaped = false;
    int status = -1; // exit status once reaped
};

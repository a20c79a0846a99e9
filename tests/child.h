// A program run as a child process, with pipes on its standard input, output
// and error, so that a test can talk to it as a user at a console would.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Where a child's standard input and output go: by default a pipe to the test;
// else closed, or a file descriptor of the test's, which the child then shares
// (a file, a device, a folder, a pipe set up by the test). Standard error is
// always a pipe to the test.
struct Stdio {
    static constexpr int pipe = -1, closed = -2;
    int in = pipe, out = pipe;
    bool ignore_sigpipe = false; // else SIGPIPE has its default action
};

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
    // Waits up to limit for the child to end and returns its exit status
    // (128 + signal if a signal ended it), or -1 if it had to be killed.
    int wait(ms limit);

    std::string out, err; // everything it wrote so far

  private:
    // One round of writing and reading; true once the child is reaped.
    bool pump(int timeout);
    void drain();

    pid_t pid = -1;
    int in = -1, fd_out = -1, fd_err = -1;
    std::string pending; // queued input not yet written
    bool closing = false;
    bool reaped = false;
    int status = -1; // exit status once reaped
};

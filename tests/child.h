// A program run as a child process, with pipes on its standard input, output
// and error, so that a test can talk to it as a user at a console would.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class Child
{
  public:
    using ms = std::chrono::milliseconds;

    explicit Child(const std::vector<std::string> &argv);
    ~Child(); // kills the child if it is still running
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Queues s for its standard input; it is written while output is read, so
    // neither side can block the other.
    void send(const std::string &s);
    // Closes its standard input once everything queued has been written.
    void close_input();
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

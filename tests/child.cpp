#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has programs declare it themselves; glibc declares it too.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace
{
void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is there from fd into s; closes fd and sets it to -1 at its end.
void take(int &fd, std::string &s)
{
    char buf[4096];
    for (;;) {
        ssize_t k = read(fd, buf, sizeof buf);
        if (k > 0) {
            s.append(buf, static_cast<size_t>(k));
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k == 0 || errno != EAGAIN) {
            close(fd);
            fd = -1;
        }
        return;
    }
}
} // namespace

Child::Child(const std::vector<std::string> &argv, const Stdio &io)
{
    // A child that stops reading must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The test's ends of the pipes: its input, output and error.
    int *ends[3] = {&in, &fd_out, &fd_err};
    const int given[3] = {io.in, io.out, Stdio::pipe};
    int theirs[3] = {-1, -1, -1};
    for (int k = 0; k < 3; k++) {
        if (given[k] == Stdio::closed) {
            posix_spawn_file_actions_addclose(&fa, k);
        } else if (given[k] >= 0) {
            posix_spawn_file_actions_adddup2(&fa, given[k], k);
        } else {
            int p[2];
            if (pipe(p) != 0)
                fail("pipe");
            for (int fd : p)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            theirs[k] = p[k == 0 ? 0 : 1];
            *ends[k] = p[k == 0 ? 1 : 0];
            fcntl(*ends[k], F_SETFL, fcntl(*ends[k], F_GETFL) | O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&fa, theirs[k], k);
        }
    }
    // The test ignores SIGPIPE; the child has it as a shell would give it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t sigs;
    sigemptyset(&sigs);
    if (!io.ignore_sigpipe)
        sigaddset(&sigs, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &sigs);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int e = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int fd : theirs)
        if (fd >= 0)
            close(fd);
    if (e != 0) {
        errno = e;
        fail(args[0]);
    }
}

Child::~Child()
{
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {in, fd_out, fd_err})
        if (fd >= 0)
            close(fd);
}

void Child::send(const std::string &s)
{
    pending += s;
    pump(0);
}

void Child::close_input()
{
    closing = true;
    pump(0);
}

void Child::close_output()
{
    if (fd_out >= 0)
        close(fd_out);
    fd_out = -1;
}

bool Child::pump(int timeout)
{
    if (in >= 0 && pending.empty() && closing) {
        close(in);
        in = -1;
    }
    pollfd fds[3] = {{fd_out, POLLIN, 0},
                     {fd_err, POLLIN, 0},
                     {pending.empty() ? -1 : in, POLLOUT, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR)
        fail("poll");
    if (fds[0].revents)
        take(fd_out, out);
    if (fds[1].revents)
        take(fd_err, err);
    if (fds[2].revents) {
        ssize_t k = write(in, pending.data(), pending.size());
        if (k > 0)
            pending.erase(0, static_cast<size_t>(k));
        else if (k < 0 && errno != EAGAIN && errno != EINTR) {
            // The child closed its end: what it did not read stays unread.
            pending.clear();
            close(in);
            in = -1;
        }
    }
    int ws;
    if (!reaped && waitpid(pid, &ws, WNOHANG) == pid) {
        reaped = true;
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        drain();
    }
    return reaped;
}

// Takes what the child left in its pipes, up to their end. A process it
// started (such as a wineserver) may hold them open long after it ended, so
// this waits at most a moment for that end.
void Child::drain()
{
    auto end = std::chrono::steady_clock::now() + ms(200);
    while ((fd_out >= 0 || fd_err >= 0) &&
           std::chrono::steady_clock::now() < end)
        pump(10);
}

bool Child::await(const std::function<bool()> &done, ms limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (reaped || std::chrono::steady_clock::now() >= end)
            return done();
        pump(10);
    }
    return true;
}

int Child::wait(ms limit)
{
    await([this] { return reaped; }, limit);
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        reaped = true; // status stays -1: it had to be killed
    }
    return status;
}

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

void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

Fd::~Fd()
{
    if (fd >= 0)
        ::close(fd);
}

void Fd::close()
{
    int f = fd;
    fd = -1; // gone even if close fails: it is not to be closed again
    if (f >= 0)
        sys(::close(f), "close");
}

namespace
{
// Throws if e, the error number a posix_spawn function returned, is not 0.
void check_spawn(int e, const char *what)
{
    if (e != 0) {
        errno = e;
        fail(what);
    }
}

// The file actions and attributes of posix_spawn, destroyed when this goes.
struct Spawn {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};

    Spawn()
    {
        check_spawn(posix_spawn_file_actions_init(&actions),
                    "posix_spawn_file_actions_init");
        if (int e = posix_spawnattr_init(&attr)) {
            posix_spawn_file_actions_destroy(&actions);
            check_spawn(e, "posix_spawnattr_init");
        }
    }
    ~Spawn()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    Spawn(const Spawn &) = delete;
    Spawn &operator=(const Spawn &) = delete;
};

// Reads what is there from fd into s; closes fd at its end.
void read_available(Fd &fd, std::string &s)
{
    char buf[4096];
    for (;;) {
        ssize_t k = read(fd.get(), buf, sizeof buf);
        if (k > 0) {
            s.append(buf, static_cast<size_t>(k));
        } else if (k == 0) {
            fd.close();
            return;
        } else if (errno == EAGAIN) {
            return;
        } else if (errno != EINTR) {
            fail("read");
        }
    }
}
} // namespace

Child::Child(const std::vector<std::string> &argv, const Stdio &io)
{
    struct sigaction sigpipe = {};
    sys(sigaction(SIGPIPE, nullptr, &sigpipe), "sigaction");
    if (sigpipe.sa_handler != SIG_IGN)
        throw std::logic_error("the test must ignore SIGPIPE");

    Spawn spawn;
    Fd *ends[3] = {&in, &from_out, &from_err};
    const int given[3] = {io.in, io.out, io.err};
    Fd theirs[3]; // the child's ends of the pipes
    for (int k = 0; k < 3; k++) {
        if (given[k] == Stdio::closed) {
            check_spawn(posix_spawn_file_actions_addclose(&spawn.actions, k),
                        "posix_spawn_file_actions_addclose");
        } else if (given[k] >= 0) {
            check_spawn(
                posix_spawn_file_actions_adddup2(&spawn.actions, given[k], k),
                "posix_spawn_file_actions_adddup2");
        } else {
            int p[2];
            sys(pipe(p), "pipe");
            int mine = k == 0 ? 1 : 0; // the test writes input, reads output
            *ends[k] = Fd(p[mine]);
            theirs[k] = Fd(p[1 - mine]);
            for (int fd : p)
                sys(fcntl(fd, F_SETFD, FD_CLOEXEC), "fcntl");
            int fd = ends[k]->get();
            sys(fcntl(fd, F_SETFL,
                      sys(fcntl(fd, F_GETFL), "fcntl") | O_NONBLOCK),
                "fcntl");
            check_spawn(posix_spawn_file_actions_adddup2(&spawn.actions,
                                                         theirs[k].get(), k),
                        "posix_spawn_file_actions_adddup2");
        }
    }
    // The child has SIGPIPE as a shell would give it, unless told otherwise.
    sigset_t sigs;
    sys(sigemptyset(&sigs), "sigemptyset");
    if (!io.ignore_sigpipe)
        sys(sigaddset(&sigs, SIGPIPE), "sigaddset");
    check_spawn(posix_spawnattr_setsigdefault(&spawn.attr, &sigs),
                "posix_spawnattr_setsigdefault");
    check_spawn(posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF),
                "posix_spawnattr_setflags");

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    check_spawn(posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attr,
                             args.data(), environ),
                args[0]);
    // Only the child holds its ends now, so that its pipes end when it does.
    try {
        for (Fd &fd : theirs)
            fd.close();
    } catch (...) {
        stop();
        throw;
    }
}

Child::~Child()
{
    stop();
}

// Where nothing could be reported, a destructor or a constructor that is
// already failing: neither call fails on a child of ours not yet reaped.
void Child::stop() noexcept
{
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        reaped = true;
    }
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
    from_out.close();
}

bool Child::pump(int timeout)
{
    if (in.get() >= 0 && pending.empty() && closing)
        in.close();
    pollfd fds[3] = {{from_out.get(), POLLIN, 0},
                     {from_err.get(), POLLIN, 0},
                     {pending.empty() ? -1 : in.get(), POLLOUT, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR)
        fail("poll");
    if (fds[0].revents)
        read_available(from_out, out);
    if (fds[1].revents)
        read_available(from_err, err);
    if (fds[2].revents) {
        ssize_t k = write(in.get(), pending.data(), pending.size());
        if (k > 0) {
            pending.erase(0, static_cast<size_t>(k));
        } else if (k < 0 && errno == EPIPE) {
            // The child closed its end: what it did not read stays unread.
            pending.clear();
            in.close();
        } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
            fail("write");
        }
    }
    int ws = 0;
    if (!reaped && sys(waitpid(pid, &ws, WNOHANG), "waitpid") == pid) {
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
    while ((from_out.get() >= 0 || from_err.get() >= 0) &&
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
        sys(kill(pid, SIGKILL), "kill");
        sys(waitpid(pid, nullptr, 0), "waitpid");
        reaped = true; // status stays -1: it had to be killed
    }
    return status;
}

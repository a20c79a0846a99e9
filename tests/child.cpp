#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h> // posix_openpt, grantpt, unlockpt, ptsname
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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

// A new pseudo-terminal, set as Stdio says, 80 columns by 24 lines: returns
// its master side, the test's, and gives its other side, open for the
// settings only, in slave, and that side's path in name.
Fd open_terminal(Fd &slave, std::string &name)
{
    Fd master(sys(posix_openpt(O_RDWR | O_NOCTTY), "posix_openpt"));
    sys(fcntl(master.get(), F_SETFD, FD_CLOEXEC), "fcntl");
    sys(grantpt(master.get()), "grantpt");
    sys(unlockpt(master.get()), "unlockpt");
    const char *path = ptsname(master.get());
    if (!path)
        fail("ptsname");
    name = path;
    slave = Fd(sys(open(path, O_RDWR | O_NOCTTY | O_CLOEXEC), "open " + name));
    termios t{};
    sys(tcgetattr(slave.get(), &t), "tcgetattr");
    t.c_iflag |= ICRNL;
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    t.c_cc[VEOF] = 4; // Ctrl-D
    sys(tcsetattr(slave.get(), TCSANOW, &t), "tcsetattr");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    sys(ioctl(slave.get(), TIOCSWINSZ, &size), "ioctl TIOCSWINSZ");
    return master;
}

// Reads what is there from fd into s; closes fd at its end, which a
// terminal's master side meets as EIO once no process holds the terminal.
void read_available(Fd &fd, std::string &s)
{
    char buf[4096];
    for (;;) {
        ssize_t k = read(fd.get(), buf, sizeof buf);
        if (k > 0) {
            s.append(buf, static_cast<size_t>(k));
        } else if (k == 0 || errno == EIO) {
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
    Fd theirs[3]; // the child's ends of the pipes, or its terminal
    int flags = POSIX_SPAWN_SETSIGDEF;
    std::string tty; // the terminal's path
    if (io.terminal) {
#ifdef POSIX_SPAWN_SETSID
        flags |= POSIX_SPAWN_SETSID;
#else
        throw std::runtime_error("posix_spawn: no POSIX_SPAWN_SETSID here");
#endif
        // The test reads the screen and types on the master side, one open
        // file for both, which the child must not inherit. The child, a
        // session leader, opens the terminal by its name, which makes it its
        // controlling terminal.
        from_out = open_terminal(theirs[0], tty);
        in = Fd(sys(fcntl(from_out.get(), F_DUPFD_CLOEXEC, 0), "fcntl"));
        sys(fcntl(in.get(), F_SETFL,
                  sys(fcntl(in.get(), F_GETFL), "fcntl") | O_NONBLOCK),
            "fcntl");
        check_spawn(posix_spawn_file_actions_addopen(&spawn.actions, 0,
                                                     tty.c_str(), O_RDWR, 0),
                    "posix_spawn_file_actions_addopen");
        for (int k : {1, 2})
            check_spawn(posix_spawn_file_actions_adddup2(&spawn.actions, 0, k),
                        "posix_spawn_file_actions_adddup2");
    }
    for (int k = 0; k < 3 && !io.terminal; k++) {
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
    check_spawn(
        posix_spawnattr_setflags(&spawn.attr, static_cast<short>(flags)),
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
        } else if (k < 0 && (errno == EPIPE || errno == EIO)) {
            // The child closed its end, or its terminal (EIO): what it did
            // not read stays unread.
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

bool Child::echoes()
{
    termios t{};
    sys(tcgetattr(from_out.get(), &t), "tcgetattr");
    return (t.c_lflag & ECHO) != 0;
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

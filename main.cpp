// matrice: reads an integer matrix, its rows and its columns each at most the
// limit (cap, below), and one value, then lists every element that differs
// from the value, each with its own row and column counted from 1.
//
// Two facts of the standard streams carry the dialogue: std::cin is tied to
// std::cout, so pending output is flushed before each read (get() flushes
// first all the same, to learn whether the prompt could be written), and the
// streams stay synchronised with C stdio, so std::ferror(stdin) sees a read
// error that std::cin only reports as a failed extraction.
#include <climits>
#include <cstdio>
#include <iostream>
#ifdef _WIN32
#include <io.h> // _close
#else
#include <unistd.h> // close
#endif

int main()
{
    constexpr int cap = 10; // rows and columns the matrix holds
    // The error lines, each one literal so that it goes out in one write.
    constexpr const char *end_err =
        "Eroare: intrarea s-a terminat prea devreme\n";
    constexpr const char *num_err =
        "Eroare: se astepta un numar intreg intre -2147483648 si 2147483647\n";
    constexpr const char *max_err = "Eroare: cel mult 10 linii si 10 coloane\n";
    constexpr const char *in_err = "Eroare: intrarea nu poate fi citita\n";
    constexpr const char *out_err = "Eroare: iesirea nu poate fi scrisa\n";
    const char *err = nullptr; // the first problem met, once met

#ifdef _WIN32
    // The Windows C runtime leaves a console or other character device
    // unbuffered, and then writes text one byte at a time. With a buffer,
    // each prompt and line goes out in one write at its flush.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
#endif

    // Reports the first problem only, at the moment it is met, as one line in
    // one write, so that no other writer on the terminal can split it:
    // std::cerr flushes after each insertion.
    auto fail = [&](const char *e) {
        if (err)
            return;
        err = e;
        std::cerr << e;
    };
    // Standard output goes to the user: a write that failed is a problem.
    auto flush = [&] {
        if (!std::cout.flush())
            fail(out_err);
    };

    // Reads one integer, which must not exceed max, and returns it. The
    // prompt is flushed first, so it is seen before the read; if it cannot
    // be, nothing is read, as nobody would see what to answer. After the
    // first problem nothing more is read and every answer is 0, so no read
    // waits for the user.
    auto get = [&](int max) {
        flush();
        if (err)
            return 0;
        int v = 0;
        bool end = (std::cin >> std::ws).eof();
        if (!end)
            std::cin >> v;
        if (std::ferror(stdin))
            fail(in_err);
        else if (end)
            fail(end_err);
        else if (!std::cin)
            fail(num_err);
        else if (v > max)
            fail(max_err);
        return err ? 0 : v;
    };

    std::cout << "Numar linii ";
    int n = get(cap);
    std::cout << "Numar coloane ";
    int m = get(cap);
    int a[cap][cap] = {};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            std::cout << "a[" << i + 1 << "][" << j + 1 << "]=";
            a[i][j] = get(INT_MAX);
        }
    std::cout << "Stergeti elementul ";
    int x = get(INT_MAX);

    // After bad input the matrix holds values never given: list none of them.
    for (int i = 0; i < n && !err; i++)
        for (int j = 0; j < m; j++)
            if (a[i][j] != x)
                std::cout << "a[" << i + 1 << "][" << j + 1 << "]=" << a[i][j]
                          << std::endl;
    flush();
    // Once all is written, standard output is closed too, as a network or
    // FUSE file system may report a failed write only then. Only its file
    // descriptor is closed: the FILE stays open, its buffer emptied by the
    // flush, so the flush that the C++ runtime makes at exit writes nothing
    // and makes no call on the closed descriptor. After a problem it is left
    // open, as a failed flush may leave the buffer full.
#ifdef _WIN32
    if (!err && _close(1) != 0)
#else
    if (!err && close(STDOUT_FILENO) != 0)
#endif
        fail(out_err);
    return err ? 1 : 0;
}

// matrice: reads an integer matrix of at most 10 by 10 and one value, then
// lists every element that differs from the value, each with its own row and
// column counted from 1.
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
    int n = 0, m = 0, a[cap][cap] = {}, x = 0, i = 0, j = 0;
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
        if (!err)
            std::cerr << (err = e);
    };
    // Standard output goes to the user: a write that failed is a problem.
    auto flush = [&] {
        if (!std::cout.flush())
            fail("Eroare: iesirea nu poate fi scrisa\n");
    };

    // Reads one integer into v, which must not exceed max. The prompt is
    // flushed first, so it is seen before the read; if it cannot be, nothing
    // is read, as nobody would see what to answer. After the first problem
    // nothing more is read: v keeps the 0 that every variable starts with,
    // and no read waits for the user.
    auto get = [&](int &v, int max) {
        flush();
        if (err)
            return;
        bool end = (std::cin >> std::ws).eof();
        if (!end)
            std::cin >> v;
        if (std::ferror(stdin))
            fail("Eroare: intrarea nu poate fi citita\n");
        else if (end)
            fail("Eroare: intrarea s-a terminat prea devreme\n");
        else if (!std::cin)
            fail("Eroare: se astepta un numar intreg intre -2147483648 si "
                 "2147483647\n");
        else if (v > max)
            fail("Eroare: cel mult 10 linii si 10 coloane\n");
        if (err)
            v = 0;
    };

    std::cout << "Numar linii ";
    get(n, cap);
    std::cout << "Numar coloane ";
    get(m, cap);
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++) {
            std::cout << "a[" << i + 1 << "][" << j + 1 << "]=";
            get(a[i][j], INT_MAX);
        }
    std::cout << "Stergeti elementul ";
    get(x, INT_MAX);

    // After bad input the matrix holds values never given: list none of them.
    for (i = 0; i < n && !err; i++)
        for (j = 0; j < m; j++)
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
        fail("Eroare: iesirea nu poate fi scrisa\n");
    return err ? 1 : 0;
}

// matrice: reads an integer matrix of at most 10 by 10 and one value, then
// lists every element that differs from the value, each with its own row and
// column counted from 1.
#include <climits>
#include <iostream>

int main()
{
    int n = 0, m = 0, a[10][10] = {}, x = 0, i = 0, j = 0;
    const char *err = nullptr; // the first bad input, once met

    // Reads one integer into v, which must not exceed max. After the first bad
    // input nothing more is read: v keeps its 0 and no read waits for the user.
    // std::cin is tied to std::cout, so the prompt is flushed before the read.
    auto get = [&](int &v, int max) {
        if (err)
            return;
        if ((std::cin >> std::ws).eof())
            err = "Eroare: intrarea s-a terminat prea devreme";
        else if (!(std::cin >> v))
            err = "Eroare: se astepta un numar intreg intre -2147483648 si "
                  "2147483647";
        else if (v > max)
            err = "Eroare: cel mult 10 linii si 10 coloane";
        if (err) {
            v = 0;
            std::cerr << err << '\n';
        }
    };

    std::cout << "Numar linii ";
    get(n, 10);
    std::cout << "Numar coloane ";
    get(m, 10);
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
    return err ? 1 : 0;
}

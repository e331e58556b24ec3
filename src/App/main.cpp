#include <cstdio>

// The program's entry until the user interface exists: it says so and exits
// cleanly, so `make run` works from the first day.
int main()
{
    std::puts("Velmora: the user interface is not built yet; the core libraries and their tests are.");
    return 0;
}

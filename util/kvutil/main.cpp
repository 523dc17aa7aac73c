/*
 * Prints kvutil on standard output and exits with status 1.
 */
#include <cstdio>

int main() {
    std::puts("kvutil");  // PLACEHOLDER
    return 1;
}

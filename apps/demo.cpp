#include <cstdio>

int main() {
    std::printf("lowthrust demo\n");
    return 0;
}

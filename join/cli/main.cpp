#include "version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quiltwell-join %s\n", QUILTWELL_VERSION);
        return 0;
    }
    std::fprintf(stderr, "quiltwell-join: nothing to join yet\n");
    return 2;
}

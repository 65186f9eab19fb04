// Writes the command's manual page: make_man_page rowdecode.1
#include <cstdio>
#include <string>

#include "help_text.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_man_page FILE\n");
        return 2;
    }
    const std::string page = rowdecode::cli::ManPage();
    FILE *file = std::fopen(argv[1], "wb");
    // The last bytes may still sit in stdio's buffer after fwrite, so a full disk can show only at
    // fclose: its result counts towards success too.
    if (!file || std::fwrite(page.data(), 1, page.size(), file) != page.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

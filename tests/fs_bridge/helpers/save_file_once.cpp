// Saves one file as fs_write_file does: save_file_once <path> <content>. The durability tests
// watch it with strace.
#include "fs_bridge/file_operations.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    auto saved = kestrune::fs_bridge::write_file(argv[1], argv[2],
                                                 kestrune::fs_bridge::ContentEncoding::utf8_text);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}

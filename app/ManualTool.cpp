// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the manual page when the program is built:
//   kestrova-manual en|ja VERSION DATE OUTPUT
#include "app/ManualPage.h"

#include <cstdio>
#include <cstring>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "en") != 0 && std::strcmp(argv[1], "ja") != 0)) {
        std::fputs("usage: kestrova-manual en|ja VERSION DATE OUTPUT\n", stderr);
        return 2;
    }
    const HelpLanguage language = std::strcmp(argv[1], "ja") == 0 ? HelpLanguage::Japanese : HelpLanguage::English;
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << ManualPage(ProgramHelp(), language, argv[2], argv[3]);
    out.close();
    if (!out) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}

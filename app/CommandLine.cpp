// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "app/HelpText.h"
#include "app/RepairCommand.h"
#include <cstdio>
#include <cstring>

#ifndef KX_VERSION
#define KX_VERSION "0"
#endif

namespace {

// Qt's own options, and whether each takes a value.
struct QtOption {
    const char* name;
    bool value;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", true}, {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true}, {"-qwindowtitle", true}, {"-session", true},
    {"-style", true}, {"-stylesheet", true}, {"-display", true}, {"-geometry", true}, {"-name", true},
    {"-title", true}, {"-visual", true}, {"-reverse", false}, {"-widgetcount", false}, {"-nograb", false},
    {"-dograb", false}, {"-sync", false},
};

const QtOption* FindQtOption(const char* arg)
{
    for (const QtOption& option : kQtOptions) {
        const size_t n = std::strlen(option.name);
        // "-style fusion" and "-style=fusion" alike.
        if (std::strncmp(arg, option.name, n) == 0 && (arg[n] == '\0' || (option.value && arg[n] == '=')))
            return &option;
    }
    return nullptr;
}

int Refuse(const char* arg)
{
    std::fprintf(stderr,
                 "kestrova: 不明なオプションです: %s\n"
                 "使い方は「kestrova --help」で表示されます。\n",
                 arg);
    return 2;
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(HelpScreen().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
            std::printf("Kestrova %s\n", KX_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--repair") == 0)
            return RunRepairCommand(argc - (i - 1), argv + (i - 1));  // as if it came first
        if (const QtOption* option = FindQtOption(arg)) {
            if (option->value && std::strchr(arg, '=') == nullptr)
                ++i;  // its value
            continue;
        }
        return Refuse(arg);
    }
    return std::nullopt;
}

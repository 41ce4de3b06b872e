// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program says of itself, in one table: `kestrova --help` prints it
// in Japanese, and the manual pages are made from it when the program is
// built (kestrova(1) in English, and in Japanese under ja/), so that the help
// and the manual cannot say different things.
//
// The Japanese text is laid out in lines as a terminal shows them (at most 80
// columns, a Japanese character taking two); the English text is prose that
// the manual's formatter fills. In both, an empty line starts a new
// paragraph, and in English a line that starts with two spaces is an example
// shown as it is.

#include <string>
#include <vector>

enum class HelpLanguage { Japanese, English };

struct HelpText {
    const char* ja;
    const char* en;
    const char* In(HelpLanguage language) const { return language == HelpLanguage::Japanese ? ja : en; }
};

// One item of a section: an option, an exit code, a variable, a file.
struct HelpItem {
    const char* term;      // "-h, --help", "0", "GST_DEBUG"
    const char* argument;  // what an option takes ("FILE"), or null
    HelpText text;
};

struct HelpSection {
    const char* name;      // the manual's own heading: "OPTIONS", "EXIT STATUS", ...
    HelpText heading;      // the heading as the reader sees it
    bool headingInHelp;    // whether --help shows the heading (not for the description)
    HelpText lead;         // the text before the items (empty for none)
    std::vector<HelpItem> items;
};

struct HelpPage {
    HelpText summary;               // the one line of NAME: what the program is
    HelpText usageHeading;          // "使い方" / "SYNOPSIS"
    std::vector<HelpText> usage;    // the command's forms
    std::vector<HelpSection> sections;
};

// The program's help: usage, description, options, exit codes, environment,
// files, and the repair of recordings left unfinished.
const HelpPage& ProgramHelp();

// The help as `kestrova --help` prints it.
std::string HelpScreen(const HelpPage& page = ProgramHelp());

// Columns a line of UTF-8 text takes in a terminal (wide characters count two).
int TerminalColumns(const std::string& line);

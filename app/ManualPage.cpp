// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ManualPage.h"

#include <sstream>
#include <vector>

namespace {

// Text as roff takes it: backslashes and hyphens escaped, and a line that
// would read as a request protected.
std::string Escaped(const std::string& text)
{
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A text in the page. Japanese keeps its lines (roff cannot break a line of
// Japanese); English is filled, with its examples as they are.
// `paragraph` is the request that starts a later paragraph.
void Text(std::ostream& out, const std::string& text, HelpLanguage language, const char* paragraph)
{
    if (language == HelpLanguage::Japanese) {
        out << ".nf\n";
        for (const std::string& line : Lines(text))
            out << (line.empty() ? std::string(".sp") : Escaped(line)) << '\n';
        out << ".fi\n";
        return;
    }
    bool example = false;
    for (const std::string& line : Lines(text)) {
        const bool exampleLine = line.rfind("  ", 0) == 0;
        if (exampleLine && !example)
            out << ".IP\n.EX\n";
        else if (!exampleLine && example)
            out << ".EE\n";
        example = exampleLine;
        if (line.empty())
            out << paragraph << '\n';
        else
            out << Escaped(exampleLine ? line.substr(2) : line) << '\n';
    }
    if (example)
        out << ".EE\n";
}

// The term of an item in bold, an option's argument in italics.
void Term(std::ostream& out, const HelpItem& item)
{
    if (item.argument)
        out << ".BI \"" << Escaped(item.term) << " \" " << Escaped(item.argument) << '\n';
    else
        out << ".B \"" << Escaped(item.term) << "\"\n";
}

}  // namespace

std::string ManualPage(const HelpPage& page, HelpLanguage language, const std::string& version,
                       const std::string& date)
{
    const bool ja = language == HelpLanguage::Japanese;
    std::ostringstream out;
    out << ".\\\" Made from the program's help (app/HelpText.cpp) when it is built.\n";
    out << ".nr HY 0\n";  // no hyphens: words and paths stay whole
    out << ".TH KESTROVA 1 \"" << date << "\" \"Kestrova " << version << "\" \""
        << (ja ? "ユーザーコマンド" : "User Commands") << "\"\n";
    out << ".SH " << (ja ? "名前" : "NAME") << '\n';
    out << "kestrova \\- " << Escaped(page.summary.In(language)) << '\n';
    out << ".SH " << Escaped(page.usageHeading.In(language)) << '\n';
    for (size_t i = 0; i < page.usage.size(); ++i) {
        if (i > 0)
            out << ".br\n";
        out << Escaped(page.usage[i].In(language)) << '\n';
    }
    for (const HelpSection& section : page.sections) {
        out << ".SH \"" << Escaped(section.heading.In(language)) << "\"\n";
        if (*section.lead.In(language))
            Text(out, section.lead.In(language), language, ".PP");
        for (const HelpItem& item : section.items) {
            out << ".TP\n";
            Term(out, item);
            Text(out, item.text.In(language), language, ".IP");
        }
    }
    return out.str();
}

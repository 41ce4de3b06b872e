// SPDX-License-Identifier: GPL-3.0-or-later
// `kestrova --help` and the manual pages say the same: both are made from
// the program's help table, and each shows every entry of it, within 80
// columns, and man shows the pages without a warning.
#include "app/HelpText.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct ToolOutput {
    int code = -1;
    QString out;
    QString err;
};

ToolOutput RunTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The page as man shows it on a terminal of 80 columns, with groff's
// warnings on the standard error.
ToolOutput ShowManualPage(const QString& page)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
    return RunTool(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                           QStringLiteral("-l"), page},
                   environment);
}

// Text without its white space: what a reader finds in the page, however
// the formatter filled its lines.
QString Bare(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

void ExpectWithin80Columns(const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n')))
        EXPECT_LE(TerminalColumns(line.toStdString()), 80) << line.toStdString();
}

// Every heading, term and text of the table in `shown`: the help leaves out
// the one-line summary and the description's heading, a manual page nothing.
void ExpectEveryEntry(const QString& shown, HelpLanguage language, bool help)
{
    const HelpPage& page = ProgramHelp();
    const QString bare = Bare(shown);
    if (!help) {
        EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(page.summary.In(language))))) << page.summary.In(language);
    }
    for (const HelpText& usage : page.usage)
        EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(usage.In(language))))) << usage.In(language);
    for (const HelpSection& section : page.sections) {
        if (!help || section.headingInHelp) {
            EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(section.heading.In(language))))) << section.name;
        }
        EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(section.lead.In(language))))) << section.name;
        for (const HelpItem& item : section.items) {
            EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(item.term)))) << item.term;
            EXPECT_TRUE(bare.contains(Bare(QString::fromUtf8(item.text.In(language))))) << item.text.In(language);
        }
    }
}

}  // namespace

TEST(Manual, HelpPrintsTheTableInJapaneseWithin80Columns)
{
    const ToolOutput help = RunTool(QStringLiteral(KX_PROGRAM), {QStringLiteral("--help")});
    ASSERT_EQ(help.code, 0);
    EXPECT_EQ(help.out.toStdString(), HelpScreen());
    ExpectWithin80Columns(help.out);
    ExpectEveryEntry(help.out, HelpLanguage::Japanese, true);
    // Every part of the page is in both languages.
    for (const HelpSection& section : ProgramHelp().sections) {
        EXPECT_EQ(*section.lead.ja == '\0', *section.lead.en == '\0') << section.name;
        for (const HelpItem& item : section.items)
            EXPECT_TRUE(*item.text.ja && *item.text.en) << item.term;
    }
}

TEST(Manual, EachManualPageShowsEveryEntryWithoutAWarning)
{
    const struct {
        const char* folder;
        HelpLanguage language;
        const char* name;  // the first heading
    } pages[] = {
        {"man1", HelpLanguage::English, "NAME"},
        {"ja/man1", HelpLanguage::Japanese, "名前"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.folder);
        const QString source = QDir(QStringLiteral(KX_MANUAL_DIR)).filePath(QString::fromLatin1(page.folder) +
                                                                             QStringLiteral("/kestrova.1"));
        QFile roff(source);
        ASSERT_TRUE(roff.open(QIODevice::ReadOnly));
        // What is installed is the same page, compressed.
        EXPECT_EQ(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), source + QStringLiteral(".gz")}).out,
                  QString::fromUtf8(roff.readAll()));
        const ToolOutput shown = ShowManualPage(source);
        ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
        EXPECT_EQ(shown.err.toStdString(), "");
        EXPECT_TRUE(shown.out.contains(QStringLiteral("\n%1\n       kestrova - ").arg(QString::fromUtf8(page.name))))
            << shown.out.toStdString();
        ExpectWithin80Columns(shown.out);
        ExpectEveryEntry(shown.out, page.language, false);
    }
}

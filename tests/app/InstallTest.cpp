// SPDX-License-Identifier: GPL-3.0-or-later
// What `cmake --install` puts on a machine: the program, what a desktop needs
// to show it in its menu (each accepted by the desktop's own checker), its
// manual pages, copyright and changelog.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code = -1;
    QString output;
};

ToolRun RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

}  // namespace

TEST(Install, TheProgramAndItsMenuEntryAreInstalledAndValidAndNoTestDeviceIs)
{
    QTemporaryDir prefix;
    const ToolRun install = RunTool(QStringLiteral(KX_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(KX_BUILD_DIR), QStringLiteral("--prefix"),
                                 prefix.path()});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    QStringList installed;
    QDirIterator it(prefix.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        installed << QDir(prefix.path()).relativeFilePath(it.next());
    installed.sort();
    EXPECT_EQ(installed, (QStringList{QStringLiteral("bin/kestrova"),
                                      QStringLiteral("share/applications/org.kestrova.Kestrova.desktop"),
                                      QStringLiteral("share/doc/kestrova/changelog.gz"),
                                      QStringLiteral("share/doc/kestrova/copyright"),
                                      QStringLiteral("share/icons/hicolor/scalable/apps/org.kestrova.Kestrova.svg"),
                                      QStringLiteral("share/man/ja/man1/kestrova.1.gz"),
                                      QStringLiteral("share/man/man1/kestrova.1.gz"),
                                      QStringLiteral("share/metainfo/org.kestrova.Kestrova.metainfo.xml")}));

    const ToolRun desktop = RunTool(QStringLiteral("desktop-file-validate"),
                                {prefix.filePath(QStringLiteral("share/applications/org.kestrova.Kestrova.desktop"))});
    EXPECT_EQ(desktop.code, 0) << desktop.output.toStdString();
    EXPECT_TRUE(desktop.output.trimmed().isEmpty()) << desktop.output.toStdString();
    const ToolRun metainfo = RunTool(
        QStringLiteral("appstreamcli"),
        {QStringLiteral("validate"), QStringLiteral("--no-net"),
         prefix.filePath(QStringLiteral("share/metainfo/org.kestrova.Kestrova.metainfo.xml"))});
    EXPECT_EQ(metainfo.code, 0) << metainfo.output.toStdString();

    // man finds the installed page; the Japanese one shows (man picks it in
    // a Japanese locale).
    const ToolRun man = RunTool(QStringLiteral("man"), {QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-M"),
                                                        prefix.filePath(QStringLiteral("share/man")),
                                                        QStringLiteral("kestrova")});
    EXPECT_EQ(man.code, 0) << man.output.toStdString();
    EXPECT_TRUE(man.output.contains(QStringLiteral("\nNAME\n       kestrova - "))) << man.output.toStdString();
    const ToolRun japanese =
        RunTool(QStringLiteral("man"), {QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-l"),
                                        prefix.filePath(QStringLiteral("share/man/ja/man1/kestrova.1.gz"))});
    EXPECT_EQ(japanese.code, 0) << japanese.output.toStdString();
    EXPECT_TRUE(japanese.output.contains(QStringLiteral("\n名前\n       kestrova - "))) << japanese.output.toStdString();

    // The installed program runs.
    const ToolRun version = RunTool(prefix.filePath(QStringLiteral("bin/kestrova")), {QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.output.startsWith(QStringLiteral("Kestrova "))) << version.output.toStdString();
}

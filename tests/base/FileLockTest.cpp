// SPDX-License-Identifier: GPL-3.0-or-later
// FileLock on what a path may name: only a regular file is opened and
// locked; anything else is refused from its metadata, without an open that
// could wait (a FIFO) or act on a device.
#include "base/FileLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Refusal = FileLock::Refusal;
using Links = FileLock::Links;

TEST(FileLock, LocksOnlyARegularFileAndSaysWhyNot) {
    QTemporaryDir dir;
    auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    auto local = [](const QString& path) { return QFile::encodeName(path); };
    QFile file(at("file.wmv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
    file.close();
    ASSERT_EQ(::mkfifo(local(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::symlink(local(at("file.wmv")).constData(), local(at("link")).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    ASSERT_EQ(::symlink(local(at("real")).constData(), local(at("linked-folder")).constData()), 0);
    QFile inside(at("real/inside.wmv"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();

    struct Case {
        const char* name;
        QString path;
        Links links;
        Refusal why;  // None: held
        const char* says;
    };
    const Case cases[] = {
        {"a regular file", at("file.wmv"), Links::Refuse, Refusal::None, ""},
        {"a FIFO", at("fifo"), Links::Follow, Refusal::NotRegular, "a FIFO"},
        {"a directory", at("folder"), Links::Follow, Refusal::NotRegular, "a directory"},
        {"a device", QStringLiteral("/dev/null"), Links::Follow, Refusal::NotRegular, "a device"},
        {"nothing", at("missing.wmv"), Links::Follow, Refusal::Missing, "no such file"},
        {"a link, followed", at("link"), Links::Follow, Refusal::None, ""},
        {"a link, refused", at("link"), Links::Refuse, Refusal::ThroughLink, "symbolic link"},
        {"a linked folder, refused", at("linked-folder/inside.wmv"), Links::Refuse, Refusal::ThroughLink,
         "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileLock lock(c.path, c.links);
        EXPECT_FALSE(lock.Busy());
        EXPECT_EQ(lock.Why(), c.why);
        EXPECT_EQ(lock.Held(), c.why == Refusal::None);
        EXPECT_EQ(lock.Held(), lock.Descriptor() >= 0);
        EXPECT_TRUE(lock.Error().contains(QLatin1String(c.says))) << lock.Error().toStdString();
        if (lock.Held()) {
            struct stat st {};
            ASSERT_EQ(::fstat(lock.Descriptor(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(::fcntl(lock.Descriptor(), F_GETFL) & O_ACCMODE, O_RDWR);
        }
    }
}

TEST(FileLock, AFileLockedElsewhereIsBusy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.wmv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
    file.close();
    const FileLock first(path);
    ASSERT_TRUE(first.Held());
    const FileLock second(path);
    EXPECT_TRUE(second.Busy());
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Why(), Refusal::None);
    EXPECT_EQ(second.Error(), QStringLiteral("a recording is being written into it"));
}

}  // namespace

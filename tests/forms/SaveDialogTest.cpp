// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog looks at folders without reading the files in them: a file
// that never answers a read (/proc/kmsg, a FIFO) cannot hang the program.
#include "forms/FileTypeProvider.h"
#include "forms/SaveDialog.h"
#include "tests/support/ModalWatcher.h"
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The names of the files in a folder that were opened while it was watched.
class OpenedFiles {
public:
    explicit OpenedFiles(const QString& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenedFiles()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }

    QStringList Take()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The folder itself is opened to be listed; its files must not be.
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names << QString::fromUtf8(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        names.removeDuplicates();
        return names;
    }

private:
    int fd_;
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
}  // namespace

TEST(SaveDialog, LooksAtAFolderWithoutReadingItsFiles)
{
    QTemporaryDir dir;
    // Files whose names do not tell what they are (Qt's own dialog reads
    // their first bytes to find out), one that does, a FIFO and a folder.
    WriteFile(dir.filePath(QStringLiteral("notes")), "%PDF-1.4\n% a document without a name that says so\n");
    WriteFile(dir.filePath(QStringLiteral("README")), "plain text\n");
    WriteFile(dir.filePath(QStringLiteral("earlier.wmv")), QByteArray(64, '\0'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    OpenedFiles opened(dir.path());
    ASSERT_TRUE(opened.Watching());

    QWidget owner;
    TSaveDialog save(&owner);
    // Every file shown, so that the test can wait until the dialog knows each
    // one (with "*.wmv" the others are looked at all the same, but hidden).
    save.Filter = QStringLiteral("all|*");
    save.DefaultExt = QStringLiteral("wmv");
    save.InitialDir = dir.path();
    QMap<QString, QString> types;
    bool listed = false;
    ModalWatcher watcher;
    watcher.Then([&](QWidget* modal) {
        auto* model = modal->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        // Wait until the dialog knows every entry's type.
        const QModelIndex folder = model->index(dir.path());
        const QStringList shown = {QStringLiteral("notes"), QStringLiteral("README"), QStringLiteral("earlier.wmv"),
                                   QStringLiteral("folder")};
        listed = QTest::qWaitFor([&] {
            types.clear();
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QModelIndex index = model->index(row, 0, folder);
                types[model->fileName(index)] = model->type(index);
            }
            for (const QString& name : shown)
                if (types.value(name).isEmpty())
                    return false;
            return true;
        }, 20000);
        // The user types the FIFO's name, and then a file of the system that
        // never answers a read: the dialog goes on answering.
        for (const QString& typed : {QStringLiteral("pipe"), dir.filePath(QStringLiteral("pipe"))}) {
            if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(typed);
        }
        ModalWatcher::Close(modal);
    });
    EXPECT_FALSE(save.Execute());
    QStringList seen;
    for (auto it = types.begin(); it != types.end(); ++it)
        seen << it.key() + QLatin1Char('=') + it.value();
    ASSERT_TRUE(listed) << "the dialog never listed the folder: " << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(opened.Take().join(QLatin1Char(' ')).toStdString(), "") << "the dialog read files the user only looked at";
    EXPECT_EQ(types.value(QStringLiteral("folder")).toStdString(), "フォルダー");
    if (types.contains(QStringLiteral("pipe"))) {  // listed only where the dialog shows system files
        EXPECT_EQ(types.value(QStringLiteral("pipe")).toStdString(), "特殊ファイル");
    }
    EXPECT_EQ(types.value(QStringLiteral("notes")).toStdString(), "ファイル");  // by its name: nothing known
}

TEST(SaveDialog, FileTypesComeFromNamesAlone)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("notes")), "%PDF-1.4\n");
    const TFileTypeProvider types;
    const QFileInfo notes(dir.filePath(QStringLiteral("notes")));
    EXPECT_EQ(types.type(notes), QStringLiteral("ファイル"));
    EXPECT_EQ(types.type(QFileInfo(dir.path())), QStringLiteral("フォルダー"));
    EXPECT_EQ(types.type(QFileInfo(QStringLiteral("/"))), QStringLiteral("ドライブ"));
    EXPECT_FALSE(types.icon(notes).isNull());
    // A name that tells: the type's own description.
    WriteFile(dir.filePath(QStringLiteral("clip.wmv")), QByteArray());
    EXPECT_NE(types.type(QFileInfo(dir.filePath(QStringLiteral("clip.wmv")))), QStringLiteral("ファイル"));
}

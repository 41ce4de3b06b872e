// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user runs it, for tests that drive it or end it from
// outside (signals, kill -9, a stop of the process, a lost display): its own
// start-up and event loop, with the recording started by answering its
// dialogs. Prints "recording" once the file is being written and the preview
// shows the camera; the program then runs until it ends.
//   kestrova-recording-child FILE [--camera NAME] [--microphone NAME]
//                            [--video-format TEXT] [--steps]
// It records from the test camera and microphone in their first formats
// unless others are named (--video-format: the first of the camera's formats
// whose description contains TEXT). With --steps it prints "shown <class>"
// once each of its modal windows is on the screen ("not shown <class>" when
// the display did not show it) and answers it after the
// line "next" on its standard input; once recording it takes commands there:
// "stop" (prints "stopped" once the file is finished), "status" (prints the
// status log, one line each, then "end"), "files" (prints the files mapped
// into the process, one a line, then "end") and "close" (closes the main
// window). The environment is the test's.
#include "app/Startup.h"
#include "forms/Application.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <gst/gst.h>
#include <unistd.h>

namespace {

struct Arguments {
    QString file;
    QString camera = kTestCamera;
    QString microphone = kTestMicrophone;
    QString videoFormat;
    bool steps = false;
};

std::optional<Arguments> Parse(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Arguments a;
    a.file = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--steps")
            a.steps = true;
        else if (arg == "--camera" && hasValue)
            a.camera = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--microphone" && hasValue)
            a.microphone = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--video-format" && hasValue)
            a.videoFormat = QString::fromLocal8Bit(argv[++i]);
        else
            return std::nullopt;
    }
    return a;
}

void Say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The lines that come on the standard input.
class InputLines : public QObject {
public:
    InputLines() : notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                notifier_.setEnabled(false);
                return;
            }
            pending_.append(buffer, int(n));
            for (int end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1))
                lines_.push_back(pending_.left(end));
            if (!lines_.empty() && onLine_)
                QTimer::singleShot(0, this, [this] { Deliver(); });
        });
    }
    // Waits (bounded: 2 minutes) for the next line; empty when none came.
    QByteArray Next()
    {
        return QTest::qWaitFor([this] { return !lines_.empty(); }, 120000) ? Take() : QByteArray();
    }
    // From now on every line goes to `onLine`, from the event loop.
    void Follow(std::function<void(const QByteArray&)> onLine)
    {
        onLine_ = std::move(onLine);
        Deliver();
    }

private:
    QByteArray Take()
    {
        if (lines_.empty())
            return {};
        QByteArray line = lines_.front();
        lines_.pop_front();
        return line;
    }
    void Deliver()
    {
        while (!lines_.empty())
            onLine_(Take());
    }

    QSocketNotifier notifier_;
    QByteArray pending_;
    std::deque<QByteArray> lines_;
    std::function<void(const QByteArray&)> onLine_;
};

// The files mapped into this process: libraries, plugins, fonts, translations.
QStringList MappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    QSet<QString> seen;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf(" /");
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash + 1));
        if (!seen.contains(file)) {
            seen.insert(file);
            files << file;
        }
    }
    return files;
}

void ChooseFormat(TListBox* formats, const QString& text)
{
    for (int i = 0; i < formats->count(); ++i)
        if (formats->item(i)->text().contains(text)) {
            formats->setCurrentRow(i);
            return;
        }
}

void AnswerDialogs(ModalWatcher& watcher, const Arguments& a)
{
    watcher
        .Then([a](QWidget*) {
            ChooseRows(F_SelectVideo->LB_VideoDevice, a.camera, F_SelectVideo->LB_VideoMediaType,
                       a.videoFormat.isEmpty() ? 0 : -1);
            if (!a.videoFormat.isEmpty())
                ChooseFormat(F_SelectVideo->LB_VideoMediaType, a.videoFormat);
            F_SelectVideo->B_Ok->click();
        })
        .Then([a](QWidget*) {
            ChooseRows(F_SelectAudio->LB_AudioDevice, a.microphone, F_SelectAudio->LB_AudioMediaType, 0);
            F_SelectAudio->B_Ok->click();
        });
    AnswerSaveDialog(watcher, a.file);
}

void Command(const QByteArray& command)
{
    if (command == "stop") {
        Say(ClickStopAndWait(*F_Main) ? "stopped" : "not stopped");
    } else if (command == "files") {
        for (const QString& file : MappedFiles())
            Say(file.toLocal8Bit());
        Say("end");
    } else if (command == "status") {
        for (const QString& line : F_Main->StatusLines())
            Say(line.toUtf8());
        Say("end");
    } else if (command == "close") {
        F_Main->close();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Arguments> arguments = Parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr,
                     "usage: %s FILE [--camera NAME] [--microphone NAME] [--video-format TEXT] [--steps]\n",
                     argv[0]);
        return 2;
    }
    gst_init(nullptr, nullptr);
    TApplication application(argc, argv);
    ModalWatcher watcher;
    InputLines input;
    if (arguments->steps)
        watcher.BeforeEach([&input](QWidget* modal) {
            // On the screen, painted, and the picture handed to the display.
            const bool exposed = QTest::qWaitForWindowExposed(modal, 20000);
            modal->repaint();
            QCoreApplication::processEvents();
            Say((exposed ? "shown " : "not shown ") + QByteArray(modal->metaObject()->className()));
            input.Next();
        });
    QTimer::singleShot(0, [&] {
        AnswerDialogs(watcher, *arguments);
        F_Main->B_Start->click();
        const bool recording = F_Main->B_Stop->isEnabled() && WaitForPreviewFrames(*F_Main, 15);
        Say(recording ? "recording" : "not recording");
        if (arguments->steps)
            input.Follow(Command);
    });
    return RunApplication();
}

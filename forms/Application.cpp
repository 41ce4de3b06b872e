// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/Application.h"
#include "base/Exceptions.h"
#include "base/JapaneseText.h"
#include "base/LogCategories.h"
#include <QMessageBox>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const QString& title)
{
    title_ = title;
    setApplicationDisplayName(QString());
    setApplicationName(title);
}

QString ErrorBoxText(const QString& message)
{
    if (message.isEmpty() || message.back() <= QLatin1Char('.') || IsJapaneseStop(message.back()))
        return message;
    return message + FullStopAfter(message.back());
}

void TApplication::HandleException(const std::exception& e)
{
    const auto* ours = dynamic_cast<const Exception*>(&e);
    // The program's errors are in the user's words; any other (a library's,
    // the runtime's) is English and goes to the log only.
    if (!ours)
        qCWarning(lcUi).noquote() << "error not of the program:" << QString::fromUtf8(e.what());
    const QString message = ours ? ours->Message() : QStringLiteral("予期しないエラーが発生しました");
    qCWarning(lcUi).noquote() << QStringLiteral("error shown (%1):").arg(QString::fromUtf8(ours ? ours->ClassName() : "std::exception"))
                              << message;
    QMessageBox box(QMessageBox::Critical, title_, ErrorBoxText(message), QMessageBox::Ok, activeWindow());
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleException(e);
        return true;
    }
}

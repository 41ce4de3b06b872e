// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's error classes. Every error that an event handler lets escape
// is one of these; the application's default handler shows Message().

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    // Class name as shown by the unhandled-error box ("EListError", ...).
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A position that does not exist in a list or a child collection.
class EListError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EListError"; }
    // "リストのインデックスが範囲を超えています (index)"
    static EListError IndexOutOfBounds(int index);
};

// A strict interface query that the object cannot answer.
class EIntfCastError : public Exception {
public:
    EIntfCastError();
    const char* ClassName() const override { return "EIntfCastError"; }
};

// A capture device that cannot be used, in the user's words:
// "デバイスを開けません: <device> (<reason>)".
class EDeviceError : public Exception {
public:
    EDeviceError(const QString& device, const QString& reason);
    const char* ClassName() const override { return "EDeviceError"; }
};

// A failed internal check, with the source place in the message.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(const QString& text, const char* file, int line);
    const char* ClassName() const override { return "EAssertionFailed"; }
};

#define KX_ASSERT(cond, text) \
    do { if (!(cond)) throw EAssertionFailed((text), __FILE__, __LINE__); } while (0)

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media error: the framework refused to run, stop or clear the graph, or
// to set up the renderer. Its text is the description of the failure in the
// user's words (Japanese: GErrorText.h, DescribeHResult) followed by
// " ($XXXXXXXX)." with the 32-bit failure code.
//
// Failure codes. GStreamer reports errors as GError domains and codes; the
// program speaks 32-bit codes, so each is mapped (HResultFromGError):
//   resource NOT_FOUND                        0x80070003  path not found
//   resource OPEN_READ/OPEN_WRITE/
//            OPEN_READ_WRITE/NOT_AUTHORIZED   0x80070005  access denied
//   resource BUSY                             0x800700AA  the device is busy
//   resource NO_SPACE_LEFT                    0x80070070  disk full
//   resource READ                             0x8007001E  read fault (device lost)
//   resource WRITE / SYNC / CLOSE             0x8007001D  write fault
//   stream FORMAT / WRONG_TYPE / DECODE /
//          TYPE_NOT_FOUND / core NEGOTIATION  0x80040207  no acceptable media types
//   core MISSING_PLUGIN / stream CODEC_NOT_FOUND
//                                             0x80040217  cannot connect
//   anything else                             0x80004005  unspecified failure
// A state change refused without an error message gets 0x80004005.

#include "base/Exceptions.h"
#include "base/HResult.h"
#include <gst/gst.h>

constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = HRESULT(0x80040207u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = HRESULT(0x80040217u);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = HRESULT(0x80040200u);
constexpr HRESULT HR_PATH_NOT_FOUND = HRESULT(0x80070003u);
constexpr HRESULT HR_ACCESS_DENIED = HRESULT(0x80070005u);
constexpr HRESULT HR_BUSY = HRESULT(0x800700AAu);
constexpr HRESULT HR_DISK_FULL = HRESULT(0x80070070u);
constexpr HRESULT HR_READ_FAULT = HRESULT(0x8007001Eu);
constexpr HRESULT HR_WRITE_FAULT = HRESULT(0x8007001Du);
constexpr HRESULT HR_SHARING_VIOLATION = HRESULT(0x80070020u);  // the file is in use

// What the running graph reports went wrong: the failure code, the name of
// the component whose element raised it (empty for an element the graph
// builder inserted) and the description in the user's words (GErrorText).
struct MediaFailure {
    HRESULT code = E_FAIL;
    QString component;
    QString message;
};

class EMediaError : public Exception {
public:
    EMediaError(const QString& description, HRESULT code);
    HRESULT Code() const { return code_; }
    const char* ClassName() const override { return "EMediaError"; }

    // From an error message of the graph's bus, in the user's words
    // (GErrorText); the element's own message belongs in the log.
    static EMediaError FromGError(const GError* error);

private:
    HRESULT code_;
};

HRESULT HResultFromGError(const GError* error);
// The description of a failure code in the user's words (Japanese).
QString DescribeHResult(HRESULT code);

// An error or warning message of a bus as the log tells it: the element that
// raised it, the framework's description and its debug text.
QString MessageReport(GstMessage* message);

#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The user's words for an error that GStreamer reports. An element's message
// is English (or the desktop's language) and names internals; the program
// shows a Japanese phrase for the error's domain and code instead, and the
// element's own message goes to the log with its debug text (MessageReport).
// Pure functions; any thread.

#include <QString>
#include <gst/gst.h>

// The phrase for `error`: an element that reports a bare system error
// ("Device or resource busy") gets that error's phrase (ErrnoText.h);
// otherwise the phrase of its domain and code, e.g. resource BUSY:
// "リソースが使用中です". A domain GStreamer does not define gets the
// phrase of the failure code it maps to (DescribeHResult).
QString GErrorText(const GError* error);
// The same, told by the element's debug text where that says more: a write
// to a file that failed names the system's reason at its end ("Error while
// writing to file descriptor 12: Read-only file system"), and the user reads
// that reason's phrase (読み取り専用のファイルシステムです) in place of the
// bare "cannot write".
QString GErrorText(const GError* error, const char* debug);

// The phrase of one code of GStreamer's four error domains (core, library,
// resource, stream), or empty for a domain or code without one.
QString GstErrorCodeText(GQuark domain, int code);

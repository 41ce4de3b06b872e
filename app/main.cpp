// SPDX-License-Identifier: GPL-3.0-or-later
// Kestrova: records a camera and a microphone into a Windows Media file.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "forms/Application.h"
#include <gst/gst.h>

int main(int argc, char** argv)
{
    if (const auto code = RunCommandLine(argc, argv))
        return *code;
    gst_init(nullptr, nullptr);
    TApplication application(argc, argv);
    const int code = RunApplication();
    return code;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: caps from their text, and caps as text for messages.
#pragma once

#include "media/gst/GstPtr.h"

#include <gtest/gtest.h>

#include <string>

namespace testcaps {

inline gst::Caps Parse(const char* text)
{
    gst::Caps caps(gst_caps_from_string(text), gst::Adopt);
    EXPECT_TRUE(caps) << "unparsable caps: " << text;
    return caps;
}

inline std::string ToString(const GstCaps* caps)
{
    if (!caps)
        return "(none)";
    gst::String s(gst_caps_to_string(caps));
    return s.get();
}

}  // namespace testcaps

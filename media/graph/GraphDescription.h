// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graph as the log shows it: each element with its type, nested as the
// bins hold them, and each link with the caps that flow through it.
#include <QString>
#include <gst/gst.h>

QString DescribeGraph(GstElement* top);

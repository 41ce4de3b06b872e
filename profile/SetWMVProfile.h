// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer's profile, synthesized from the chosen frame size and the
// quality slider's position when a recording starts.

class TASFWriter;
class TFilterGraph;
class TXMLDocument;

// Activates the graph and gives the writer the profile for a frame of w x h
// at `quality` (1-20); the system's 56 kbps video profile when none can be
// made. Nothing more when the graph has no writer filter.
void SetWMVProfile(TXMLDocument& xml, TFilterGraph& graph, TASFWriter& writer, int quality, int w, int h);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fix-up of the muxer's output on its way to the file. A probe on
// asfmux's src pad hands every buffer, with the byte offset asfmux meant for
// it (taken from its BYTES segments), to asf::AsfOutputRewriter; the file
// gets what the rewrite makes of it: a header that tells the truth about its
// streams, packets with error correction data and consistent times.
//
// asfmux is set to write packets kErrorCorrectionBytes short of kPacketSize
// and to leave kHeaderRoom bytes of padding in the header, which the rewrite
// fills (AsfHeaderEdit.h, AsfPacketEdit.h).

#include "media/writer/AsfEncoding.h"
#include <QtGlobal>
#include <gst/gst.h>
#include <memory>
#include <mutex>

namespace asf {
class AsfOutputRewriter;
}

class MuxerOutputFix {
public:
    static constexpr guint kPacketSize = 4800;
    static constexpr guint kErrorCorrectionBytes = 3;
    static constexpr guint64 kHeaderRoom = 1024;

    // Sets the muxer's packet size and header padding and puts the probe on
    // its src pad. The probe shares the returned state.
    static std::shared_ptr<MuxerOutputFix> Install(GstElement* asfmux);
    ~MuxerOutputFix();

    // A new file from here on, declaring what `encoding` makes of it, and
    // created now. Until the first call the output passes unchanged.
    void Begin(const AsfEncoding& encoding);

private:
    MuxerOutputFix();
    static GstPadProbeReturn OnOutput(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    std::mutex mutex_;
    std::unique_ptr<asf::AsfOutputRewriter> rewriter_;  // this run's, guarded by mutex_
    bool problemTold_ = false;  // the rewrite's first problem was logged; guarded by mutex_
    qint64 position_ = 0;  // where asfmux's next buffer goes, in its reckoning; guarded by mutex_
};

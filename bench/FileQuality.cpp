// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/FileQuality.h"

#include "bench/PictureQuality.h"
#include "testdevices/FrameStamp.h"
#include "tests/support/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The most bits in any window [t, t + 1 s) that starts at a packet at least
// a second after the first one.
double WorstSecond(const std::vector<ProbedPacket>& packets)
{
    double worst = 0;
    std::size_t end = 0;
    std::int64_t bytes = 0;
    // bytes holds the sum of packets begin up to, not including, end. Both indexes only move
    // forward, so the whole scan takes linear time.
    for (std::size_t begin = 0; begin < packets.size(); ++begin) {
        if (end < begin) {
            end = begin;
            bytes = 0;
        }
        // The small tolerance keeps out a packet due exactly one second later whose time was
        // rounded slightly down. At 30 evenly spaced packets a second, the window from packet 0
        // takes packets 0 to 29.
        while (end < packets.size() && packets[end].time < packets[begin].time + 1.0 - 1e-6)
            bytes += packets[end++].bytes;
        if (packets[begin].time >= packets.front().time + 1.0 - 1e-6)
            worst = std::max(worst, 8.0 * double(bytes));
        bytes -= packets[begin].bytes;
    }
    return worst;
}

}  // namespace

FileQuality MeasureFile(const QString& path, const SourcePicture& source, double framesPerSecond)
{
    FileQuality q;
    const std::vector<ProbedPacket> packets = StreamPackets(path, QStringLiteral("video"));
    if (packets.empty()) {
        q.error = QStringLiteral("no video packets");
        return q;
    }
    std::int64_t bytes = 0;
    for (const ProbedPacket& p : packets) {
        bytes += p.bytes;
        if (p.key)
            q.largestKey = std::max(q.largestKey, p.bytes);
    }
    // The last packet's time is only its start, so one frame time is added: 300 packets at 30 a
    // second span 299/30 s and count as 10 s.
    q.seconds = packets.back().time - packets.front().time + 1.0 / framesPerSecond;
    q.bitrate = 8.0 * double(bytes) / q.seconds;
    q.worstSecond = WorstSecond(packets);

    double squaredErrors = 0, ssims = 0;
    q.worstPsnr = 99;
    std::optional<std::uint16_t> lastStamp;
    std::uint64_t slot = 0;
    int run = 0;
    const bool read = ForEachI420Frame(path, [&](const std::uint8_t* picture, int width, int height) {
        // The count goes on after an error, while the return below keeps the first message from
        // being overwritten.
        const std::size_t at = std::size_t(q.pictures++);
        if (!q.error.isEmpty())
            return;
        if (at >= packets.size()) {
            q.error = QStringLiteral("more pictures than packets");
            return;
        }
        const std::optional<std::uint16_t> stamp = framestamp::ReadStamp(picture, width, width, height);
        if (!stamp) {
            q.error = QStringLiteral("picture %1 has no readable stamp").arg(at);
            return;
        }
        if (lastStamp && *stamp == *lastStamp) {
            // The gap in frame times, rounded to absorb coarse timestamps: 0.1 s at 30 a second is
            // 3, so slot 40 becomes 43. The floor of 1 moves the slot on even when two packets
            // have the same time.
            const double step = (packets[at].time - packets[at - 1].time) * framesPerSecond;
            slot += std::uint64_t(std::max(1.0, std::round(step)));
            ++q.repeated;
            // The first showing is not counted: stamps 7, 7, 7 give two repeats and a run of 2.
            q.longestRun = std::max(q.longestRun, ++run);
        } else {
            // Stamps count frames modulo 65536; recordings here are shorter.
            slot = *stamp;
            run = 0;
        }
        // This keeps the stamp seen in the picture, not the slot, so a third identical picture is
        // still recognised as a repeat after the slot has moved on.
        lastStamp = stamp;
        const std::uint8_t* own = source(slot);
        if (!own) {
            q.error = QStringLiteral("no camera frame %1").arg(slot);
            return;
        }
        const PictureScore score = ComparePictures(picture, own, width, height);
        // Squared errors are summed and turned into dB once at the end; averaging the dB values
        // would give another figure.
        squaredErrors += score.mse;
        ssims += score.ssim;
        q.worstPsnr = std::min(q.worstPsnr, Psnr(score.mse));
    });
    if (q.error.isEmpty() && !read)
        q.error = QStringLiteral("ffmpeg did not decode the file to its end");
    if (q.error.isEmpty() && q.pictures != int(packets.size()))
        q.error = QStringLiteral("%1 pictures from %2 packets").arg(q.pictures).arg(packets.size());
    if (q.pictures > 0) {
        q.psnr = Psnr(squaredErrors / q.pictures);
        q.ssim = ssims / q.pictures;
    }
    return q;
}

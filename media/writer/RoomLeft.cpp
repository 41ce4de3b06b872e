// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/RoomLeft.h"
#include "media/writer/DiskGuard.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <algorithm>

void FileGrowth::Add(double seconds, std::uint64_t bytes)
{
    sizes_.emplace_back(seconds, bytes);
    while (sizes_.size() > 2 && sizes_.back().first - sizes_[1].first >= kWindowSeconds)
        sizes_.pop_front();
}

std::optional<double> FileGrowth::BytesPerSecond() const
{
    if (sizes_.size() < 2)
        return std::nullopt;
    const double span = sizes_.back().first - sizes_.front().first;
    if (span < kShortestSeconds)
        return std::nullopt;
    const std::uint64_t first = sizes_.front().second, last = sizes_.back().second;
    return last > first ? double(last - first) / span : 0.0;
}

std::optional<std::uint64_t> RoomForFile(int fd)
{
    struct statvfs fs {};
    if (fd < 0 || fstatvfs(fd, &fs) != 0)
        return std::nullopt;
    const auto reserve = std::uint64_t(DiskGuard::kReserveBytes);
    const std::uint64_t free = std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
    std::uint64_t room = free > reserve ? free - reserve : 0;
    struct rlimit limit {};
    struct stat st {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && fstat(fd, &st) == 0) {
        const std::uint64_t used = std::uint64_t(std::max<off_t>(0, st.st_size)) + reserve;
        room = std::min(room, std::uint64_t(limit.rlim_cur) > used ? std::uint64_t(limit.rlim_cur) - used : 0);
    }
    return room;
}

std::optional<double> SecondsLeft(std::uint64_t room, std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || *bytesPerSecond <= 0)
        return std::nullopt;
    return double(room) / *bytesPerSecond;
}

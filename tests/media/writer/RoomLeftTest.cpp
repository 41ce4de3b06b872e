// SPDX-License-Identifier: GPL-3.0-or-later
// How long the disk holds out: the room the writer may still fill, over the
// rate at which the file grew in the last 10 s.
#include "media/writer/DiskGuard.h"
#include "media/writer/RoomLeft.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

TEST(FileGrowth, IsTheGrowthOfTheLastTenSeconds)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::uint64_t>> sizes;
        std::optional<double> rate;
    };
    const Case cases[] = {
        {"steady", {{0, 0}, {1, 1000}, {2, 2000}, {3, 3000}}, 1000.0},
        {"too short yet", {{0, 0}, {1, 1000}}, std::nullopt},
        {"nothing yet", {}, std::nullopt},
        {"standing still", {{0, 5000}, {3, 5000}}, 0.0},
        // The first 10 s at 1000 B/s, then 20 s at 4000: the last window only.
        {"faster later", {{0, 0}, {10, 10000}, {15, 30000}, {20, 50000}, {25, 70000}, {30, 90000}}, 4000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileGrowth growth;
        for (auto [at, bytes] : c.sizes)
            growth.Add(at, bytes);
        const std::optional<double> rate = growth.BytesPerSecond();
        ASSERT_EQ(rate.has_value(), c.rate.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *c.rate);
        }
    }
}

TEST(FileGrowth, SecondsLeftAreTheRoomOverTheGrowth)
{
    EXPECT_EQ(SecondsLeft(36000 * 600, 36000.0), 600.0);
    EXPECT_EQ(SecondsLeft(0, 36000.0), 0.0);
    EXPECT_FALSE(SecondsLeft(1000, 0.0));
    EXPECT_FALSE(SecondsLeft(1000, std::nullopt));
}

// The room is the file system's free space less the writer's reserve, and
// no more than the file-size limit leaves.
TEST(RoomForFile, IsTheFreeSpaceLessTheReserveWithinTheSizeLimit)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(QByteArray(100000, 'x')), 100000);
    ASSERT_TRUE(file.flush());
    struct statvfs fs {};
    ASSERT_EQ(fstatvfs(file.handle(), &fs), 0);
    const std::optional<std::uint64_t> room = RoomForFile(file.handle());
    ASSERT_TRUE(room);
    const double free = double(fs.f_bavail) * double(fs.f_frsize) - double(DiskGuard::kReserveBytes);
    // Other programs write meanwhile: within a megabyte.
    EXPECT_NEAR(double(*room), free, 1 << 20);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 100000 + DiskGuard::kReserveBytes + 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::optional<std::uint64_t> limited = RoomForFile(file.handle());
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(limited);
    EXPECT_EQ(*limited, 4096u);
    EXPECT_FALSE(RoomForFile(-1));
}

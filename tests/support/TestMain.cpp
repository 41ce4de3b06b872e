// Every test binary runs with a Qt application (offscreen in CI) and an
// initialised GStreamer, as the program itself does.
#include <QApplication>
#include <gst/gst.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "ipc/TrustedPeer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Loopback servers of the tests (FrameServer, the stand-in) run as this
    // user: trust it as the daemon, here and in every child we start, unless
    // a test run names another user.
    if (!qEnvironmentVariableIsSet(TrustedPeer::kUidVariable)) {
        qputenv(TrustedPeer::kUidVariable, QByteArray::number(::getuid()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Qt starts threads of its own; death tests must re-execute rather than fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

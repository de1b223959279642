// ALSA's answers to an open, sorted into the kinds the user reads about and
// that decide whether waiting for the device is any use.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/device_fault.h"

namespace tonolad::platform {
namespace {

TEST(DeviceFault, AnOpensErrorByTheKindOfItsPcm)
{
    struct Row {
        int err;
        PcmKind kind;
        DeviceFault fault;
    };
    const Row rows[] = {
        // ALSA's "No such file or directory" names three different things.
        {-ENOENT, PcmKind::Undefined, DeviceFault::UnknownName},
        {-ENOENT, PcmKind::ServerPlugin, DeviceFault::NoServer},
        {-ENOENT, PcmKind::Other, DeviceFault::NoCard},
        {-ENODEV, PcmKind::Other, DeviceFault::NoCard}, // hw:CARD=name of a card that is not there
        {-ENXIO, PcmKind::Other, DeviceFault::NoCard},
        {-EBUSY, PcmKind::Other, DeviceFault::Busy},
        {-EAGAIN, PcmKind::ServerPlugin, DeviceFault::Busy},
        {-ECONNREFUSED, PcmKind::ServerPlugin, DeviceFault::NoServer}, // the pulse plugin, no server
        {-EHOSTDOWN, PcmKind::ServerPlugin, DeviceFault::NoServer},    // PipeWire's plugin, no server
        {-ECONNRESET, PcmKind::ServerPlugin, DeviceFault::NoServer},
        {-EINVAL, PcmKind::Undefined, DeviceFault::UnknownName},
        {-EINVAL, PcmKind::Other, DeviceFault::Other},
        {-EIO, PcmKind::ServerPlugin, DeviceFault::Other},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OpenFault(row.err, row.kind), row.fault) << "error " << row.err << ", kind " << static_cast<int>(row.kind);

    EXPECT_EQ(SetupFault(-EINVAL), DeviceFault::FormatRefused);
    EXPECT_EQ(SetupFault(-EIO), DeviceFault::Other);
    for (const DeviceFault fault : {DeviceFault::NoServer, DeviceFault::NoCard, DeviceFault::Busy, DeviceFault::Other})
        EXPECT_TRUE(WaitingMayMend(fault)) << static_cast<int>(fault);
    for (const DeviceFault fault : {DeviceFault::UnknownName, DeviceFault::FormatRefused})
        EXPECT_FALSE(WaitingMayMend(fault)) << static_cast<int>(fault);
}

} // namespace
} // namespace tonolad::platform

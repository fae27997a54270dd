// The update engines of the program over the real device library.
//
// Include this header only where a device library is linked (the program
// links the real one, tests the emulated one), as pexadrindevicecalls.h.
#pragma once

#include "updateengine.h"

class PexadrinUpdateCalls final : public IUpdateDevice {
public:
    explicit PexadrinUpdateCalls(UpdateKind kind) : kind_(kind) {}
    int TransmitUpdate(const tUpdatePacket& block, tUpdateReply& reply, int timeoutMs) override
    {
        return kind_ == UpdateKind::Firmware ? CAN_USB_TransmitFwUpdate(&block, &reply, timeoutMs)
                                             : CAN_USB_TransmitSoftUpdate(&block, &reply, timeoutMs);
    }
    int GetStatus() override { return CAN_USB_GetStatus(); }
    int CloseDevice() override { return CAN_USB_CloseDevice(); }
    int OpenDevice() override { return CAN_USB_OpenDevice(); }

private:
    UpdateKind kind_;
};

namespace detail {
// Built before the engine that uses them, destroyed after it.
struct UpdateCallsHolder {
    explicit UpdateCallsHolder(UpdateKind kind) : calls(kind) {}
    PexadrinUpdateCalls calls;
};
}  // namespace detail

// Firmware: ".qxf" images of 24,576 bytes through CAN_USB_TransmitFwUpdate.
class CDevFwUpgrade : private detail::UpdateCallsHolder, public CUpdateEngine {
public:
    CDevFwUpgrade() : UpdateCallsHolder(UpdateKind::Firmware), CUpdateEngine(UpdateKind::Firmware, calls) {}
};

// Device software: ".qxa" images through CAN_USB_TransmitSoftUpdate; the
// adapter restarts after the start and the finish block.
class CDevSoftUpgrade : private detail::UpdateCallsHolder, public CUpdateEngine {
public:
    CDevSoftUpgrade()
        : UpdateCallsHolder(UpdateKind::DeviceSoftware), CUpdateEngine(UpdateKind::DeviceSoftware, calls)
    {
    }
};

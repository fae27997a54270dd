// The device-library calls the connection, its threads and the bit-timing
// dialog make, behind one small interface: the program uses the real library
// (PexadrinDeviceCalls), tests may put a recorder or a fault injector around it.
// Results are the library's: above 0 success, 0 or negative failure.
#pragma once

#include "pexadrin.h"

class IDeviceCalls {
public:
    virtual ~IDeviceCalls() = default;
    virtual int OpenDevice() = 0;
    virtual int CloseDevice() = 0;
    virtual int StopBUS() = 0;
    virtual int SetInitConfig(const tCanInitConfig& cfg) = 0;
    virtual int SetCANParam(const tCanParam& param) = 0;
    virtual int SetFastFilter(const tCanFilter& filter) = 0;
    virtual int SetVRes(int code) = 0;
    virtual int DetectBaudRate(int flag) = 0;
    // Copies up to `max` queued frames; never blocks. Any thread.
    virtual int Receive(tCanMsg* msgs, int max) = 0;
    // Any thread.
    virtual int ReadStatus(tCanStatus& status) = 0;
};

// Thin pass-through to the CAN_USB_* functions. Defined inline so that the
// references to the library land in the program or test that uses it, which
// links a device library (the real one or the emulated one); this folder's
// own library links none.
class PexadrinDeviceCalls : public IDeviceCalls {
public:
    int OpenDevice() override { return CAN_USB_OpenDevice(); }
    int CloseDevice() override { return CAN_USB_CloseDevice(); }
    int StopBUS() override { return CAN_USB_StopBUS(); }
    int SetInitConfig(const tCanInitConfig& cfg) override { return CAN_USB_SetInitConfig(&cfg); }
    int SetCANParam(const tCanParam& param) override { return CAN_USB_SetCANParam(&param); }
    int SetFastFilter(const tCanFilter& filter) override { return CAN_USB_SetFastFilter(&filter); }
    int SetVRes(int code) override { return CAN_USB_SetVRes(code); }
    int DetectBaudRate(int flag) override { return CAN_USB_DetectBaudRate(flag); }
    int Receive(tCanMsg* msgs, int max) override { return CAN_USB_Receive(msgs, max); }
    int ReadStatus(tCanStatus& status) override { return CAN_USB_ReadStatus(&status); }
};

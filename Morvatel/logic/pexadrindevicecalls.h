// The device calls of IDeviceCalls passed straight to the CAN_USB_* functions.
//
// Include this header only where a device library is linked (the program
// links the real one, tests and benchmarks the emulated one): the code of
// this folder's library never sees the definitions, so nothing in it refers
// to the library, not even through the compiler's guesses at virtual calls.
#pragma once

#include "devicecalls.h"

class PexadrinDeviceCalls : public IDeviceCalls {
public:
    int OpenDevice() override { return CAN_USB_OpenDevice(); }
    int CloseDevice() override { return CAN_USB_CloseDevice(); }
    int StopBUS() override { return CAN_USB_StopBUS(); }
    int SetInitConfig(const tCanInitConfig& cfg) override { return CAN_USB_SetInitConfig(&cfg); }
    int SetCANParam(const tCanParam& param) override { return CAN_USB_SetCANParam(&param); }
    int SetFastFilter(const tCanFilter& filter) override { return CAN_USB_SetFastFilter(&filter); }
    int SetFilter(const tCanFilter& filter) override { return CAN_USB_SetFilter(&filter); }
    int SetVRes(int code) override { return CAN_USB_SetVRes(code); }
    int DetectBaudRate(int flag) override { return CAN_USB_DetectBaudRate(flag); }
    int Receive(tCanMsg* msgs, int max) override { return CAN_USB_Receive(msgs, max); }
    int ReadStatus(tCanStatus& status) override { return CAN_USB_ReadStatus(&status); }
    int Transmit(const tCanMsg& msg) override { return CAN_USB_Transmit(&msg); }
};

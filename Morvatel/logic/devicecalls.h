// The device-library calls the connection, its threads and the bit-timing
// dialog make, behind one small interface: the program uses the real library
// (PexadrinDeviceCalls, pexadrindevicecalls.h), tests may put a recorder or a fault injector around it.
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
    // One acceptance-filter bank (the receive filter dialog).
    virtual int SetFilter(const tCanFilter& filter) = 0;
    virtual int SetVRes(int code) = 0;
    virtual int DetectBaudRate(int flag) = 0;
    // Copies up to `max` queued frames; never blocks. Any thread.
    virtual int Receive(tCanMsg* msgs, int max) = 0;
    // Any thread.
    virtual int ReadStatus(tCanStatus& status) = 0;
    // Sends one frame (the send dialog, on the user-interface or the timer
    // thread).
    virtual int Transmit(const tCanMsg& msg) = 0;
};

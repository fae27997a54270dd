/*
 * Implements the exported C functions on the process's one driver. Each setting command is built
 * little-endian by Cmd and sent through WriteCmd, which waits for an acknowledgement. Queries and
 * update blocks use the driver's reading exchanges and check the reply's shape before filling the
 * caller's record. Receive takes frames from the driver's queue.
 */
#include "pexadrinapp.h"

#include "pexadrin.h"

#include <cstddef>
#include <cstring>

// Update blocks are copied byte for byte after the command code, so this layout is the wire
// layout.
static_assert(sizeof(tUpdatePacket) == 62, "update blocks are 62 bytes");
static_assert(offsetof(tCanMsg, Data) == 7, "tCanMsg holds exactly five fields");

namespace pexadrin {
void SetMessageHook(PexadrinMessageHook hook);
}

CPexadrinApp &PexadrinApp() {
    // The static local is initialised once, even when threads race to the first call.
    static CPexadrinApp *app = new CPexadrinApp;
    return *app;
}

namespace {

CUSBDriver &Drv() { return PexadrinApp().Driver(); }

// Little-endian writer into a command buffer.
struct Cmd {
    // The longest command built here, SetInitConfig, takes 22 bytes.
    uint8_t bytes[64] = {};
    uint8_t length = 0;

    explicit Cmd(uint8_t code) { u8(code); }
    Cmd &u8(uint8_t v) {
        bytes[length++] = v;
        return *this;
    }
    // Low byte first: u16(0x1234) writes 34 12, and u32(0x12345678) writes 78 56 34 12.
    Cmd &u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Cmd &u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    // The driver's result passes through unchanged: reply length, 0, -1 for no device, or a libusb
    // error.
    int Send() const { return Drv().WriteCmd(bytes, length); }
};

Cmd &FilterBytes(Cmd &c, const tCanFilter &f) {
    return c.u8(f.Bank).u8(f.FilterMode).u8(f.Scale).u32(f.FR1).u32(f.FR2).u8(f.FIFO).u8(f.Enable);
}

// A query: two command bytes out, their echo and 8 data bytes back.
int Query(uint8_t code, uint32_t &first, uint32_t &second) {
    const uint8_t cmd[2] = {code, 0x00};
    uint8_t data[8];
    // 10 is the two echoed command bytes plus 8 data bytes; only a whole reply that echoes the
    // command reaches that count.
    const int result = Drv().WriteCmdRead(cmd, 2, data, 8);
    if (result == 10) {
        first = pexadrin::Le32(data);
        second = pexadrin::Le32(data + 4);
        return 10;
    }
    // A short reply fails with 0; every negative result, a libusb error included, becomes -1.
    if (result >= 0 && result < 10) return 0;
    return -1;
}

// An update block: the code, the 62 bytes unchanged, then a 3-byte reply of
// the expected reply code and the block's step. A time-out of 0 or less is
// refused as a null record is: libusb 0.1 takes 0 as no time-out, and the
// exchange would hold the command lock for as long as the adapter is silent.
int UpdateBlock(uint8_t code, uint8_t replyCode, const tUpdatePacket *packet, tUpdateReply *reply, int timeoutMs) {
    if (!packet || !reply || timeoutMs <= 0) return 0;
    // 63 bytes: the code and the 62-byte block.
    uint8_t cmd[1 + sizeof(tUpdatePacket)];
    cmd[0] = code;
    std::memcpy(cmd + 1, packet, sizeof(tUpdatePacket));
    uint8_t answer[3];
    const int result = Drv().WriteCmdWait(cmd, sizeof cmd, answer, 3, timeoutMs);
    // A reply for another step, or with the wrong reply code, fails with 0 and leaves the caller's
    // reply untouched.
    if (result != 3 || answer[0] != replyCode || answer[1] != packet->Step) return 0;
    reply->Step = answer[1];
    reply->Status = answer[2];
    return 3;
}

}  // namespace

extern "C" {

int CAN_USB_OpenDevice(void) { return Drv().OpenDevice(); }
int CAN_USB_CloseDevice(void) { return Drv().CloseDevice(); }
// Without an open handle this is 0 with no scan. Otherwise it reports whether any unit with the
// adapter's IDs is on the bus, not only the opened one.
uint8_t CAN_USB_GetStatus(void) { return static_cast<uint8_t>(Drv().IsDeviceAttached()); }

int CAN_USB_ResetDevice(void) { return Cmd(CMD_RESET_DEVICE).Send(); }
int CAN_USB_SendDummy(void) { return Cmd(CMD_DUMMY).Send(); }
int CAN_USB_StopBUS(void) { return Cmd(CMD_STOP_BUS).Send(); }
int CAN_USB_CANSleep(void) { return Cmd(CMD_CAN_SLEEP).u8(0).Send(); }
int CAN_USB_CANWakeup(void) { return Cmd(CMD_CAN_WAKEUP).u8(0).Send(); }

// Only the low byte of flag or code is sent.
int CAN_USB_DetectBaudRate(int flag) { return Cmd(CMD_DETECT_BAUD).u8(0).u8(static_cast<uint8_t>(flag)).Send(); }
int CAN_USB_SetVRes(int code) { return Cmd(CMD_SET_VRES).u8(0).u8(static_cast<uint8_t>(code)).Send(); }

// A null record pointer is the caller's error: nothing is sent and the
// function fails (0), whether a device is open or not.

int CAN_USB_SetCANParam(const tCanParam *p) {
    if (!p) return 0;
    // 8 bytes: code, zero, mode, BRP low and high byte, then SJW, TS1 and TS2.
    return Cmd(CMD_SET_CAN_PARAM).u8(0).u8(p->WorkMode).u16(p->BRP).u8(p->SJW).u8(p->TS1).u8(p->TS2).Send();
}

int CAN_USB_SetFilter(const tCanFilter *f) {
    if (!f) return 0;
    Cmd c(CMD_SET_FILTER);
    // u8 returns c itself, so the filter fields follow the code and the zero byte: 15 bytes in
    // all.
    return FilterBytes(c.u8(0), *f).Send();
}

int CAN_USB_SetFastFilter(const tCanFilter *f) {
    if (!f) return 0;
    Cmd c(CMD_SET_FAST_FILTER);
    return FilterBytes(c.u8(0), *f).Send();
}

int CAN_USB_SetInitConfig(const tCanInitConfig *k) {
    if (!k) return 0;
    Cmd c(CMD_SET_INIT_CONFIG);
    c.u8(0).u8(k->Bank).u8(k->FilterMode).u8(k->Scale).u32(k->FR1).u32(k->FR2).u8(k->FIFO).u8(k->Enable);
    c.u8(k->WorkMode).u16(k->BRP).u8(k->SJW).u8(k->TS1).u8(k->TS2).u8(k->ResCode);
    return c.Send();
}

int CAN_USB_Transmit(const tCanMsg *m) {
    if (!m) return 0;
    Cmd c(CMD_TRANSMIT);
    c.u8(0).u32(m->ID).u8(m->IDE).u8(m->RTR).u8(m->DLC);
    // All 8 data bytes go out, whatever DLC says.
    for (uint8_t b : m->Data) c.u8(b);
    return c.Send();
}

int CAN_USB_Receive(tCanMsg *msgs, int max) {
    if (!msgs || max <= 0) return 0;
    int count = 0;
    Com_CanMsg frame;
    // With no device open GetRcvFrame returns -1, which ends the loop, so the count so far is
    // returned rather than -1.
    while (count < max && Drv().GetRcvFrame(&frame) == 1) {
        tCanMsg &out = msgs[count++];
        out.ID = frame.ID;
        out.DLC = frame.DLC;
        out.IDE = frame.IDE;
        out.RTR = frame.RTR;
        // Copied field by field: Com_CanMsg is packed and tCanMsg is not.
        std::memcpy(out.Data, frame.Data, 8);
    }
    return count;
}

int CAN_USB_ReadStatus(tCanStatus *status) {
    if (!status) return 0;
    uint32_t word0 = 0, esr = 0;
    const int result = Query(CMD_READ_STATUS, word0, esr);
    // On failure the caller's record is left as it was.
    if (result == 10) {
        status->Word0 = word0;
        status->ESR = esr;
    }
    return result;
}

int CAN_USB_GetDevVersion(uint32_t *first, uint32_t *second) {
    if (!first || !second) return 0;
    uint32_t a = 0, b = 0;
    const int result = Query(CMD_GET_VERSION, a, b);
    if (result == 10) {
        *first = a;
        *second = b;
    }
    return result;
}

int CAN_USB_TransmitFwUpdate(const tUpdatePacket *packet, tUpdateReply *reply, int timeoutMs) {
    return UpdateBlock(CMD_FW_UPDATE, REPLY_FW_UPDATE, packet, reply, timeoutMs);
}

int CAN_USB_TransmitSoftUpdate(const tUpdatePacket *packet, tUpdateReply *reply, int timeoutMs) {
    return UpdateBlock(CMD_SOFT_UPDATE, REPLY_SOFT_UPDATE, packet, reply, timeoutMs);
}

void Pexadrin_SetMessageHook(PexadrinMessageHook hook) { pexadrin::SetMessageHook(hook); }

}  // extern "C"

/* Public interface of the Pexadrin device library: the one owner of the USB
 * connection to the USB-to-CAN adapter.
 *
 * Every function acts on the one device connection of the process and may be
 * called from any thread. Results are plain integers: above 0 success (often a
 * byte count), 0 failure, -1 no device open, other negative values are libusb
 * error codes passed through. Callers own every record passed by pointer; a
 * null record pointer sends nothing and returns 0.
 *
 * Opening and closing are serialised with each other; a close waits for a
 * command exchange in progress on another thread to end. */
#ifndef PEXADRIN_H
#define PEXADRIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PEXADRIN_BUILD)
#define PEXADRIN_API __attribute__((visibility("default")))
#else
#define PEXADRIN_API
#endif

/* One CAN frame (natural alignment, exactly five fields). */
typedef struct tCanMsg {
    uint32_t ID;      /* 0x7FF mask for standard, 0x1FFFFFFF for extended frames */
    uint8_t  IDE;     /* 0 standard, 4 extended; readers test non-zero */
    uint8_t  RTR;     /* 0 data, 2 remote; readers test RTR & 0x7F */
    uint8_t  DLC;     /* 0..8 when sent; readers use (DLC & 0x0F) capped at 8 */
    uint8_t  Data[8];
} tCanMsg;

/* One acceptance-filter bank. */
typedef struct tCanFilter {
    uint8_t  Bank;       /* 0..13 */
    uint8_t  FilterMode; /* 0 identifier-mask, 1 identifier-list */
    uint8_t  Scale;      /* 0 two 16-bit filters, 1 one 32-bit filter */
    uint32_t FR1;
    uint32_t FR2;
    uint8_t  FIFO;       /* 0 or 1 */
    uint8_t  Enable;     /* 1 active */
} tCanFilter;

/* Working mode and bit timing (register values, one less than the counts). */
typedef struct tCanParam {
    uint8_t  WorkMode;   /* 0 normal, 1 self-test, 2 listen-only */
    uint16_t BRP;
    uint8_t  SJW;
    uint8_t  TS1;
    uint8_t  TS2;
} tCanParam;

/* The complete start-up configuration: one flat record. */
typedef struct tCanInitConfig {
    uint8_t  Bank;
    uint8_t  FilterMode;
    uint8_t  Scale;
    uint32_t FR1;
    uint32_t FR2;
    uint8_t  FIFO;
    uint8_t  Enable;
    uint8_t  WorkMode;
    uint16_t BRP;
    uint8_t  SJW;
    uint8_t  TS1;
    uint8_t  TS2;
    uint8_t  ResCode;
} tCanInitConfig;

/* Bus status. ESR: bit 0 warning, bit 1 passive, bit 2 bus-off, bits 4-6 last
 * error code, bits 16-23 transmit and bits 24-31 receive error counter. */
typedef struct tCanStatus {
    uint32_t Word0;
    uint32_t ESR;
} tCanStatus;

/* One 62-byte update block, byte-packed. */
#pragma pack(push, 1)
typedef struct tUpdatePacket {
    uint8_t  Step;       /* 1 start, 2 size, 3 data, 4 checksum, 5 finish */
    uint32_t Value;      /* little-endian on the wire */
    uint8_t  Len;        /* valid bytes in Data, at most 56 */
    uint8_t  Data[56];
} tUpdatePacket;
#pragma pack(pop)

typedef struct tUpdateReply {
    uint8_t Step;
    uint8_t Status;
} tUpdateReply;

/* Command codes (first byte of every command). */
enum {
    CMD_RESET_DEVICE    = 0x40,
    CMD_SET_INIT_CONFIG = 0x41,
    CMD_TRANSMIT        = 0x42,
    CMD_STOP_BUS        = 0x44,
    CMD_CAN_SLEEP       = 0x46,
    CMD_CAN_WAKEUP      = 0x47,
    CMD_DETECT_BAUD     = 0x48,
    CMD_SET_CAN_PARAM   = 0x49,
    CMD_SET_FILTER      = 0x4A,
    CMD_SET_FAST_FILTER = 0x4B,
    CMD_READ_STATUS     = 0x4C,
    CMD_SET_VRES        = 0x4D,
    CMD_GET_VERSION     = 0x4E,
    CMD_SOFT_UPDATE     = 0x80,
    CMD_FW_UPDATE       = 0x81,
    CMD_DUMMY           = 0xFF
};

enum {
    REPLY_SOFT_UPDATE = 0x88,
    REPLY_FW_UPDATE   = 0x89
};

PEXADRIN_API int     CAN_USB_OpenDevice(void);
PEXADRIN_API int     CAN_USB_CloseDevice(void);
PEXADRIN_API uint8_t CAN_USB_GetStatus(void);
PEXADRIN_API int     CAN_USB_ResetDevice(void);
PEXADRIN_API int     CAN_USB_SendDummy(void);
PEXADRIN_API int     CAN_USB_StopBUS(void);
PEXADRIN_API int     CAN_USB_CANSleep(void);
PEXADRIN_API int     CAN_USB_CANWakeup(void);
PEXADRIN_API int     CAN_USB_DetectBaudRate(int flag);
PEXADRIN_API int     CAN_USB_SetVRes(int code);
PEXADRIN_API int     CAN_USB_SetCANParam(const tCanParam *param);
PEXADRIN_API int     CAN_USB_SetFilter(const tCanFilter *filter);
PEXADRIN_API int     CAN_USB_SetFastFilter(const tCanFilter *filter);
PEXADRIN_API int     CAN_USB_SetInitConfig(const tCanInitConfig *config);
PEXADRIN_API int     CAN_USB_Transmit(const tCanMsg *msg);
PEXADRIN_API int     CAN_USB_Receive(tCanMsg *msgs, int max);
PEXADRIN_API int     CAN_USB_ReadStatus(tCanStatus *status);
PEXADRIN_API int     CAN_USB_GetDevVersion(uint32_t *first, uint32_t *second);
PEXADRIN_API int     CAN_USB_TransmitFwUpdate(const tUpdatePacket *packet, tUpdateReply *reply, int timeoutMs);
PEXADRIN_API int     CAN_USB_TransmitSoftUpdate(const tUpdatePacket *packet, tUpdateReply *reply, int timeoutMs);

/* The library's one user message (it has no window toolkit). The host program
 * installs a hook that shows the UTF-8 text to the user; without a hook the
 * text goes to standard error. The hook may be called from any thread. */
typedef void (*PexadrinMessageHook)(const char *utf8Text);
PEXADRIN_API void Pexadrin_SetMessageHook(PexadrinMessageHook hook);

#ifdef __cplusplus
}
#endif

#endif

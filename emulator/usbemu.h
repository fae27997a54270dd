/* Emulated USB-to-CAN adapter behind the libusb 0.1 API.
 *
 * The emulator implements the libusb 0.1 functions the device library calls
 * (usb_init, usb_find_busses, usb_find_devices, usb_get_busses, usb_open,
 * usb_set_configuration, usb_claim_interface, usb_release_interface,
 * usb_close, usb_bulk_write, usb_bulk_read, usb_strerror, usb_device) and
 * answers as the adapter does on the wire:
 *
 *   - every command written to endpoint 0x01 gets a 2-byte acknowledgement on
 *     endpoint 0x81 (command code, 0x01);
 *   - 0x4C 00 (status) and 0x4E 00 (version) get the two command bytes echoed
 *     and 8 data bytes: two 32-bit little-endian words (see usbemu_set_status,
 *     usbemu_set_version);
 *   - 0x80 (device software) and 0x81 (firmware) update blocks get 3 bytes:
 *     0x88 or 0x89, the echo of the block's step, a status (1 accepted,
 *     0 refused); settable per step to accept, refuse, stay silent or answer
 *     wrongly;
 *   - the frame stream on endpoint 0x82: packets of a 16-bit little-endian
 *     length L, L/15 frames of 15 bytes (ID 4 bytes little-endian, IDE, RTR,
 *     DLC, 8 data bytes), and a checksum (8-bit sum of the L bytes, XOR 0xFF);
 *     at most 16 frames a packet. The generated traffic is packed as the
 *     adapter does: at each start of a USB frame (every millisecond) every
 *     frame received since the last packet goes out, 16 to a packet;
 *   - work mode 1 (self-test, set by 0x41 or 0x49): every transmitted frame
 *     (0x42) comes back on the stream as a received one;
 *   - 48 00 01 starts bit-rate detection: after a settable delay one marker
 *     frame arrives: ID 0xFFFFFFFF, IDE/RTR/DLC 0xFF, Data[0] settable,
 *     Data[1] = TS2, Data[2] = TS1, Data[3..4] = BRP high byte first,
 *     Data[5..7] = 0xFF. 48 00 00 cancels a marker not yet sent;
 *   - 0x40 resets the adapter's work mode to 0.
 *
 * Error codes are those of libusb 0.1 on Linux: a read that times out returns
 * -ETIMEDOUT (-110), every operation on a detached adapter returns -ENODEV
 * (-19), a read on the reply endpoint asking for fewer bytes than the waiting
 * reply holds returns -EOVERFLOW (-75) and the reply is lost.
 *
 * Devices. After usbemu_reset() exactly one adapter (index 0) is attached on
 * bus 1. Further adapters and foreign devices are added with usbemu_add_*.
 * Busses are listed in ascending number, the devices of a bus in the order they
 * were added. Device indexes count from 0 in the order of adding.
 *
 * Two builds: the static library `usbemu` (linked into tests through
 * `pexadrin_emulated`) and a drop-in libusb-0.1.so.4 in <build>/bin/emu:
 * `LD_LIBRARY_PATH=<build>/bin/emu <build>/bin/Morvatel` runs a program with
 * the emulated adapter in place of Debian's libusb.
 *
 * Environment (read at start-up and at every usbemu_reset), for running the
 * real programs without hardware through the drop-in libusb-0.1.so.4:
 *   USBEMU_ADAPTERS         number of adapters attached on bus 1 (default 1)
 *   USBEMU_TRAFFIC_FPS      frames per second every open adapter reports on its
 *                           stream (default 0: none)
 *   USBEMU_TRAFFIC_IDS      identifiers of the generated frames, hexadecimal,
 *                           separated by commas or spaces, used in turn; an
 *                           identifier above 0x7FF, or one ending in 'x', is
 *                           sent as an extended frame (default "123")
 *   USBEMU_BAUD_DETECT_MS   delay of the bit-rate detection marker (default 100)
 *   USBEMU_RESTART_MS       how long the adapter stays away when it restarts
 *                           after device-software update steps 1 and 5
 *                           (default 300; -1 never restarts)
 * Generated frames carry DLC 8 and a 64-bit little-endian frame counter as
 * data, and are produced only while the adapter's interface is claimed.
 *
 * All functions are thread-safe. Tests close the library's device before
 * calling usbemu_reset(); handles still open at a reset become dead (every
 * operation on them returns -ENODEV). */
#ifndef USBEMU_H
#define USBEMU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USBEMU_VENDOR_ID  0xF3A7
#define USBEMU_PRODUCT_ID 0x0517

/* One CAN frame as the adapter reports it. */
typedef struct usbemu_frame {
    uint32_t id;
    uint8_t  ide;
    uint8_t  rtr;
    uint8_t  dlc;
    uint8_t  data[8];
} usbemu_frame;

/* ---- devices ---------------------------------------------------------- */

/* Back to the start state: one adapter (index 0) attached on bus 1, default
 * replies, empty logs and streams, no faults, traffic from the environment. */
void usbemu_reset(void);

/* Removes every device (no adapter attached). */
void usbemu_clear_devices(void);

/* Adds an adapter at the end of bus `bus` (1..127); returns its index. */
int usbemu_add_adapter(int bus);

/* Adds a device with other identifiers (not an adapter unless they match). */
int usbemu_add_device(int bus, uint16_t vendor, uint16_t product);

int usbemu_device_count(void);

/* Unplug: the device leaves the bus lists at the next scan, every operation on
 * its open handles returns -ENODEV, blocked reads end with -ENODEV, and its
 * pending replies and stream packets are lost. */
void usbemu_detach(int dev);

/* Plug in again (a new enumeration: handles of before stay dead). The adapter
 * comes back in its power-on state (work mode 0), keeping its settings. */
void usbemu_attach(int dev);

/* Detach after `after_ms` and attach again `gone_ms` later (-1: stay away). */
void usbemu_replug(int dev, int after_ms, int gone_ms);

int usbemu_is_attached(int dev);

/* Number of handles currently open on the device / 1 when its interface 0 is
 * claimed through a live handle. */
int usbemu_open_count(int dev);
int usbemu_is_claimed(int dev);

/* ---- faults ----------------------------------------------------------- */

enum {
    USBEMU_FAIL_OPEN       = 1 << 0, /* usb_open returns NULL */
    USBEMU_FAIL_SET_CONFIG = 1 << 1, /* usb_set_configuration returns -EPIPE */
    USBEMU_FAIL_CLAIM      = 1 << 2, /* usb_claim_interface returns -EBUSY */
    USBEMU_FAIL_CLOSE      = 1 << 3, /* usb_close returns -EIO, handle stays open */
    USBEMU_FAIL_WRITE      = 1 << 4, /* usb_bulk_write returns -EIO, adapter sees nothing */
    USBEMU_WRITE_ZERO      = 1 << 5, /* usb_bulk_write returns 0, adapter sees nothing */
    USBEMU_SILENT          = 1 << 6  /* adapter takes commands but never replies */
};

/* Sets the fault bits of a device (replaces the previous set). */
void usbemu_set_faults(int dev, unsigned faults);

/* ---- commands the adapter received ------------------------------------ */

/* The log holds the latest USBEMU_LOG_CAPACITY commands; older ones are
 * dropped, so that a long run does not grow. */
#define USBEMU_LOG_CAPACITY 8192

/* Commands written to endpoint 0x01 (successful writes only) since the last
 * clear, dropped ones included. */
int  usbemu_log_count(int dev);
/* Copies command `index` (counting from the first since the last clear) into
 * buf (at most size bytes); returns its length, or -1 when there is no such
 * command or it was dropped. */
int  usbemu_log_get(int dev, int index, uint8_t *buf, int size);
/* When command `index` reached the adapter: steady-clock time (CLOCK_MONOTONIC,
 * the clock of std::chrono::steady_clock) in nanoseconds; -1 when there is no
 * such command or it was dropped. */
int64_t usbemu_log_time_ns(int dev, int index);
void usbemu_log_clear(int dev);
/* Waits until at least `count` commands are logged; returns 1, or 0 after
 * timeout_ms. */
int  usbemu_log_wait(int dev, int count, int timeout_ms);

/* ---- replies ---------------------------------------------------------- */

/* Words of the status reply (data bytes 0-3 and 4-7, little-endian). */
void usbemu_set_status(int dev, uint32_t word0, uint32_t esr);
/* Words of the version reply. */
void usbemu_set_version(int dev, uint32_t first, uint32_t second);
/* Bytes sent of the 10-byte status and version replies (0..10, default 10). */
void usbemu_set_query_reply_length(int dev, int length);

enum {
    USBEMU_UPDATE_ACCEPT = 0,     /* 0x88/0x89, step, 1 (default) */
    USBEMU_UPDATE_REFUSE,         /* 0x88/0x89, step, 0 */
    USBEMU_UPDATE_SILENT,         /* no reply */
    USBEMU_UPDATE_WRONG_CODE,     /* the other update code, step, 1 */
    USBEMU_UPDATE_WRONG_STEP,     /* right code, step + 1, 1 */
    USBEMU_UPDATE_SHORT           /* right code, step (2 bytes only) */
};
/* How the adapter answers update blocks of `step` (1..5; 0 = every step). */
void usbemu_set_update_reply(int dev, int step, int mode);

/* The reply to the next command is exactly these bytes instead of the usual
 * one (length 0: no reply). Several calls queue for successive commands. */
void usbemu_override_next_reply(int dev, const uint8_t *bytes, int length);

/* Queues bytes on the reply endpoint now, unasked (one read returns them). */
void usbemu_push_reply(int dev, const uint8_t *bytes, int length);

/* The reply to the next command reaches the reply endpoint delay_ms after the
 * command instead of at once (a late reply; replies after it wait for it).
 * Several calls queue for successive commands. */
void usbemu_delay_next_reply(int dev, int delay_ms);
/* The reply to the next command is held back: it reaches the reply endpoint
 * when usbemu_release_replies is called or, at the latest, when the adapter
 * receives its next command (just before that command's own reply). */
void usbemu_hold_next_reply(int dev);
void usbemu_release_replies(int dev);
/* Replies waiting on the reply endpoint now (late and held ones not yet
 * delivered not counted). Waiting, late and held replies stay with the adapter
 * when a handle is closed and the device opened again, as on the wire; a
 * detach or usbemu_reset loses them. */
int  usbemu_reply_count(int dev);

/* After accepting device-software update steps 1 and 5 the adapter restarts:
 * it detaches 20 ms after its reply and comes back gone_ms later (-1: it does
 * not restart). */
void usbemu_set_restart_ms(int dev, int gone_ms);

/* Current work mode (last 0x41/0x49 command; 0 after power-on or 0x40). */
int usbemu_work_mode(int dev);

/* ---- frame stream ----------------------------------------------------- */

/* Queues frames on the stream, packed 16 to a packet. */
void usbemu_inject_frames(int dev, const usbemu_frame *frames, int count);
/* Queues one raw packet: one bulk read returns exactly these bytes (a read
 * smaller than the packet returns its first bytes and loses the rest). */
void usbemu_inject_packet(int dev, const uint8_t *bytes, int length);
/* Packets queued and not yet read. */
int  usbemu_stream_pending(int dev);
/* Waits until no packet is pending; returns 1, or 0 after timeout_ms. */
int  usbemu_stream_wait_drained(int dev, int timeout_ms);
/* Waits until no packet is pending and a reader is waiting in a stream read
 * with nothing to take, i.e. the library's receive thread has handled every
 * packet injected before; returns 1, or 0 after timeout_ms. */
int  usbemu_wait_stream_idle(int dev, int timeout_ms);
/* Number of bulk reads on endpoint 0x82 so far (any result). */
long usbemu_stream_read_count(int dev);
/* The library's receive thread throws away whatever its first stream read
 * after an open returns. That first read after a claim returns only packets
 * that were queued before the claim (else it waits out its time-out), so
 * frames injected after the open always reach the library's queue.
 * This waits until the stream endpoint has been read at least twice since the
 * interface was last claimed (the flush is over and the thread waits for
 * packets); returns 1, or 0 after timeout_ms. */
int  usbemu_wait_reader(int dev, int timeout_ms);

/* Traffic generator of one adapter: `fps` frames per second while its
 * interface is claimed (0 off; below 0: every read returns a full packet of 16
 * frames at once). ids: identifiers used in turn (NULL or count 0: 0x123); an
 * identifier above 0x7FF is sent as an extended frame. */
void usbemu_set_traffic(int dev, double fps, const uint32_t *ids, int count);
/* Frames the generator produced so far. */
long usbemu_traffic_count(int dev);

/* Marker of bit-rate detection: delay after 48 00 01 (below 0: never sent) and
 * its contents. */
void usbemu_set_baud_detect(int dev, int delay_ms, uint8_t data0, uint8_t ts1,
                            uint8_t ts2, uint16_t brp);

/* Builds the stream packet for up to 16 frames into out (at least
 * 2 + 15 * count + 1 bytes); returns its length. */
int usbemu_build_packet(const usbemu_frame *frames, int count, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Imitates the asynchronous bulk calls on top of the synchronous ones: a heap context holds the
 * device and endpoint, submit stores the buffer, and reap carries out the read or write;
 * usb_free_async releases the context.
 */
#include "asyncbulk.h"

#include <cerrno>

namespace {

struct AsyncContext {
    usb_dev_handle *dev = nullptr;
    unsigned char ep = 0;
    char *bytes = nullptr;
    int size = 0;
    bool submitted = false;
};

}  // namespace

extern "C" {

int usb_bulk_setup_async(usb_dev_handle *dev, void **context, unsigned char ep) {
    if (!dev || !context) return -EINVAL;
    auto *c = new AsyncContext;
    c->dev = dev;
    c->ep = ep;
    *context = c;
    return 0;
}

int usb_submit_async(void *context, char *bytes, int size) {
    auto *c = static_cast<AsyncContext *>(context);
    if (!c || size < 0 || (size > 0 && !bytes)) return -EINVAL;
    // One buffer at a time: a second submit before a reap gets -EBUSY.
    if (c->submitted) return -EBUSY;
    c->bytes = bytes;
    c->size = size;
    c->submitted = true;
    return 0;
}

int usb_reap_async(void *context, int timeout) {
    auto *c = static_cast<AsyncContext *>(context);
    if (!c || !c->submitted) return -EINVAL;
    // The synchronous calls take 0 as no time-out at all: a reap without a
    // time-out is refused and the buffer stays submitted.
    if (timeout <= 0) return -EINVAL;
    // Cleared before the transfer, so a failed transfer still leaves the context open for a new
    // submit.
    c->submitted = false;
    if (c->ep & USB_ENDPOINT_IN) return usb_bulk_read(c->dev, c->ep, c->bytes, c->size, timeout);
    return usb_bulk_write(c->dev, c->ep, c->bytes, c->size, timeout);
}

int usb_free_async(void **context) {
    if (!context || !*context) return -EINVAL;
    // The caller's pointer is set to null, so freeing it a second time returns -EINVAL.
    delete static_cast<AsyncContext *>(*context);
    *context = nullptr;
    return 0;
}

}  // extern "C"

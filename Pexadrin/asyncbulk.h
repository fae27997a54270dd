// Asynchronous bulk transfers in the style of the libusb-win32 extension of the
// libusb 0.1 API, which the Linux libusb 0.1 does not have. This small layer
// keeps the same four calls on top of the synchronous bulk functions: a context
// is set up for one endpoint, a buffer is submitted, and the transfer is carried
// out when the context is reaped, with the reap's time-out. The direction
// follows the endpoint address (bit 7 set: read).
#ifndef PEXADRIN_ASYNCBULK_H
#define PEXADRIN_ASYNCBULK_H

#include <usb.h>

extern "C" {
int usb_bulk_setup_async(usb_dev_handle *dev, void **context, unsigned char ep);
int usb_submit_async(void *context, char *bytes, int size);
/* Result of the transfer (bytes moved, or a negative error); a time-out of 0
 * or less is refused (-EINVAL) and nothing is moved. */
int usb_reap_async(void *context, int timeout);
int usb_free_async(void **context);
}

#endif

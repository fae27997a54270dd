// The library's application object: the one driver of the process. Every
// exported function acts on it, whichever thread calls.
#ifndef PEXADRIN_PEXADRINAPP_H
#define PEXADRIN_PEXADRINAPP_H

#include "usbdriver.h"

class CPexadrinApp {
public:
    CPexadrinApp() { InitInstance(); }
    virtual ~CPexadrinApp() = default;

    // Loading the library touches no device.
    bool InitInstance() { return true; }

    CUSBDriver &Driver() { return m_driver; }

private:
    CUSBDriver m_driver;
};

// The process-wide application object. It is created on first use and never
// destroyed: a program that ends without closing the device leaves the receive
// thread running until the process is gone, and that thread must not meet a
// destroyed driver.
CPexadrinApp &PexadrinApp();

#endif

// The session's device calls go straight to the device library.
#include "fendraksession.h"

// Each method passes its arguments on unchanged and returns the library's result as is. The
// session decides what counts as success.
int CPexadrinDevice::OpenDevice() { return CAN_USB_OpenDevice(); }
int CPexadrinDevice::CloseDevice() { return CAN_USB_CloseDevice(); }
int CPexadrinDevice::SetInitConfig(const tCanInitConfig& config) { return CAN_USB_SetInitConfig(&config); }
int CPexadrinDevice::StopBUS() { return CAN_USB_StopBUS(); }
int CPexadrinDevice::SetCANParam(const tCanParam& param) { return CAN_USB_SetCANParam(&param); }
int CPexadrinDevice::SetVRes(int code) { return CAN_USB_SetVRes(code); }
int CPexadrinDevice::Transmit(const tCanMsg& msg) { return CAN_USB_Transmit(&msg); }
// The session passes its own buffer and capacity here, and caps the returned count itself.
int CPexadrinDevice::Receive(tCanMsg* msgs, int max) { return CAN_USB_Receive(msgs, max); }

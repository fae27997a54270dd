#!/bin/sh
# The library exports exactly the twenty CAN_USB_* functions and the message hook.
set -eu
lib=$1
expected="CAN_USB_CANSleep
CAN_USB_CANWakeup
CAN_USB_CloseDevice
CAN_USB_DetectBaudRate
CAN_USB_GetDevVersion
CAN_USB_GetStatus
CAN_USB_OpenDevice
CAN_USB_ReadStatus
CAN_USB_Receive
CAN_USB_ResetDevice
CAN_USB_SendDummy
CAN_USB_SetCANParam
CAN_USB_SetFastFilter
CAN_USB_SetFilter
CAN_USB_SetInitConfig
CAN_USB_SetVRes
CAN_USB_StopBUS
CAN_USB_Transmit
CAN_USB_TransmitFwUpdate
CAN_USB_TransmitSoftUpdate
Pexadrin_SetMessageHook"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"
  printf '%s\n' "$expected" > /tmp/pexadrin_expected.$$
  printf '%s\n' "$actual" > /tmp/pexadrin_actual.$$
  diff /tmp/pexadrin_expected.$$ /tmp/pexadrin_actual.$$ || true
  rm -f /tmp/pexadrin_expected.$$ /tmp/pexadrin_actual.$$
  exit 1
fi
# Every function is a text symbol with C linkage (no decoration).
if nm -D --defined-only "$lib" | awk '{print $2}' | grep -qv '^T$'; then
  echo "an export is not a function"; exit 1
fi
echo "exports ok"

// The filter dialog's button over the real device library and the emulated
// adapter: the bytes of the filter command and the boxes.
#include <gtest/gtest.h>

#include "pexadrindevicecalls.h"
#include "recfilter.h"
#include "testsupport.h"
#include "emulatorlog.h"

using namespace morvatel;

namespace {

using Bytes = std::vector<uint8_t>;

class Host : public IRecFilterHost {
public:
    std::vector<std::string> messages;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

class FilterDeviceTest : public ::testing::Test {
protected:
    TempAppDir app;
    Host host;
    PexadrinDeviceCalls dev;
    CRecFilterLogic logic{dev, host, app.Ini()};

    void SetUp() override
    {
        CAN_USB_CloseDevice();
        usbemu_reset();
        logic.LoadFilterSettings();
    }
    void TearDown() override { CAN_USB_CloseDevice(); }
};

TEST_F(FilterDeviceTest, Bank13GoesOutWithItsRegisterImages)
{
    ASSERT_GE(CAN_USB_OpenDevice(), 1);
    usbemu_log_clear(0);
    // Two 16-bit standard data filters in mask mode, group 1 matching the
    // frame type, group 2 the frame format.
    tRecFilterBankView v = logic.View(13);
    v.enable = 2;
    v.fifo = 1;
    SwitchScale(v, 0);
    v.id1 = "0123";
    v.mask1 = "07FF";
    v.id2 = "0456";
    v.mask2 = "07F0";
    v.typeFlag1 = 2;
    v.formatFlag2 = 2;
    logic.SetView(13, v);
    EXPECT_GE(logic.Apply(13), 1);
    // FR1 0x8AC02460, FR2 0xFE10FFE8, little-endian.
    EXPECT_EQ(CommandsOf(0x4A), std::vector<Bytes>{(Bytes{0x4A, 0, 13, 0, 0, 0x60, 0x24, 0xC0, 0x8A, 0xE8, 0xFF,
                                                          0x10, 0xFE, 1, 1})});
    EXPECT_EQ(host.messages, std::vector<std::string>{"设置成功!"});
}

TEST_F(FilterDeviceTest, WithoutADeviceTheButtonReportsAFailure)
{
    EXPECT_EQ(logic.Apply(0), -1);
    EXPECT_EQ(host.messages, std::vector<std::string>{"设置失败!"});
}

}  // namespace

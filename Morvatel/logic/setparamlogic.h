// Behaviour of the bit-timing, working-mode and rate-detection dialog
// (CSetParamDlg), without a window: the parameter record, the state of every
// control, the detection state and the device calls. The wx dialog forwards
// its events here and renders Controls() whenever the host is told that the
// view changed.
//
// Everything runs on the user-interface thread except IsDetecting() and
// OfferDetectedBaudRate(), which the receive thread calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicecalls.h"
#include "paramdata.h"
#include "storefailure.h"
#include "uiposter.h"

// The detected bit timing of one marker frame (register values as the adapter
// reports them; AddDetectedBaudRate turns TS1 and TS2 into counts in place).
struct tDetBaudInfo {
    uint8_t Data0 = 0;
    uint8_t TS1 = 0;
    uint8_t TS2 = 0;
    uint16_t BRP = 0;
};

// One row of the detection list: rate, prescaler, TS1 count, TS2 count.
struct tDetectRow {
    std::string Rate;
    std::string Brp;
    std::string Ts1;
    std::string Ts2;
    bool operator==(const tDetectRow&) const = default;
};

// What the dialog's controls show. A selection of -1 is "no selection".
// The filter fields have no widgets: they carry the record's values from the
// last show to the next store.
struct tSetParamControls {
    bool initialised = false;     // lists filled (first show)
    int baudSel = -1;             // rate list: BaudRateNames, then custom (16)
    std::string brpText = "000";  // prescaler, three hexadecimal digits
    int sjwSel = -1;              // "1 tq".."4 tq"
    int ts1Sel = -1;              // "1 tq".."16 tq"
    int ts2Sel = -1;              // "1 tq".."8 tq"
    int modeSel = -1;             // WorkModeNames
    bool timingEnabled = false;   // prescaler and segment lists editable ("custom")
    // Filter configuration kept with the record.
    int bankSel = -1;
    int filterModeSel = -1;
    int scaleSel = -1;
    int fifoSel = -1;
    std::string filterIdText = "00000000";
    std::string filterMaskText = "00000000";
    // Detection.
    bool detecting = false;       // the start/stop button shows "停止"
    std::vector<tDetectRow> rows;
};

// What the dialog needs from the main frame and the window system.
class ISetParamHost {
public:
    virtual ~ISetParamHost() = default;
    // Select an entry of the ribbon's working-mode (151) or rate (153) list
    // without running that list's own handler; an index the list does not
    // have (the rate 16, a timing of the user's own) selects nothing.
    virtual void SelectRibbonWorkMode(int index) = 0;
    virtual void SelectRibbonBaudRate(int index) = 0;
    // A message box with an OK button and the program's title (UTF-8 text).
    virtual void ShowMessage(const std::string& text) = 0;
    // The controls changed: the window re-renders Controls().
    virtual void ParamViewChanged() {}
};

class CSetParamLogic {
public:
    // `iniPath` is the settings file (AppInfo/CANInfo.ini); `initConfig` the
    // process-wide initial configuration that loads and rate changes copy
    // their fields into (may be null).
    CSetParamLogic(IDeviceCalls& dev, ISetParamHost& host, IUiPoster& poster, std::string iniPath,
                   tCanInitConfig* initConfig);

    const tParamData& Param() const { return param_; }
    // Where loads and rate changes copy their fields (null: nowhere).
    void SetInitConfigTarget(tCanInitConfig* initConfig) { initConfig_ = initConfig; }
    const tSetParamControls& Controls() const { return c_; }

    // --- operations for the main frame ---
    void LoadParamData();
    // Stores the controls (nothing before the first show, unless an earlier
    // write of the record failed: the record is then written again). The
    // file that could not be written; the caller tells the user.
    tStoreFailures SaveParamData();
    // Stores the record as it is. A failure is kept (see Unsaved) and told at
    // the next close.
    tStoreFailures WriteParamData();
    // The last store failed: a show keeps what the dialog holds instead of
    // reloading the file.
    bool Unsaved() const { return unsaved_; }
    void ApplyBaudIndex(int index);
    void SetWorkMode(int mode);
    void StopBaudDetect();
    // The numeric message of the old window protocol: 1 = mode, 2 = rate.
    void OnParamMessage(int wParam, int lParam);

    // --- window events ---
    // Show or hide; `wasShown` is the visibility before. Only a change from
    // hidden to shown reloads the stored record.
    void OnShowWindow(bool show, bool wasShown);
    void InitParamDlg();
    void OnBaudRateSelChange(int sel);
    void OnWorkModeSelChange(int sel);
    void OnSjwSelChange(int sel) { c_.sjwSel = sel; }
    void OnTs1SelChange(int sel) { c_.ts1Sel = sel; }
    void OnTs2SelChange(int sel) { c_.ts2Sel = sel; }
    // New text of the prescaler field. Blanks and "_" read as "0". A text
    // that is not up to three hexadecimal digits, or whose value is above
    // 0x3FF, is refused: false, and the field keeps its previous text.
    bool OnChangeBrpText(std::string_view text);
    void OnClickedOk();
    void OnDetectBaudRate();
    void OnClearDetectList();
    void OnClickDetectList(int row);
    // Title-bar close and Escape: stop a detection and store (a failure is
    // told); the window then hides itself.
    void OnClose();
    void OnDestroy();

    // --- receive thread ---
    // The detecting flag, read before each received frame.
    bool IsDetecting() const { return (detectWord_.load() & 1u) != 0; }
    // Takes a detection result if a detection is running: clears the
    // detecting flag atomically and posts the result to the user-interface
    // thread, where AddDetectedBaudRate lists it. False when no detection
    // was running (the frame is then an ordinary one).
    bool OfferDetectedBaudRate(const tDetBaudInfo& info);

    // User-interface thread: lists one result of detection `session`. A
    // result of a detection the user has stopped or restarted since is
    // ignored. TS1 and TS2 of `info` become counts in place.
    void AddDetectedBaudRate(tDetBaudInfo* info, uint32_t session);

    // The session number of the running (or last) detection.
    uint32_t DetectSession() const { return detectWord_.load() >> 1; }

private:
    void ShowParamData();
    void ShowTableRate(int index);
    void EndDetectionUi();
    void BeginNewSession(bool detecting);
    void Changed() { host_.ParamViewChanged(); }
    void TellFailures(const tStoreFailures& failed);

    IDeviceCalls& dev_;
    ISetParamHost& host_;
    IUiPoster& poster_;
    std::string iniPath_;
    tCanInitConfig* initConfig_;
    tParamData param_;
    tSetParamControls c_;
    bool unsaved_ = false;
    // Bit 0: detecting; bits 1..31: session number, new at every start and stop.
    std::atomic<uint32_t> detectWord_{0};
};

// The record's working mode and timing as the adapter takes them.
tCanParam CanParamOf(const tParamData& rec);
// Copies the record's timing (BRP, SJW, TS1, TS2) into `cfg`.
void CopyTiming(const tParamData& rec, tCanInitConfig& cfg);

// "%u.%03uKbps" of a rate in bit/s: 10050 gives "10.050Kbps".
std::string FormatDetectedRate(uint32_t bitsPerSecond);
// 36000000 / ((brp + 1) * (ts1Count + ts2Count + 1)), never dividing by 0.
uint32_t DetectedBitRate(uint16_t brp, uint8_t ts1Count, uint8_t ts2Count);
// A marker frame of the adapter's rate detection.
bool IsBaudMarkerFrame(const tCanMsg& msg);
tDetBaudInfo DetBaudInfoFromMarker(const tCanMsg& msg);

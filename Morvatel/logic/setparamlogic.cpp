/*
 * Keeps the parameter dialog's state apart from any window, in three parts: the stored record
 * (param_), what the controls show (c_), and a detection word shared with the receive thread.
 * Loads copy the file into param_ and into the optional initial configuration, shows copy param_
 * into c_, and stores build a record from c_ (SaveParamData) or write param_ as it is
 * (WriteParamData), with unsaved_ marking a failed write. A rate detection runs in sessions: the
 * user-interface thread starts and stops them through BeginNewSession, and the receive thread
 * hands back one result by clearing bit 0 and posting it to AddDetectedBaudRate.
 */
#include "setparamlogic.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "bustables.h"
#include "morvateltexts.h"
#include "hexscan.h"

namespace {

std::string Hex3(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03X", v);
    return buf;
}

std::string Hex8(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// A list selection as the record's byte (-1, no selection, is kept as 0xFF
// until the next load clamps it).
uint8_t SelByte(int sel) { return static_cast<uint8_t>(sel); }

// Decimal count of a detection-list cell; -1 when the text holds no number.
int ReadCount(const std::string& text)
{
    // Reads leading decimal digits only: "5 tq" gives 5, "12" gives 12, "abc" or "" gives -1, and
    // any value past 1000 gives -1 at once, so a long digit string cannot overflow v.
    int v = 0;
    bool any = false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        any = true;
        v = v * 10 + (ch - '0');
        if (v > 1000)
            return -1;
    }
    return any ? v : -1;
}

}  // namespace

tCanParam CanParamOf(const tParamData& rec)
{
    tCanParam p{};
    p.WorkMode = rec.WorkMode;
    p.BRP = rec.BRP;
    p.SJW = rec.SJW;
    p.TS1 = rec.TS1;
    p.TS2 = rec.TS2;
    return p;
}

void CopyTiming(const tParamData& rec, tCanInitConfig& cfg)
{
    cfg.BRP = rec.BRP;
    cfg.SJW = rec.SJW;
    cfg.TS1 = rec.TS1;
    cfg.TS2 = rec.TS2;
}

std::string FormatDetectedRate(uint32_t bitsPerSecond)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%03uKbps", bitsPerSecond / 1000u, bitsPerSecond % 1000u);
    return buf;
}

// Both factors are at least 1 in 64-bit arithmetic; e.g. brp 3, ts1Count 13, ts2Count 2 give a
// divisor of 4 * 16 = 64, and kCanClockHz / 64 is the rate in bit/s.
uint32_t DetectedBitRate(uint16_t brp, uint8_t ts1Count, uint8_t ts2Count)
{
    uint64_t divisor = (static_cast<uint64_t>(brp) + 1u) * (static_cast<uint64_t>(ts1Count) + ts2Count + 1u);
    if (divisor == 0)
        divisor = 1;
    return static_cast<uint32_t>(uint64_t{kCanClockHz} / divisor);
}

bool IsBaudMarkerFrame(const tCanMsg& msg)
{
    return msg.ID == 0xFFFFFFFFu && msg.IDE == 0xFF && msg.RTR == 0xFF && msg.DLC == 0xFF && msg.Data[5] == 0xFF &&
           msg.Data[6] == 0xFF && msg.Data[7] == 0xFF;
}

tDetBaudInfo DetBaudInfoFromMarker(const tCanMsg& msg)
{
    // The prescaler comes high byte first: Data[3] 0x01 and Data[4] 0x2C give BRP 300. TS2 is read
    // from Data[1] and TS1 from Data[2].
    tDetBaudInfo info;
    info.Data0 = msg.Data[0];
    info.TS1 = msg.Data[2];
    info.TS2 = msg.Data[1];
    info.BRP = static_cast<uint16_t>(msg.Data[3] * 256u + msg.Data[4]);
    return info;
}

CSetParamLogic::CSetParamLogic(IDeviceCalls& dev, ISetParamHost& host, IUiPoster& poster, std::string iniPath,
                               tCanInitConfig* initConfig)
    : dev_(dev), host_(host), poster_(poster), iniPath_(std::move(iniPath)), initConfig_(initConfig),
      param_(DefaultParamData())
{
}

void CSetParamLogic::LoadParamData()
{
    // The record replaces param_ whole; the filter fields, mode and timing are then mirrored into
    // the initial configuration when there is one.
    param_ = ReadParamDataFile(iniPath_);
    if (initConfig_) {
        initConfig_->Bank = param_.Bank;
        initConfig_->FilterMode = param_.FilterMode;
        initConfig_->Scale = param_.Scale;
        initConfig_->FR1 = param_.FilterId;
        initConfig_->FR2 = param_.FilterMask;
        initConfig_->FIFO = param_.FIFO;
        initConfig_->WorkMode = param_.WorkMode;
        CopyTiming(param_, *initConfig_);
    }
}

tStoreFailures CSetParamLogic::SaveParamData()
{
    // Until the first show the controls hold nothing worth storing; a record
    // whose write failed is written again.
    if (!c_.initialised)
        return unsaved_ ? WriteParamData() : tStoreFailures();
    // The record is built from the controls, not from param_, so the stored file matches what the
    // dialog shows; a selection of -1 is stored as 0xFF, and the prescaler is masked to 10 bits
    // (0x3FF).
    tParamData rec;
    rec.Bank = SelByte(c_.bankSel);
    rec.FilterMode = SelByte(c_.filterModeSel);
    rec.Scale = SelByte(c_.scaleSel);
    rec.FilterId = ScanHex(c_.filterIdText);
    rec.FilterMask = ScanHex(c_.filterMaskText);
    rec.FIFO = SelByte(c_.fifoSel);
    rec.WorkMode = SelByte(c_.modeSel);
    rec.BRP = static_cast<uint16_t>(ScanHex(c_.brpText) & 0x3FF);
    rec.SJW = SelByte(c_.sjwSel);
    rec.TS1 = SelByte(c_.ts1Sel);
    rec.TS2 = SelByte(c_.ts2Sel);
    rec.BaudIndex = SelByte(c_.baudSel);
    tStoreFailures failed;
    // errno is cleared so that StoreFailureNow reports only what this write set, or EIO when it
    // set nothing.
    errno = 0;
    if (!WriteParamDataFile(iniPath_, rec))
        failed.push_back(StoreFailureNow(iniPath_, morvatel::text::kSettingsSaveFailed));
    unsaved_ = !failed.empty();
    return failed;
}

tStoreFailures CSetParamLogic::WriteParamData()
{
    tStoreFailures failed;
    errno = 0;
    if (!WriteParamDataFile(iniPath_, param_)) {
        failed.push_back(StoreFailureNow(iniPath_, morvatel::text::kSettingsSaveFailed));
        unsaved_ = true;
    } else if (!c_.initialised) {
        unsaved_ = false;
    }
    // (After the first show the controls may hold more than the record: only
    // their own store clears the mark.)
    return failed;
}

void CSetParamLogic::ShowTableRate(int index)
{
    // The caller keeps index inside the table; the table's timing is shown and the timing controls
    // are locked, as for any preset rate.
    const tBaudTiming& t = BaudRateTable[static_cast<std::size_t>(index)];
    c_.timingEnabled = false;
    c_.brpText = Hex3(t.BRP);
    c_.sjwSel = t.SJW;
    c_.ts1Sel = t.TS1;
    c_.ts2Sel = t.TS2;
}

void CSetParamLogic::ApplyBaudIndex(int index)
{
    // An index outside the table, the custom index included, changes nothing.
    if (index < 0 || index >= static_cast<int>(kBaudRateCount))
        return;
    const tBaudTiming& t = BaudRateTable[static_cast<std::size_t>(index)];
    c_.baudSel = index;
    ShowTableRate(index);
    // param_ and the initial configuration take the table's timing directly, so the next
    // WriteParamData stores the new rate even if the dialog was never shown.
    param_.BaudIndex = static_cast<uint8_t>(index);
    param_.BRP = t.BRP & 0x3FF;
    param_.SJW = t.SJW;
    param_.TS1 = t.TS1;
    param_.TS2 = t.TS2;
    if (initConfig_) {
        initConfig_->WorkMode = param_.WorkMode;
        CopyTiming(param_, *initConfig_);
    }
    Changed();
}

void CSetParamLogic::SetWorkMode(int mode)
{
    c_.modeSel = mode;
    param_.WorkMode = static_cast<uint8_t>(mode);
    Changed();
}

void CSetParamLogic::BeginNewSession(bool detecting)
{
    // Only this thread changes the session bits; the receive thread only
    // clears bit 0, so the session read here is still current at the store.
    const uint32_t session = detectWord_.load() >> 1;
    // The session number rises on every start and stop: a word of 5 (session 2, detecting) becomes
    // 6 (session 3, idle) on stop, so a result posted for session 2 no longer matches.
    detectWord_.store(((session + 1u) << 1) | (detecting ? 1u : 0u));
}

void CSetParamLogic::EndDetectionUi()
{
    // The listening mode was the detection's, not the user's: the list shows
    // the record's mode again, so that closing the dialog never stores it.
    c_.detecting = false;
    c_.modeSel = param_.WorkMode;
    Changed();
}

void CSetParamLogic::StopBaudDetect()
{
    if (!c_.detecting)
        return;
    // The session is ended before the device is told to stop, so a marker frame arriving meanwhile
    // is no longer offered as a result.
    BeginNewSession(false);
    dev_.DetectBaudRate(0);
    EndDetectionUi();
}

void CSetParamLogic::OnParamMessage(int wParam, int lParam)
{
    // Each change is written straight away and a failed write stays marked through unsaved_; a
    // rate change also ends a running detection.
    if (wParam == 1) {
        SetWorkMode(lParam);
        WriteParamData();
    } else if (wParam == 2) {
        ApplyBaudIndex(lParam);
        WriteParamData();
        StopBaudDetect();
    }
}

void CSetParamLogic::OnShowWindow(bool show, bool wasShown)
{
    if (show && !wasShown)
        InitParamDlg();
}

void CSetParamLogic::ShowParamData()
{
    c_.baudSel = param_.BaudIndex;
    c_.modeSel = param_.WorkMode;
    c_.sjwSel = param_.SJW;
    c_.ts1Sel = param_.TS1;
    c_.ts2Sel = param_.TS2;
    c_.fifoSel = param_.FIFO;
    c_.scaleSel = param_.Scale;
    c_.filterModeSel = param_.FilterMode;
    c_.bankSel = param_.Bank;
    c_.brpText = Hex3(param_.BRP);
    c_.filterIdText = Hex8(param_.FilterId);
    c_.filterMaskText = Hex8(param_.FilterMask);
}

void CSetParamLogic::InitParamDlg()
{
    // Defaults are set once, on the first show only; they are what the controls hold for any field
    // the record does not supply.
    const bool first = !c_.initialised;
    if (first) {
        c_.initialised = true;
        c_.baudSel = 7;
        c_.sjwSel = c_.ts1Sel = c_.ts2Sel = 0;
        c_.modeSel = 0;
        c_.bankSel = 0;
        c_.fifoSel = 1;
        c_.filterModeSel = 0;
        c_.scaleSel = 1;
    }
    // After a store that failed the file does not hold what the user chose:
    // the controls keep it (the record, before the first show).
    if (!unsaved_)
        LoadParamData();
    // After a failed store the controls keep the user's values; only the first show still fills
    // them from the record, since the controls had nothing before it.
    if (!unsaved_ || first)
        ShowParamData();
    // A preset rate shows its table timing over the record's, while the custom index unlocks the
    // timing lists so the record's own values stay editable.
    if (c_.baudSel == static_cast<int>(kCustomBaudIndex))
        c_.timingEnabled = true;
    else if (c_.baudSel >= 0 && c_.baudSel < static_cast<int>(kBaudRateCount))
        ShowTableRate(c_.baudSel);
    Changed();
}

void CSetParamLogic::OnBaudRateSelChange(int sel)
{
    // Choosing "custom" keeps the current timing and, having no ribbon entry, leaves the ribbon as
    // it is.
    if (sel == static_cast<int>(kCustomBaudIndex)) {
        c_.baudSel = sel;
        c_.timingEnabled = true;
        Changed();
        return;
    }
    if (sel < 0 || sel >= static_cast<int>(kBaudRateCount))
        return;
    c_.baudSel = sel;
    ShowTableRate(sel);
    Changed();
    host_.SelectRibbonBaudRate(sel);
}

void CSetParamLogic::OnWorkModeSelChange(int sel)
{
    c_.modeSel = sel;
    host_.SelectRibbonWorkMode(sel);
}

bool CSetParamLogic::OnChangeBrpText(std::string_view text)
{
    if (text.size() > 3)
        return false;
    // Blanks and "_" count as 0, so "_1F" becomes "01F"; "G" fails the digit test and "400" fails
    // the range test, leaving the previous text.
    std::string clean(text);
    for (char& ch : clean) {
        if (ch == '_' || ch == ' ')
            ch = '0';
        else if (HexDigitValue(ch) < 0)
            return false;
    }
    if (ScanHex(clean) > 0x3FF)
        return false;
    c_.brpText = clean;
    return true;
}

void CSetParamLogic::OnClickedOk()
{
    // param_ takes the controls' values before the device call, so the ribbon and the later store
    // both show what was sent.
    param_.BaudIndex = SelByte(c_.baudSel);
    param_.WorkMode = SelByte(c_.modeSel);
    param_.BRP = static_cast<uint16_t>(ScanHex(c_.brpText) & 0x3FF);
    param_.SJW = SelByte(c_.sjwSel);
    param_.TS1 = SelByte(c_.ts1Sel);
    param_.TS2 = SelByte(c_.ts2Sel);

    const tCanParam p = CanParamOf(param_);

    // A running detection is stopped first, so the adapter leaves detection before taking the new
    // parameters.
    StopBaudDetect();
    const int r = dev_.SetCANParam(p);
    // The ribbon shows what was applied (and stored) either way; a timing of
    // the user's own selects no rate there, as at start-up.
    host_.SelectRibbonWorkMode(param_.WorkMode);
    host_.SelectRibbonBaudRate(param_.BaudIndex);
    host_.ShowMessage(r >= 1 ? morvatel::text::kSetOk : morvatel::text::kSetFailed);
    TellFailures(SaveParamData());
}

void CSetParamLogic::OnDetectBaudRate()
{
    if (!c_.detecting) {
        // A detection starts only when the adapter accepts it (a result above 0); otherwise
        // nothing in the dialog changes.
        if (dev_.DetectBaudRate(1) <= 0)
            return;
        c_.detecting = true;
        c_.rows.clear();
        c_.modeSel = 2;  // listen-only in the list only, until the detection ends
        BeginNewSession(true);
        Changed();
        return;
    }
    BeginNewSession(false);
    // A stop the adapter refuses is sent once more; the dialog ends the detection either way.
    if (dev_.DetectBaudRate(0) <= 0)
        dev_.DetectBaudRate(0);
    EndDetectionUi();
}

bool CSetParamLogic::OfferDetectedBaudRate(const tDetBaudInfo& info)
{
    // The weak compare-and-exchange reloads w when it fails, so the loop ends either by clearing
    // bit 0 itself or by seeing another thread clear it, and only one caller per session posts a
    // result.
    uint32_t w = detectWord_.load();
    while (w & 1u) {
        if (detectWord_.compare_exchange_weak(w, w & ~1u)) {
            const uint32_t session = w >> 1;
            // The result is copied into the posted call because the caller's info need not outlive
            // this function.
            tDetBaudInfo copy = info;
            poster_.Post([this, copy, session]() mutable { AddDetectedBaudRate(&copy, session); });
            return true;
        }
    }
    return false;
}

void CSetParamLogic::AddDetectedBaudRate(tDetBaudInfo* info, uint32_t session)
{
    // A result is listed only while the same session still runs; a stop or restart since then
    // changes the session and the result is dropped.
    if (!info || !c_.detecting || session != DetectSession())
        return;
    c_.detecting = false;
    c_.modeSel = param_.WorkMode;
    // The adapter reports each segment as its register value, one less than the count: a TS1
    // register of 12 is listed as 13.
    info->TS1 = static_cast<uint8_t>(info->TS1 + 1);
    info->TS2 = static_cast<uint8_t>(info->TS2 + 1);
    const uint32_t rate = DetectedBitRate(info->BRP, info->TS1, info->TS2);
    tDetectRow row;
    row.Rate = FormatDetectedRate(rate);
    row.Brp = Hex3(info->BRP);
    row.Ts1 = std::to_string(info->TS1);
    row.Ts2 = std::to_string(info->TS2);
    c_.rows.push_back(std::move(row));
    Changed();
}

void CSetParamLogic::OnClearDetectList()
{
    c_.rows.clear();
    Changed();
}

void CSetParamLogic::OnClickDetectList(int row)
{
    if (row < 0 || row >= static_cast<int>(c_.rows.size()))
        return;
    const tDetectRow& r = c_.rows[static_cast<std::size_t>(row)];
    // Counts come back from the list text; TS1 1..16 and TS2 1..8 map to selections 0..15 and
    // 0..7, and anything else, or a prescaler over 0x3FF, is ignored.
    const uint32_t brp = ScanHex(r.Brp);
    const int ts1 = ReadCount(r.Ts1);
    const int ts2 = ReadCount(r.Ts2);
    // A timing the lists cannot show is not taken at all.
    if (brp > 0x3FF || ts1 < 1 || ts1 > 16 || ts2 < 1 || ts2 > 8)
        return;
    c_.brpText = Hex3(brp);
    c_.ts1Sel = ts1 - 1;
    c_.ts2Sel = ts2 - 1;
    // A timing taken from the list has no preset rate, so the rate list shows custom and the
    // timing lists become editable.
    c_.baudSel = static_cast<int>(kCustomBaudIndex);
    c_.timingEnabled = true;
    Changed();
}

void CSetParamLogic::OnClose()
{
    StopBaudDetect();
    TellFailures(SaveParamData());
}

void CSetParamLogic::TellFailures(const tStoreFailures& failed)
{
    if (!failed.empty())
        host_.ShowMessage(StoreFailureText(failed));
}

void CSetParamLogic::OnDestroy()
{
    // Stores as OnClose does, but the failures are returned to no one and no message is shown.
    StopBaudDetect();
    SaveParamData();
}

// What the send dialog does, without its window: the entry fields' checks
// and parse, the send list (rows, names, row texts), the button presses of
// every sending mode, and loading and storing the settings and the list.
//
// The window (CCANSendDataDlg) reads and writes its controls through
// ISendDlgHost and draws the list and the buttons from this object.
// Everything here runs on the user-interface thread but SendingStateChanged,
// which the engine calls from the timer thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendengine.h"
#include "sendliststore.h"
#include "storefailure.h"
#include "txdatainfo.h"

class ISendDlgHost : public ISendEngineHost {
public:
    // All control values (the exchange values) / written back to the controls.
    virtual tTxEntryTexts ReadEntry() = 0;
    virtual void WriteEntry(const tTxEntryTexts& texts) = 0;
    // A count field failed its range check: focus it.
    virtual void FocusCountField(TxCountField field) = 0;
    // The rows were replaced or changed in number: redraw the list (and drop
    // its selection when `selectionGone`).
    virtual void ListChanged(bool selectionGone) = 0;
    // One flag per row: selected in the list control now.
    virtual std::vector<uint8_t> ListSelection() = 0;
};

inline constexpr std::size_t kSendListAddLimit = 20000;

class CCANSendDataLogic {
public:
    CCANSendDataLogic(IFrameOut& out, ISendTimer& timer, ISendDlgHost& host, std::string iniPath,
                      std::string xmlPath, bool rcvTrgMode);

    bool RcvTrgMode() const { return rcvTrgMode_; }
    bool Initialised() const { return initialised_; }

    // ---- Show and close ----
    // An explicit show: marks the dialog initialised, reloads the settings
    // and the list. True the first time (the window sets its controls up).
    // After a store that failed nothing is reloaded: the fields and the list
    // stay as the user left them until a store succeeds.
    bool InitOnShow();
    // Title-bar close and Escape: sending stops, the settings are stored
    // (normal mode); a store that failed is told once.
    void OnClose();
    // The window was hidden: the receive-trigger mode stores its settings
    // (and tells a failure).
    void OnHidden();
    // The last store failed: what the dialog shows is kept over the files.
    bool Unsaved() const { return unsaved_; }

    // ---- Sending ----
    void OnSendNow();
    void OnSendList();
    void OnSendSelected();
    // A double click on a row (index 0 or more) acts as "发送选中的项".
    void OnDblclkRow(long row);
    void StopAllSending() { engine_.StopAllSending(); }
    // Hands the list's current selection to the ticks.
    void PublishSelection() { engine_.PublishSelection(host_.ListSelection()); }
    tSendButtons Buttons() const { return SendButtonStates(engine_.Mode()); }
    CSendEngine& Engine() { return engine_; }

    // ---- The list ----
    void OnAddToList();
    // Deletes the flagged rows; false when none was deleted.
    bool DeleteRows(const std::vector<uint8_t>& selected);
    void ClearList();
    // Swaps row `mark` with the row above (or below); the neighbour's index,
    // -1 when nothing moved.
    int MoveRow(int mark, bool up);
    std::size_t RowCount() const { return rows_.size(); }
    const std::vector<tSendListRow>& Rows() const { return rows_; }
    // Text of a cell; column 0 is the row's index.
    std::string CellText(std::size_t row, int column) const;

    // ---- Files ----
    void LoadSettings();
    // Stores the entry fields and the list; nothing before the first show.
    // The files that could not be written; the caller tells the user. (A
    // list file that could not be read is told about here, as at a load.)
    tStoreFailures SaveSettings();
    // Writes the list to a ".sl" file; false (and a message) when it was not
    // written.
    bool SaveListFile(const std::string& path);
    // Replaces the list from a ".sl" file; false (a message, nothing changed,
    // the file untouched) when the file gave no list.
    bool ImportListFile(const std::string& path);

private:
    // Reads the controls; false (message, field focused) when a count is out
    // of range.
    bool ReadChecked(tTxEntryTexts& t);
    // A press of the list or the selected button: stops its own mode when it
    // runs; true when the mode is to start (idle, rows there, counts in
    // range), with the list send times.
    bool PressStarts(SendMode own, uint32_t& listTimes);
    // The interval box and correction of send now and add.
    void FixInterval(tTxEntryTexts& t);
    void ReplaceRows(std::vector<tSendListRow> rows);
    std::vector<t_TxDataInfo> Records() const;
    // Tells the user about a list file that could not be read whole. One
    // that could not be moved aside is told about once, not at every show.
    void TellUnreadable(const tUnreadableFile& file);

    ISendDlgHost& host_;
    CSendEngine engine_;
    CSendListStore store_;
    bool rcvTrgMode_;
    bool initialised_ = false;
    bool toldListFileStuck_ = false;
    bool unsaved_ = false;
    std::vector<tSendListRow> rows_;
    std::vector<tTxRowTexts> texts_;
};

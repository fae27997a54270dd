// The modeless receive filter dialog: one property grid with a category per
// acceptance-filter bank (0..13) and a full-row "确定设置" button in each that
// sends that bank. Its behaviour lives in CRecFilterLogic; this window builds
// the grid, hands what it shows to the logic and renders the logic's views.
//
// Created hidden by the main frame; the grid is built at the first show, and
// every show from hidden reloads the fourteen banks from the settings file
// (not after a store that failed: the grid then keeps what the user set).
// Closing (title bar or Escape) stores the banks, tells a store that failed
// and hides the dialog; the main frame's close and the dialog's destruction
// store them as well.
// Escape with a choice's drop-down list open closes only the list. The grid
// has the keyboard whenever the dialog is shown.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <string>

#include "recfilter.h"

class wxKeyEvent;
class wxMouseEvent;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;
class wxStaticBox;

class CRecFilterDlg : public wxDialog, private morvatel::IRecFilterHost {
public:
    enum : int {
        IDC_PLACEHOLDER = 1036,
        IDC_GRID = 101,
    };

    // The value items of a bank.
    enum Field : int {
        FieldEnable,
        FieldFilterMode,
        FieldScale,
        FieldFifo,
        FieldType1,
        FieldFormat1,
        FieldId1,
        FieldMask1,
        FieldTypeFlag1,
        FieldFormatFlag1,
        FieldType2,
        FieldFormat2,
        FieldId2,
        FieldMask2,
        FieldTypeFlag2,
        FieldFormatFlag2,
        FieldCount
    };

    // `dev` must outlive the dialog.
    CRecFilterDlg(IDeviceCalls& dev, std::string iniPath);
    ~CRecFilterDlg() override;

    // Builds the hidden window (without the grid); false when it cannot be created.
    bool Create(wxWindow* parent);

    // A show from hidden builds the grid the first time and reloads the banks.
    bool Show(bool show = true) override;

    // Stores the fourteen banks as the grid shows them (a text still being
    // edited is taken as well); nothing before the grid exists. The file
    // that could not be written, for the caller to tell.
    tStoreFailures SaveFilterSettings();

    morvatel::CRecFilterLogic& Logic() { return m_logic; }

    // ---- For tests: the grid and its items (null before the grid exists) ----
    wxPropertyGridManager* GridManager() const { return m_manager; }
    wxPropertyGrid* Grid() const;
    wxPGProperty* BankCategory(int bank) const;
    // group 1 or 2
    wxPGProperty* Group(int bank, int group) const;
    wxPGProperty* Item(int bank, Field field) const;
    wxPGProperty* ApplyButton(int bank) const;
    // The bank an item belongs to (found from the item's place in the tree);
    // -1 for an item of no bank.
    int FindFilterIndex(const wxPGProperty* item) const;
    // What a click on a bank's button row does.
    void PressApplyButton(wxPGProperty* button);

private:
    struct BankItems {
        wxPGProperty* category = nullptr;
        wxPGProperty* group1 = nullptr;
        wxPGProperty* group2 = nullptr;
        wxPGProperty* button = nullptr;
        std::array<wxPGProperty*, FieldCount> items{};
    };

    // IRecFilterHost
    void ShowMessage(const std::string& text) override;

    void InitFilterGrid();
    bool BuildGrid();
    void AddBank(int bank);
    morvatel::tRecFilterBankView ReadBank(int bank) const;
    void RenderBank(int bank);
    void SyncBank(int bank);
    tStoreFailures SaveBanks(bool commitEditor);

    void OnGridChanged(wxPropertyGridEvent& event);
    void OnGridExpanded(wxPropertyGridEvent& event);
    void OnGridCollapsed(wxPropertyGridEvent& event);
    void OnGridMouseDown(wxMouseEvent& event);
    void OnGridMouseUp(wxMouseEvent& event);
    void OnGridMouseMove(wxMouseEvent& event);
    void OnGridKeyDown(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

    // Closes the drop-down list of the choice being edited; false when none
    // is open.
    bool CloseDropDown();
    wxPGProperty* ButtonAt(const wxPoint& gridPos) const;
    void SetPressed(wxPGProperty* button);

    morvatel::CRecFilterLogic m_logic;
    wxWindow* m_placeholder = nullptr;
    wxPropertyGridManager* m_manager = nullptr;
    bool m_gridTried = false;
    std::array<BankItems, morvatel::kFilterBankCount> m_banks{};
    wxPGProperty* m_pressed = nullptr;  // the button row held down by the mouse
};

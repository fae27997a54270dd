// The device-software update dialog "软件更新": a ".qxa" image through
// CDevSoftUpgrade. It tells the main window when it opens and closes
// (EVT_FRAME_NOTIFY 7 and 8).
#pragma once

#include "upgradedlgbase.h"

class CSoftUpgradeDlg : public CUpgradeDlgBase {
public:
    enum : int {
        IDD = 354,
        IDC_HEXVIEW = 1100,
        IDC_PROGRESS = 1101,
        IDC_STATUS = 1102,
        ID_OPEN_FILE = 32799,
        ID_START_UPDATE = 32800,
        ID_CONNECT_USB = 32801,
    };
    explicit CSoftUpgradeDlg(CMainFrame* frame);
    // With another engine (tests).
    CSoftUpgradeDlg(CMainFrame* frame, std::unique_ptr<CUpdateEngine> engine);
};

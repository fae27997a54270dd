// The firmware update dialog "固件更新": a ".qxf" image through CDevFwUpgrade.
#pragma once

#include "upgradedlgbase.h"

class CFwUpgradeDlg : public CUpgradeDlgBase {
public:
    enum : int {
        IDD = 357,
        IDC_HEXVIEW = 1103,
        IDC_PROGRESS = 1104,
        IDC_STATUS = 1105,
        ID_OPEN_FILE = 32802,
        ID_START_UPDATE = 32803,
        ID_CONNECT_USB = 32804,
    };
    explicit CFwUpgradeDlg(CMainFrame* frame);
    // With another engine (tests).
    CFwUpgradeDlg(CMainFrame* frame, std::unique_ptr<CUpdateEngine> engine);
};

/*
 * Sets up the firmware update dialog by handing CUpgradeDlgBase a fixed spec of control ids, texts
 * and flags, together with the update engine it then owns.
 */
#include "fwupgradedlg.h"

#include "morvateltexts.h"
#include "pexadrinupdatecalls.h"

namespace {

using namespace morvatel;

const tUpgradeDlgSpec kFwSpec = {
    CFwUpgradeDlg::IDD, text::kFwUpgDlgTitle,
    CFwUpgradeDlg::IDC_HEXVIEW, CFwUpgradeDlg::IDC_PROGRESS, CFwUpgradeDlg::IDC_STATUS,
    CFwUpgradeDlg::ID_OPEN_FILE, CFwUpgradeDlg::ID_START_UPDATE, CFwUpgradeDlg::ID_CONNECT_USB,
    text::kFwUpgOpen, text::kFwUpgStart, text::kFwUpgConnect,
    text::kFwUpgFilter,
    false,  // the firmware engine never reports a failed restart
    false,
};

}  // namespace

// Without an engine given, a CDevFwUpgrade is made and the other constructor is used.
CFwUpgradeDlg::CFwUpgradeDlg(CMainFrame* frame) : CFwUpgradeDlg(frame, std::make_unique<CDevFwUpgrade>()) {}

CFwUpgradeDlg::CFwUpgradeDlg(CMainFrame* frame, std::unique_ptr<CUpdateEngine> engine)
    : CUpgradeDlgBase(frame, kFwSpec, std::move(engine))
{
}

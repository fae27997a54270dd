/*
 * Fills the shared update dialog with the device-software ids, captions and file filter, and uses
 * CDevSoftUpgrade as the engine unless the caller passes another one.
 */
#include "softupgradedlg.h"

#include "morvateltexts.h"
#include "pexadrinupdatecalls.h"

namespace {

using namespace morvatel;

// The fields follow the order of tUpgradeDlgSpec; the last true makes the dialog post
// EVT_FRAME_NOTIFY 7 when it is built and 8 when it is destroyed.
const tUpgradeDlgSpec kSoftSpec = {
    CSoftUpgradeDlg::IDD, text::kSoftUpgDlgTitle,
    CSoftUpgradeDlg::IDC_HEXVIEW, CSoftUpgradeDlg::IDC_PROGRESS, CSoftUpgradeDlg::IDC_STATUS,
    CSoftUpgradeDlg::ID_OPEN_FILE, CSoftUpgradeDlg::ID_START_UPDATE, CSoftUpgradeDlg::ID_CONNECT_USB,
    text::kSoftUpgOpen, text::kSoftUpgStart, text::kSoftUpgConnect,
    text::kSoftUpgFilter,
    true,  // a failed restart closes the connection and asks the user to reconnect
    true,
};

}  // namespace

CSoftUpgradeDlg::CSoftUpgradeDlg(CMainFrame* frame) : CSoftUpgradeDlg(frame, std::make_unique<CDevSoftUpgrade>()) {}

CSoftUpgradeDlg::CSoftUpgradeDlg(CMainFrame* frame, std::unique_ptr<CUpdateEngine> engine)
    : CUpgradeDlgBase(frame, kSoftSpec, std::move(engine))
{
}

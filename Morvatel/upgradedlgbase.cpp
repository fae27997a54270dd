/*
 * Builds and runs the shared update dialog. The constructor lays out the toolbar, hex grid, status
 * text and gauge, and binds the tools. OpenFile loads an image into the engine and shows it
 * through CImageHexTable. OnStartUpdate lends the connection through CUpdateHandOver, and the
 * worker's events return through CallAfter to HandleEvent. Aborted, Finished and RestartFailed
 * events end in EndTransfer, which stops the engine and gives the connection back; the destructor
 * does the same when the dialog goes away during a transfer. m_connected follows the frame's
 * connection and enables the connect tool only while it is false.
 */
#include "upgradedlgbase.h"

#include <wx/artprov.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "filechooser.h"
#include "imagehexrows.h"
#include "mainfrm.h"
#include "morvatelmsg.h"
#include "morvateltexts.h"

using namespace morvatel;

// The image as rows of 16 bytes, formatted when the grid draws a row.
class CImageHexTable : public wxGridTableBase {
public:
    // Only the pointer is kept and the bytes are not copied, so they must outlive their display; a
    // null image counts as size 0, which leaves no rows.
    void SetImage(const uint8_t* image, uint32_t size)
    {
        m_image = image;
        m_size = image ? size : 0;
    }
    int GetNumberRows() override { return static_cast<int>(HexRowCount(m_size)); }
    int GetNumberCols() override { return 2; }
    wxString GetValue(int row, int col) override
    {
        // A negative row gives an empty cell; column 0 shows the address and any other column
        // shows the data bytes.
        if (row < 0)
            return wxString();
        const auto r = static_cast<std::size_t>(row);
        const std::string text = col == 0 ? HexRowAddress(r) : HexRowData(m_image, m_size, r);
        return wxString::FromAscii(text.c_str());
    }
    // Editing is turned off on the grid, so writes are ignored.
    void SetValue(int, int, const wxString&) override {}
    wxString GetColLabelValue(int col) override { return MvText(col == 0 ? text::kUpgColAddress : text::kUpgColData); }

private:
    const uint8_t* m_image = nullptr;
    uint32_t m_size = 0;
};

CUpgradeDlgBase::CUpgradeDlgBase(CMainFrame* frame, const tUpgradeDlgSpec& spec,
                                 std::unique_ptr<CUpdateEngine> engine)
    : m_frame(frame), m_spec(spec), m_engine(std::move(engine)), m_handOver(frame)
{
    // The window has to exist before any child control is created with this dialog as its parent.
    Create(frame, spec.dialogId, MvText(spec.title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    m_engine->SetNotifyWnd(this);

    m_toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT | wxTB_HORZ_LAYOUT);
    m_toolbar->SetName(wxT("MainToolBar"));
    m_toolbar->SetToolBitmapSize(wxSize(16, 16));
    auto icon = [](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(16, 16)); };
    m_toolbar->AddTool(spec.toolOpen, MvText(spec.captionOpen), icon(wxART_FILE_OPEN));
    m_toolbar->AddTool(spec.toolStart, MvText(spec.captionStart), icon(wxART_GO_DOWN));
    m_toolbar->AddTool(spec.toolConnect, MvText(spec.captionConnect), icon(wxART_GO_FORWARD));
    m_toolbar->Realize();

    m_grid = new wxGrid(this, spec.hexViewId);
    m_table = new CImageHexTable;
    // With true the grid owns the table and deletes it, so m_table is never deleted here.
    m_grid->SetTable(m_table, true);
    m_grid->EnableEditing(false);
    m_grid->SetDefaultCellBackgroundColour(wxColour(255, 255, 224));
    m_grid->SetDefaultCellFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    m_grid->DisableDragRowSize();
    m_grid->SetRowLabelSize(0);
    m_grid->SetColLabelSize(30);
    m_grid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    m_grid->SetColSize(0, 90);
    m_grid->SetColSize(1, 410);

    m_status = new wxStaticText(this, spec.statusId, wxString());
    m_progress = new wxGauge(this, spec.progressId, 100, wxDefaultPosition, wxSize(-1, 20));

    // The toolbar on top, the progress bar at the bottom over the full width,
    // the status 5 pixels above it, the table in the rest up to 5 pixels
    // above the status.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_toolbar, 0, wxEXPAND);
    sizer->Add(m_grid, 1, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(m_status, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(m_progress, 0, wxEXPAND);
    SetSizer(sizer);
    // The size is in dialog units, so it scales with the dialog font.
    SetClientSize(ConvertDialogToPixels(wxSize(399, 242)));
    Layout();

    // Read once here; after that only OnConnectUsb and EndTransfer refresh it.
    m_connected = m_frame && m_frame->IsConnected();
    if (spec.notifyFrame)
        PostFrameNotify(m_frame, 7);

    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnOpenFile(); }, spec.toolOpen);
    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnStartUpdate(); }, spec.toolStart);
    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnConnectUsb(); }, spec.toolConnect);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_connected); }, spec.toolConnect);
    Bind(wxEVT_CLOSE_WINDOW, &CUpgradeDlgBase::OnClose, this);
    CloseOnEscape(*this);
}

CUpgradeDlgBase::~CUpgradeDlgBase()
{
    // The engine is stopped first and the connection returned second; GiveBack does nothing when
    // no transfer holds the connection.
    m_engine->StopUpdate();
    // Destroyed during a transfer: the connection still comes back.
    m_handOver.GiveBack();
    if (m_spec.notifyFrame)
        PostFrameNotify(m_frame, 8);
}

void CUpgradeDlgBase::OnClose(wxCloseEvent& event)
{
    // A close that can be vetoed is refused while the connection is held; a close that cannot be
    // vetoed goes ahead, and the destructor then returns the connection.
    if (m_handOver.Holds() && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CUpgradeDlgBase::SetStatusText(const std::string& text)
{
    m_status->SetLabel(wxString::FromUTF8(text));
    m_status->Refresh();
}

void CUpgradeDlgBase::ShowImage()
{
    // The table sends no notices itself, so the grid is told the difference in rows. For example,
    // 10 rows before and 4 after gives ROWS_DELETED at position 4 with count 6.
    const int before = m_table->GetNumberRows();
    m_table->SetImage(m_engine->Image(), m_engine->ImageSize());
    const int after = m_table->GetNumberRows();
    m_grid->BeginBatch();
    if (after < before) {
        wxGridTableMessage msg(m_table, wxGRIDTABLE_NOTIFY_ROWS_DELETED, after, before - after);
        m_grid->ProcessTableMessage(msg);
    } else if (after > before) {
        wxGridTableMessage msg(m_table, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, after - before);
        m_grid->ProcessTableMessage(msg);
    }
    m_grid->EndBatch();
    // Scrolling to the top happens only when rows exist, because an empty table has no cell (0,0).
    if (after > 0)
        m_grid->MakeCellVisible(0, 0);
    m_grid->ForceRefresh();
}

bool CUpgradeDlgBase::OpenFile(const std::string& path)
{
    if (m_engine->IsBusy())
        return false;
    const bool loaded = m_engine->LoadFile(path);
    ShowImage();  // the image, or none after a failed load
    // A failed load with an empty error text shows no message box.
    if (!loaded && !m_engine->LoadError().empty())
        ShowMessage(wxString::FromUTF8(m_engine->LoadError()), wxOK, this);
    return loaded;
}

void CUpgradeDlgBase::OnOpenFile()
{
    FileChooserRequest request;
    request.parent = this;
    request.wildcard = MvText(m_spec.fileFilter);
    const wxString path = ChooseFile(request);
    // An empty path returns here and leaves the loaded image as it was.
    if (path.empty())
        return;
    OpenFile(path.utf8_string());
}

void CUpgradeDlgBase::OnStartUpdate()
{
    // Start refuses when the frame is not connected, the engine is busy, or the loan or the start
    // fails; the status text then stays as it was.
    if (!m_handOver.Start(*m_engine))
        return;
    SetStatusText(m_engine->StatusText());
}

void CUpgradeDlgBase::OnConnectUsb()
{
    if (!m_frame)
        return;
    // A connection is made only when none exists, but the flag is read back either way, so it also
    // picks up a connection made elsewhere.
    if (!m_frame->IsConnected())
        m_frame->OnConnectDevice();
    m_connected = m_frame->IsConnected();
}

void CUpgradeDlgBase::OnUpdateEvent(const tUpdateEvent& event)
{
    // Runs on the worker thread: the event is captured by value and handled later on the
    // user-interface thread.
    CallAfter([this, event] { HandleEvent(event); });
}

void CUpgradeDlgBase::ShowUpdateMessage(const std::string& text)
{
    ShowMessage(wxString::FromUTF8(text), wxOK, this);
}

void CUpgradeDlgBase::HandleEvent(const tUpdateEvent& event)
{
    // Events of an earlier transfer that are still queued are dropped, so they cannot report on
    // the current transfer or end it.
    if (event.transfer != m_engine->TransferNumber())
        return;
    switch (event.kind) {
    case UpdateEventKind::Started:
    case UpdateEventKind::Status:
        SetStatusText(event.status);
        break;
    case UpdateEventKind::Progress:
        SetStatusText(event.status);
        m_progress->SetValue(event.percent);
        break;
    case UpdateEventKind::Aborted:
    case UpdateEventKind::Finished:
        EndTransfer(false);
        break;
    case UpdateEventKind::RestartFailed:
        // The spec alone decides whether a failed restart asks the user to reconnect; otherwise it
        // ends like Finished.
        EndTransfer(m_spec.askReconnectOnRestartFailure);
        break;
    }
}

void CUpgradeDlgBase::EndTransfer(bool askReconnect)
{
    // The engine is stopped and the status shown even when the connection is not held, such as on
    // a second end event; giving back the connection and refreshing the flag happen only after a
    // real loan.
    m_engine->StopUpdate();
    SetStatusText(m_engine->StatusText());
    if (!m_handOver.Holds() || !m_frame)
        return;
    m_handOver.GiveBack(askReconnect);
    m_connected = m_frame->IsConnected();
}

#include "fendrakdlg.h"

#include <string>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "bustables.h"
#include "bustracelistview.h"
#include "canedits.h"
#include "fendrakmsg.h"
#include "fendraktexts.h"

namespace {

wxString U8(const char* s)
{
    return wxString::FromUTF8(s);
}

std::string ToUtf8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

template <std::size_t N>
void FillChoice(wxChoice* choice, const std::array<const char*, N>& names)
{
    for (const char* name : names)
        choice->Append(U8(name));
}

}  // namespace

// Rows go straight into the list's store; the list publishes them on its own
// timer, so the receive thread never touches a window.
class CFendrakDlg::CTraceSink final : public ITraceRowSink {
public:
    explicit CTraceSink(CBUSTraceListView*& view) : view_(view) {}
    void AddTrace(CBUSTraceItem& row) override
    {
        if (view_)
            view_->AddTrace(row);
    }

private:
    CBUSTraceListView*& view_;
};

CFendrakDlg::CFendrakDlg(wxWindow* parent, IFendrakDevice& device)
    : wxDialog(parent, wxID_ANY, U8(fendrak_text::kAppTitle), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX)
{
    sink_ = std::make_unique<CTraceSink>(traceView_);
    session_ = std::make_unique<CFendrakSession>(device, static_cast<IFendrakView&>(*this), *sink_);

    SetIcon(FendrakIcon());
    CreateControls();
    if (!traceView_)
        return;

    // Defaults of a first start: 100 Kbps and its timing, the first entry of
    // every other list, the frame fields of the constructor.
    PushForm(tFendrakForm{});
    session_->SelectBaudRate(7);
    SetDeviceButtons(false);
    LoadConfig();

    Bind(wxEVT_BUTTON, &CFendrakDlg::OnOpenDevice, this, IDC_OPEN);
    Bind(wxEVT_BUTTON, &CFendrakDlg::OnCloseDevice, this, IDC_CLOSE);
    Bind(wxEVT_BUTTON, &CFendrakDlg::OnClearList, this, IDC_CLEAR);
    Bind(wxEVT_BUTTON, &CFendrakDlg::OnSetParam, this, IDC_SETPARAM);
    Bind(wxEVT_BUTTON, &CFendrakDlg::OnSend, this, IDC_SEND);
    Bind(wxEVT_BUTTON, &CFendrakDlg::OnSetResistor, this, IDC_SETRES);
    Bind(wxEVT_CHOICE, &CFendrakDlg::OnBaudRateSelChange, this, IDC_BAUDRATE);
    Bind(wxEVT_CHAR_HOOK, &CFendrakDlg::OnCharHook, this);
    Bind(wxEVT_CONTEXT_MENU, &CFendrakDlg::OnContextMenu, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowAbout(); }, IDM_ABOUTBOX);
    Bind(wxEVT_CLOSE_WINDOW, &CFendrakDlg::OnClose, this);
}

CFendrakDlg::~CFendrakDlg()
{
    // Normally done by the close path already; this covers a dialog that is
    // destroyed without being closed. The receive thread must end before the
    // list it writes into goes away.
    if (session_)
        session_->Shutdown();
}

void CFendrakDlg::CreateControls()
{
    // The layout is kept in dialog units. GTK draws its controls with more
    // padding than the classic dialog font allows for, so the units are
    // stretched a little and controls keep their natural height.
    constexpr double kScaleX = 1.2, kScaleY = 1.3;
    auto dlu = [this](int x, int y) {
        const wxPoint p = ConvertDialogToPixels(wxPoint(x, y));
        return wxPoint(static_cast<int>(p.x * kScaleX), static_cast<int>(p.y * kScaleY));
    };
    auto dsz = [this](int w, int h) {
        const wxSize z = ConvertDialogToPixels(wxSize(w, h));
        return wxSize(static_cast<int>(z.x * kScaleX), static_cast<int>(z.y * kScaleY));
    };
    auto width = [&](int w) { return wxSize(dsz(w, 0).x, -1); };
    // A label in front of a control: from `left` to 2 units before the
    // control, text at its left end, centred on the control's height.
    auto label = [&](const char* text, int left, wxWindow* ctrl) {
        const wxRect r = ctrl->GetRect();
        const int x = dlu(left, 0).x;
        const int w = r.x - dlu(2, 0).x - x;
        auto* st = new wxStaticText(this, wxID_ANY, U8(text));
        const int h = st->GetBestSize().y;
        st->SetSize(x, r.y + (r.height - h) / 2, w, h);
    };
    auto button = [&](int id, const char* text, int x, int y) {
        return new wxButton(this, id, U8(text), dlu(x, y), width(50));
    };
    auto choice = [&](int id, int x, int y) { return new wxChoice(this, id, dlu(x, y), width(48)); };

    SetClientSize(dsz(362, 253));

    new wxStaticBox(this, wxID_ANY, U8(fendrak_text::kGroupDevice), dlu(7, 6), dsz(65, 44));
    openBtn_ = button(IDC_OPEN, fendrak_text::kOpenDevice, 14, 16);
    closeBtn_ = button(IDC_CLOSE, fendrak_text::kCloseDevice, 14, 32);
    button(IDC_CLEAR, fendrak_text::kClearList, 14, 80);

    new wxStaticBox(this, wxID_ANY, U8(fendrak_text::kGroupConfig), dlu(74, 6), dsz(98, 88));
    workMode_ = choice(IDC_WORKMODE, 119, 17);
    label(fendrak_text::kLabelWorkMode, 77, workMode_);
    baudRate_ = choice(IDC_BAUDRATE, 119, 32);
    label(fendrak_text::kLabelBaudRate, 77, baudRate_);
    setParamBtn_ = button(IDC_SETPARAM, fendrak_text::kSetParam, 98, 47);
    resistor_ = choice(IDC_RESISTOR, 119, 64);
    label(fendrak_text::kLabelResistor, 77, resistor_);
    setResBtn_ = button(IDC_SETRES, fendrak_text::kSetResistor, 99, 80);

    new wxStaticBox(this, wxID_ANY, U8(fendrak_text::kGroupSend), dlu(174, 6), dsz(177, 88));
    frameType_ = choice(IDC_FRAMETYPE, 212, 17);
    label(fendrak_text::kLabelFrameType, 177, frameType_);
    frameFormat_ = choice(IDC_FRAMEFORMAT, 299, 17);
    label(fendrak_text::kLabelFrameFormat, 262, frameFormat_);
    idEdit_ = new CCANIDEdit(this, IDC_ID, wxEmptyString, dlu(212, 32), width(47));
    label(fendrak_text::kLabelId, 177, idEdit_);
    dlcEdit_ = new CCANDLCEdit(this, IDC_DLC, wxEmptyString, dlu(307, 32), width(40));
    label(fendrak_text::kLabelDlc, 262, dlcEdit_);
    dataEdit_ = new CCANDataEdit(this, IDC_DATA, wxEmptyString, dlu(212, 47), width(134));
    label(fendrak_text::kLabelData, 177, dataEdit_);
    sendBtn_ = button(IDC_SEND, fendrak_text::kSend, 239, 64);

    FillChoice(baudRate_, BaudRateNames);
    FillChoice(workMode_, WorkModeNames);
    FillChoice(resistor_, ResistorNames);
    FillChoice(frameType_, FrameTypeNames);
    FillChoice(frameFormat_, FrameFormatNames);

    // The trace list takes the place of a hidden placeholder.
    auto* place = new wxWindow(this, IDC_TRACE_PLACE, dlu(7, 95), dsz(344, 148));
    place->Hide();
    auto* view = new CBUSTraceListView(this, IDC_TRACE, place->GetPosition(), place->GetSize(),
                                       wxTAB_TRAVERSAL | wxBORDER_SUNKEN | wxCLIP_CHILDREN);
    if (!view->GetListCtrl()) {
        view->Destroy();
        return;
    }
    traceView_ = view;
}

tFendrakForm CFendrakDlg::PullForm() const
{
    tFendrakForm form;
    form.WorkMode = workMode_->GetSelection();
    form.BaudIndex = baudRate_->GetSelection();
    form.ResIndex = resistor_->GetSelection();
    form.TypeIndex = frameType_->GetSelection();
    form.FormatIndex = frameFormat_->GetSelection();
    form.IdText = ToUtf8(idEdit_->GetValue());
    form.DlcText = ToUtf8(dlcEdit_->GetValue());
    form.DataText = ToUtf8(dataEdit_->GetValue());
    return form;
}

void CFendrakDlg::PushForm(const tFendrakForm& form)
{
    workMode_->SetSelection(form.WorkMode);
    baudRate_->SetSelection(form.BaudIndex);
    resistor_->SetSelection(form.ResIndex);
    frameType_->SetSelection(form.TypeIndex);
    frameFormat_->SetSelection(form.FormatIndex);
    idEdit_->ChangeValue(wxString::FromUTF8(form.IdText));
    dlcEdit_->ChangeValue(wxString::FromUTF8(form.DlcText));
    dataEdit_->ChangeValue(wxString::FromUTF8(form.DataText));
}

void CFendrakDlg::LoadConfig()
{
    tAppData rec;
    if (!LoadAppData(AppDataPath(), rec))
        return;  // missing or damaged: the defaults stay
    PushForm(FormFromAppData(rec));
    session_->SelectBaudRate(rec.BaudIndex);
    session_->SetDataLength(rec.DLC);
}

void CFendrakDlg::SaveConfig()
{
    // A missing AppInfo folder makes this fail quietly; it is never created.
    // A length the range check would refuse is not complained about on the
    // way out: the last good one is stored.
    SaveAppData(AppDataPath(), AppDataFromForm(PullForm(), session_->DataLength()));
}

void CFendrakDlg::ShowMessage(std::string_view utf8Text)
{
    FendrakMessageBox(utf8Text);
}

void CFendrakDlg::SetDeviceButtons(bool running)
{
    openBtn_->Enable(!running);
    closeBtn_->Enable(running);
    setParamBtn_->Enable(running);
    setResBtn_->Enable(running);
    sendBtn_->Enable(running);
}

void CFendrakDlg::SelectLengthField()
{
    dlcEdit_->SetFocus();
    dlcEdit_->SelectAll();
}

void CFendrakDlg::OnOpenDevice(wxCommandEvent&)
{
    session_->Open(PullForm());
}

void CFendrakDlg::OnCloseDevice(wxCommandEvent&)
{
    session_->Close();
}

void CFendrakDlg::OnClearList(wxCommandEvent&)
{
    traceView_->Clear();
}

void CFendrakDlg::OnSetParam(wxCommandEvent&)
{
    session_->SetParam(PullForm());
}

void CFendrakDlg::OnSend(wxCommandEvent&)
{
    session_->Send(PullForm());
}

void CFendrakDlg::OnBaudRateSelChange(wxCommandEvent&)
{
    session_->SelectBaudRate(baudRate_->GetSelection());
}

void CFendrakDlg::OnSetResistor(wxCommandEvent&)
{
    session_->SetResistor(PullForm());
}

void CFendrakDlg::OnContextMenu(wxContextMenuEvent& event)
{
    // Only the dialog's own background (and its labels and frames) offers
    // the about entry; the edit fields keep their own menus.
    auto* origin = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (origin && origin != this && !dynamic_cast<wxStaticText*>(origin) && !dynamic_cast<wxStaticBox*>(origin)) {
        event.Skip();
        return;
    }
    wxMenu menu;
    menu.Append(IDM_ABOUTBOX, U8(fendrak_text::kAboutMenuItem));
    PopupMenu(&menu);
}

// The about box: icon, program name and version, OK.
class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, U8(fendrak_text::kAboutCaption))
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        wxBitmap icon;
        icon.CopyFromIcon(FendrakIcon());
        row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL, 10);
        row->Add(new wxStaticText(this, wxID_ANY, U8(fendrak_text::kAboutVersion)), 1,
                 wxALIGN_CENTER_VERTICAL | wxALL, 10);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(row, 0, wxEXPAND);
        top->Add(new wxButton(this, wxID_OK, U8(fendrak_text::kOk)), 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        CentreOnParent();
    }
};

void CFendrakDlg::ShowAbout()
{
    CAboutDlg about(this);
    about.ShowModal();
}

void CFendrakDlg::OnCharHook(wxKeyEvent& event)
{
    // Escape ends the program the normal way (the settings are stored on
    // closing). Enter presses a focused button and does nothing else: typed
    // into a field it must not end the program.
    if (event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
    }
    switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
        Close();
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (dynamic_cast<wxButton*>(wxWindow::FindFocus()))
            event.Skip();
        return;
    default:
        event.Skip();
    }
}

void CFendrakDlg::OnClose(wxCloseEvent&)
{
    // The whole shutdown runs here, while every window still exists: store
    // the settings, end the receive thread, stop the bus, close the device.
    if (!shutDown_) {
        shutDown_ = true;
        SaveConfig();
        session_->Shutdown();
    }
    Destroy();
}

void FendrakLibraryMessage(const char* utf8Text)
{
    if (!utf8Text || !wxTheApp)
        return;
    std::string text(utf8Text);
    wxTheApp->CallAfter([text] { FendrakMessageBox(text); });
}

void InstallLibraryMessageHook()
{
    Pexadrin_SetMessageHook(&FendrakLibraryMessage);
}

wxIcon FendrakIcon()
{
    // A small drawn badge: no icon files ship with the program.
    wxBitmap bmp(32, 32);
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(wxColour(255, 255, 255)));
        dc.Clear();
        dc.SetBrush(wxBrush(wxColour(0, 90, 170)));
        dc.SetPen(wxPen(wxColour(0, 60, 120)));
        dc.DrawRoundedRectangle(1, 1, 30, 30, 5);
        dc.SetTextForeground(*wxWHITE);
        wxFont font(wxFontInfo(14).Bold());
        dc.SetFont(font);
        const wxSize ext = dc.GetTextExtent("F");
        dc.DrawText("F", (32 - ext.x) / 2, (32 - ext.y) / 2);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

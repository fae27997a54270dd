// The character filter bound to a wxTextCtrl.
#include "charfilteredit.h"
#include "wxtest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <vector>

namespace {

// Builds a bare wxEVT_CHAR event by setting the key code and Unicode character fields directly, so
// CharFilterPassesKey can be fed any key without a window or keyboard. The two codes may differ:
// arrows carry WXK_NONE as their character, and the AltGr case has key 'q' but character '@'.
wxKeyEvent CharEvent(int keyCode, wxChar uni, bool ctrl = false, bool alt = false)
{
    wxKeyEvent e(wxEVT_CHAR);
    e.m_keyCode = keyCode;
    e.m_uniChar = uni;
    e.SetControlDown(ctrl);
    e.SetAltDown(alt);
    return e;
}

}  // namespace

TEST(CharFilterEdit, KeysThatPassAndKeysThatAreDropped)
{
    // One key judged against a filter kind, with the caret or selection starting at selStart;
    // passes says whether the filter lets the key through.
    struct Case {
        const char* name;
        wxKeyEvent event;
        CharFilterKind kind;
        long selStart;
        bool passes;
    };
    using K = CharFilterKind;
    // Under DataLength the table admits '5' but refuses '9', a letter and a blank, while editing
    // keys, navigation keys and the Ctrl shortcuts pass. Under SignedInt a minus passes at
    // position 0 but not at 2, and a CJK character is refused. Ctrl held together with Alt is
    // refused, since AltGr typing arrives in that form.
    const std::vector<Case> cases = {
        {"digit 5", CharEvent('5', '5'), K::DataLength, 0, true},
        {"digit 9", CharEvent('9', '9'), K::DataLength, 0, false},
        {"letter", CharEvent('a', 'a'), K::DataLength, 0, false},
        {"blank", CharEvent(' ', ' '), K::DataLength, 0, false},
        {"backspace", CharEvent(WXK_BACK, WXK_BACK), K::DataLength, 1, true},
        {"CJK character", CharEvent(0x4E09, 0x4E09), K::SignedInt, 0, false},
        {"minus at 0", CharEvent('-', '-'), K::SignedInt, 0, true},
        {"minus at 2", CharEvent('-', '-'), K::SignedInt, 2, false},
        {"left arrow", CharEvent(WXK_LEFT, WXK_NONE), K::DataLength, 0, true},
        {"home", CharEvent(WXK_HOME, WXK_NONE), K::DataLength, 0, true},
        {"end", CharEvent(WXK_END, WXK_NONE), K::DataLength, 0, true},
        {"delete", CharEvent(WXK_DELETE, WXK_DELETE), K::DataLength, 0, true},
        {"tab", CharEvent(WXK_TAB, WXK_TAB), K::DataLength, 0, true},
        {"ctrl+a", CharEvent(WXK_CONTROL_A, WXK_CONTROL_A, true), K::DataLength, 0, true},
        {"ctrl+c", CharEvent(WXK_CONTROL_C, WXK_CONTROL_C, true), K::DataLength, 0, true},
        {"ctrl+v", CharEvent(WXK_CONTROL_V, WXK_CONTROL_V, true), K::DataLength, 0, true},
        {"ctrl+x", CharEvent(WXK_CONTROL_X, WXK_CONTROL_X, true), K::DataLength, 0, true},
        {"ctrl+z", CharEvent(WXK_CONTROL_Z, WXK_CONTROL_Z, true), K::DataLength, 0, true},
        {"ctrl+alt letter (AltGr typing)", CharEvent('q', '@', true, true), K::DataLength, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CharFilterPassesKey(c.event, c.kind, c.selStart), c.passes) << c.name;
}

TEST(CharFilterEdit, CharacterOfAKeyPress)
{
    // A raw keysym with its Ctrl and Alt state, and the character TypedKeyChar should give for it;
    // 0 is expected for keys that type nothing, including Ctrl or Alt chords, while the Cyrillic
    // case expects the replacement character U+FFFD instead.
    struct Case {
        const char* name;
        wxUint32 keysym;
        bool ctrl, alt;
        char32_t typed;
    };
    const Case cases[] = {
        {"digit", '9', false, false, U'9'},
        {"shifted letter", 'G', false, false, U'G'},
        {"blank", ' ', false, false, U' '},
        {"Latin-1 letter", 0xE9, false, false, 0xE9},
        {"keypad 5 (Num Lock on)", 0xFFB5, false, false, U'5'},
        {"keypad minus", 0xFFAD, false, false, U'-'},
        {"Cyrillic letter", 0x6C1, false, false, 0xFFFD},
        {"Unicode keysym", 0x1004E09, false, false, 0x4E09},
        {"Ctrl+V", 'v', true, false, 0},
        {"Alt+F", 'f', false, true, 0},
        {"Backspace", 0xFF08, false, false, 0},
        {"Return", 0xFF0D, false, false, 0},
        {"Delete", 0xFFFF, false, false, 0},
        {"left arrow", 0xFF51, false, false, 0},
        {"keypad 5 (Num Lock off)", 0xFF9D, false, false, 0},
        {"dead acute", 0xFE51, false, false, 0},
        {"shift", 0xFFE1, false, false, 0},
    };
    for (const Case& c : cases) {
        // Only m_rawCode and the modifier flags are set, so the case hands TypedKeyChar the raw
        // keysym with no key code or Unicode character beside it.
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_rawCode = c.keysym;
        e.SetControlDown(c.ctrl);
        e.SetAltDown(c.alt);
        EXPECT_EQ(TypedKeyChar(e), c.typed) << c.name;
    }
}

TEST(CharFilterEdit, BoundControlDropsRefusedCharactersOnly)
{
    // The field starts as "-12" so that a minus can be tried both before the text and after its
    // first character.
    auto* edit = new wxTextCtrl(wxtest::HostFrame(), wxID_ANY, "-12");
    BindCharFilter(edit, CharFilterKind::SignedInt);
    // A handled (not skipped) event never reaches the native control.
    auto dropped = [&](wxKeyEvent e) {
        e.SetEventObject(edit);
        return edit->GetEventHandler()->ProcessEvent(e);
    };
    // With the caret at 0 the minus goes through; at position 1 the same minus is dropped, as is a
    // letter, while a digit and an arrow key still pass.
    edit->SetSelection(0, 0);
    EXPECT_FALSE(dropped(CharEvent('-', '-')));
    edit->SetSelection(1, 1);
    EXPECT_TRUE(dropped(CharEvent('-', '-')));
    EXPECT_TRUE(dropped(CharEvent('x', 'x')));
    EXPECT_FALSE(dropped(CharEvent('7', '7')));
    EXPECT_FALSE(dropped(CharEvent(WXK_RIGHT, WXK_NONE)));
    edit->Destroy();
}

TEST(CharFilterEdit, TypedTextIsFiltered)
{
    wxFrame* host = wxtest::HostFrame();
    auto* edit = new wxTextCtrl(host, wxID_ANY, "");
    BindCharFilter(edit, CharFilterKind::DataLength);
    // Simulated keystrokes go to whichever window has focus, so the frame is raised and the test
    // waits up to 2000 ms for focus before typing.
    host->Raise();
    edit->SetFocus();
    wxtest::PumpUntil([&] { return wxWindow::FindFocus() == edit; }, 2000);
    ASSERT_EQ(wxWindow::FindFocus(), edit) << "no keyboard focus on the display";

    wxUIActionSimulator sim;
    // From "9a 3-8" the DataLength filter keeps only '3' and '8'; PumpUntil lets the events
    // arrive, and the check after it reports any mismatch.
    sim.Text("9a 3-8");
    wxtest::PumpUntil([&] { return edit->GetValue() == "38"; }, 2000);
    EXPECT_EQ(edit->GetValue(), "38");
    // Left puts the caret between '3' and '8', so Backspace deletes the '3' and leaves "8".
    sim.Char(WXK_LEFT);
    sim.Char(WXK_BACK);
    wxtest::PumpUntil([&] { return edit->GetValue() == "8"; }, 2000);
    EXPECT_EQ(edit->GetValue(), "8");

    // Over a selection a refused key changes nothing, the selection stays.
    int released = 0;
    // A refused key leaves no change in the value to wait for, so key-up events are counted to
    // learn when each simulated key has been delivered; Skip lets the control handle the key-up as
    // usual.
    edit->Bind(wxEVT_KEY_UP, [&](wxKeyEvent& e) {
        ++released;
        e.Skip();
    });
    // Each refused key is typed with the whole text "8" selected; both the value and the selection
    // 0..1 must survive it.
    for (int key : {'9', 'a', ' '}) {
        edit->SelectAll();
        const int before = released;
        sim.Char(key);
        ASSERT_TRUE(wxtest::PumpUntil([&] { return released > before; }, 20000));
        long from = -1, to = -1;
        edit->GetSelection(&from, &to);
        EXPECT_EQ(edit->GetValue(), "8") << char(key);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, 1);
    }
    // An accepted digit replaces the selected text, showing the filter is not refusing every key.
    sim.Char('5');
    ASSERT_TRUE(wxtest::PumpUntil([&] { return edit->GetValue() == "5"; }, 20000));
    edit->Destroy();
}

// Where the send dialog keeps its entry fields and its send list between
// runs, and the user's send-list files (".sl").
//
//   AppInfo/CANInfo.ini         [TxInfo] CANTxInfo: the 48-byte settings record
//   AppInfo/CANListPlugin.xml   the list: three top-level elements (CANSend,
//                               CANRcvTrg, CANRcvTrgSend). A document with more
//                               than one top-level element is not well-formed
//                               XML 1.0; the Windows version writes it so and
//                               TinyXML reads it, so it is kept that way and
//                               read with TinyXML only.
//   *.sl                        one top-level CANSendList.
//
// Under the root in use: SendData (attribute Name: the name field) and
// SendList with one SendListUnit per row (attributes Data: the 40-byte record,
// Name: the row's name; both as hexadecimal text). Attributes are read by
// position, not by name.
//
// Reading is strict: a file counts as read only when TinyXML took all of it
// without an error (TinyXML alone stops quietly at stray text between
// top-level elements and reports success). The file is read into a buffer
// of ours, padded so that TinyXML's look-ahead past a cut-off character
// stays inside it.
//
// Writing: a document is written only when its printed text reads back with
// the rows (and the name) that were to be stored; it then replaces the file
// through a temporary file and a rename. A file that exists but could not be
// read whole is never rewritten: before a new document takes its place it is
// kept aside (KeepFileAside: "<file>.bad", "<file>.bad.2", ...), and the
// caller tells the user. Importing never writes at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "txdatainfo.h"

class TiXmlDocument;

struct tSendListRow {
    t_TxDataInfo rec;
    std::string name;  // UTF-8
    friend bool operator==(const tSendListRow&, const tSendListRow&) = default;
};

// The names of one mode of the dialog.
struct tSendStoreNames {
    const char* section;  // INI section of the settings record
    const char* key;      // INI key
    const char* root;     // root element in CANListPlugin.xml
};
inline constexpr tSendStoreNames kSendStoreNormal{"TxInfo", "CANTxInfo", "CANSend"};
inline constexpr tSendStoreNames kSendStoreRcvTrg{"RcvTrgTxInfo", "CANRcvTrgTxInfo", "CANRcvTrgSend"};

// How the increments of a SendListUnit are taken.
enum class IncClamp {
    ZeroOrOne,  // CANListPlugin.xml: anything but 0 or 1 becomes 0
    AsStored,   // ".sl" import
};

// A file that exists but could not be read whole: where it is kept now
// (keptAs), or, when it could not be moved aside, left as it was (keptAs
// empty) and not written.
struct tUnreadableFile {
    std::string path;
    std::string keptAs;
};

struct tSaveResult {
    bool saved = false;
    std::optional<tUnreadableFile> unreadable;
    // Why a document was not written (an errno; EIO when the system gave
    // none); 0 when it was, or when an unreadable file stopped it.
    int error = 0;
};

class CSendListStore {
public:
    CSendListStore(std::string iniPath, std::string xmlPath, tSendStoreNames names);

    const std::string& IniPath() const { return iniPath_; }
    const std::string& XmlPath() const { return xmlPath_; }

    // The settings record; nullopt for a missing or damaged one.
    std::optional<tTxSettingsRecord> ReadSettings() const;
    bool WriteSettings(const tTxSettingsRecord& rec) const;

    // What loading the list file gave: the name field when the document says
    // one (an empty or missing name is "None"), the rows when it holds a list
    // (the list is left as it was otherwise), and the file that could not be
    // read whole.
    struct tLoaded {
        std::optional<std::string> name;
        std::optional<std::vector<tSendListRow>> rows;
        std::optional<tUnreadableFile> unreadable;
    };
    // Reads the list file, writing the default document (or the missing
    // elements) when it lacks them.
    tLoaded LoadList() const;
    // Stores the name and the rows under the root in use; other content stays.
    tSaveResult SaveList(const std::string& name, const std::vector<tSendListRow>& rows) const;

private:
    // Writes the list file when the document prints in a form that reads
    // back the same under the root in use.
    bool SavePlugin(const TiXmlDocument& doc) const;

    std::string iniPath_;
    std::string xmlPath_;
    tSendStoreNames names_;
};

// A ".sl" file: rows written under CANSendList, other content of an existing
// file kept.
tSaveResult SaveSendListFile(const std::string& path, const std::vector<tSendListRow>& rows);
// The rows of a ".sl" file; nullopt when it cannot be read whole or has no
// CANSendList. The file is only read.
std::optional<std::vector<tSendListRow>> ImportSendListFile(const std::string& path);


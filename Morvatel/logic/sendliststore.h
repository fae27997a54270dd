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
// Every file is replaced through a temporary file and a rename. An
// unreadable CANListPlugin.xml is kept as CANListPlugin.xml.bad before the
// default document is written over it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "txdatainfo.h"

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
    // (the list is left as it was otherwise).
    struct tLoaded {
        std::optional<std::string> name;
        std::optional<std::vector<tSendListRow>> rows;
    };
    // Reads the list file, writing the default document (or the missing
    // elements) when it lacks them.
    tLoaded LoadList() const;
    // Stores the name and the rows under the root in use; other content stays.
    bool SaveList(const std::string& name, const std::vector<tSendListRow>& rows) const;

private:
    std::string iniPath_;
    std::string xmlPath_;
    tSendStoreNames names_;
};

// A ".sl" file: rows written under CANSendList, other content of an existing
// file kept. False when it could not be written.
bool SaveSendListFile(const std::string& path, const std::vector<tSendListRow>& rows);
// The rows of a ".sl" file; nullopt when it cannot be read or has no
// CANSendList (an empty one is then added to the file).
std::optional<std::vector<tSendListRow>> ImportSendListFile(const std::string& path);


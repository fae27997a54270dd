#include "sendliststore.h"

#include <tinyxml.h>

#include <cstdio>
#include <utility>

#include "morvateltexts.h"
#include "settingsstore.h"

namespace {

constexpr const char* kPluginDefault =
    "<?xml version=\"1.0\" ?>\n"
    "<CANSend>\n    <SendData />\n    <SendList />\n</CANSend>\n"
    "<CANRcvTrg>\n    <TrigList />\n</CANRcvTrg>\n"
    "<CANRcvTrgSend>\n    <SendData />\n    <SendList />\n</CANRcvTrgSend>\n";

constexpr const char* kSlDefault = "<?xml version=\"1.0\" ?>\n<CANSendList />\n";

constexpr const char* kSendData = "SendData";
constexpr const char* kSendList = "SendList";
constexpr const char* kSendListUnit = "SendListUnit";
constexpr const char* kSlRoot = "CANSendList";

bool LoadDoc(TiXmlDocument& doc, const std::string& path) { return doc.LoadFile(path.c_str()); }

void ParseDefault(TiXmlDocument& doc, const char* text)
{
    doc.Clear();
    doc.Parse(text);
}

bool SaveDoc(const TiXmlDocument& doc, const std::string& path)
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    doc.Accept(&printer);
    return ReplaceFileContents(path, printer.Str());
}

// The first child element of that name, created and appended when missing.
TiXmlElement* FindOrAppend(TiXmlNode& parent, const char* name)
{
    if (TiXmlElement* e = parent.FirstChildElement(name))
        return e;
    return parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

void WriteUnits(TiXmlElement& list, const std::vector<tSendListRow>& rows)
{
    while (TiXmlElement* unit = list.FirstChildElement(kSendListUnit))
        list.RemoveChild(unit);
    for (const tSendListRow& row : rows) {
        const tTxStoredBytes rec = PackTxRecord(row.rec);
        TiXmlElement unit(kSendListUnit);
        // Written in this order: readers take them by position.
        unit.SetAttribute("Data",
                          BytesToHexText(std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size())));
        unit.SetAttribute("Name", NameToHexText(row.name));
        list.InsertEndChild(unit);
    }
}

std::vector<tSendListRow> ReadUnits(const TiXmlElement& list, IncClamp clamp)
{
    std::vector<tSendListRow> rows;
    for (const TiXmlElement* unit = list.FirstChildElement(kSendListUnit); unit;
         unit = unit->NextSiblingElement(kSendListUnit)) {
        const TiXmlAttribute* first = unit->FirstAttribute();
        if (!first)
            continue;
        tSendListRow row;
        row.rec = UnpackTxRecord(StoredRecordFromHexText(first->ValueStr()));
        if (clamp == IncClamp::ZeroOrOne) {
            if (row.rec.IdInc > 1)
                row.rec.IdInc = 0;
            if (row.rec.DataInc > 1)
                row.rec.DataInc = 0;
        }
        if (const TiXmlAttribute* second = first->Next())
            row.name = NameFromHexText(second->ValueStr());
        rows.push_back(std::move(row));
    }
    return rows;
}

bool FileExists(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

}  // namespace

CSendListStore::CSendListStore(std::string iniPath, std::string xmlPath, tSendStoreNames names)
    : iniPath_(std::move(iniPath)), xmlPath_(std::move(xmlPath)), names_(names)
{
}

std::optional<tTxSettingsRecord> CSendListStore::ReadSettings() const
{
    tTxSettingsBytes bytes{};
    if (!ReadProfileRecord(iniPath_, names_.section, names_.key, bytes))
        return std::nullopt;
    return UnpackTxSettings(bytes);
}

bool CSendListStore::WriteSettings(const tTxSettingsRecord& rec) const
{
    const tTxSettingsBytes bytes = PackTxSettings(rec);
    return WriteProfileRecord(iniPath_, names_.section, names_.key, bytes);
}

CSendListStore::tLoaded CSendListStore::LoadList() const
{
    tLoaded out;
    TiXmlDocument doc;
    if (!LoadDoc(doc, xmlPath_)) {
        // Missing or not readable: the default document takes its place; a
        // file that was there is kept aside rather than lost.
        if (FileExists(xmlPath_))
            std::rename(xmlPath_.c_str(), (xmlPath_ + ".bad").c_str());
        ParseDefault(doc, kPluginDefault);
        SaveDoc(doc, xmlPath_);
        return out;
    }
    TiXmlElement* root = doc.FirstChildElement(names_.root);
    if (!root) {
        doc.InsertEndChild(TiXmlElement(names_.root));
        SaveDoc(doc, xmlPath_);
        return out;
    }
    if (TiXmlElement* data = root->FirstChildElement(kSendData)) {
        std::string name;
        if (const TiXmlAttribute* first = data->FirstAttribute())
            name = NameFromHexText(first->ValueStr());
        out.name = name.empty() ? std::string(morvatel::text::kSendNoName) : name;
    } else {
        root->InsertEndChild(TiXmlElement(kSendData));
        out.name = morvatel::text::kSendNoName;
    }
    const TiXmlElement* list = root->FirstChildElement(kSendList);
    if (!list) {
        root->InsertEndChild(TiXmlElement(kSendList));
        SaveDoc(doc, xmlPath_);
        return out;
    }
    out.rows = ReadUnits(*list, IncClamp::ZeroOrOne);
    return out;
}

bool CSendListStore::SaveList(const std::string& name, const std::vector<tSendListRow>& rows) const
{
    TiXmlDocument doc;
    if (!LoadDoc(doc, xmlPath_))
        ParseDefault(doc, kPluginDefault);
    TiXmlElement* root = FindOrAppend(doc, names_.root);
    TiXmlElement* data = FindOrAppend(*root, kSendData);
    data->SetAttribute("Name", NameToHexText(name));
    WriteUnits(*FindOrAppend(*root, kSendList), rows);
    return SaveDoc(doc, xmlPath_);
}

bool SaveSendListFile(const std::string& path, const std::vector<tSendListRow>& rows)
{
    TiXmlDocument doc;
    if (!LoadDoc(doc, path))
        ParseDefault(doc, kSlDefault);
    WriteUnits(*FindOrAppend(doc, kSlRoot), rows);
    return SaveDoc(doc, path);
}

std::optional<std::vector<tSendListRow>> ImportSendListFile(const std::string& path)
{
    TiXmlDocument doc;
    if (!LoadDoc(doc, path))
        return std::nullopt;
    const TiXmlElement* list = doc.FirstChildElement(kSlRoot);
    if (!list) {
        doc.InsertEndChild(TiXmlElement(kSlRoot));
        SaveDoc(doc, path);
        return std::nullopt;
    }
    return ReadUnits(*list, IncClamp::AsStored);
}


#include "sendliststore.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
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

// A list file above this size is not read (20,001 rows take about 2.5 MB).
constexpr std::size_t kMaxListFileSize = 64u << 20;

// NULs after the text. TinyXML 2.6 steps over a UTF-8 sequence by the length
// its lead byte announces (up to 4 bytes), even when the text ends inside it.
constexpr std::size_t kParsePadding = 8;

// Parses a whole document the way TinyXML's LoadFile would (CR LF and a lone
// CR read as LF), from a padded buffer of our own. False unless every byte
// was taken without an error: TinyXML stops quietly at stray text between
// top-level elements (a line "x", the "]" after a DOCTYPE's internal subset)
// and still reports success.
bool ParseWhole(TiXmlDocument& doc, std::string_view text)
{
    doc.Clear();
    if (text.find('\0') != std::string_view::npos)
        return false;
    std::vector<char> buf;
    buf.reserve(text.size() + 1 + kParsePadding);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            buf.push_back(text[i]);
            continue;
        }
        buf.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    // A blank after the text: a parse that took everything stops on the end
    // itself. (At the very end TinyXML returns null, as it does after some
    // failures it does not report.)
    buf.push_back(' ');
    const std::size_t end = buf.size();
    buf.resize(end + kParsePadding, '\0');
    const char* stop = doc.Parse(buf.data());
    return !doc.Error() && stop == buf.data() + end;
}

FileRead ReadDoc(TiXmlDocument& doc, const std::string& path)
{
    std::string text;
    const FileRead read = ReadFileLimited(path, kMaxListFileSize, text);
    if (read != FileRead::Ok)
        return read;
    return ParseWhole(doc, text) ? FileRead::Ok : FileRead::Unreadable;
}

void ParseDefault(TiXmlDocument& doc, const char* text)
{
    doc.Clear();
    doc.Parse(text);
}

// Where a save starts from.
enum class Start {
    Read,     // the file as it was read
    Default,  // the default document: no file, or one now kept aside
    Blocked,  // a file that could not be read whole nor moved aside: write nothing
};

Start StartFrom(TiXmlDocument& doc, const std::string& path, const char* defaultText,
                std::optional<tUnreadableFile>& unreadable)
{
    switch (ReadDoc(doc, path)) {
    case FileRead::Ok: return Start::Read;
    case FileRead::Missing: break;
    case FileRead::Unreadable:
        unreadable = tUnreadableFile{path, KeepFileAside(path)};
        if (unreadable->keptAs.empty())
            return Start::Blocked;
        break;
    }
    ParseDefault(doc, defaultText);
    return Start::Default;
}

// What a reader takes from a list element: the first two attribute values
// of each SendListUnit that has attributes.
using tUnitValues = std::vector<std::pair<std::string, std::string>>;

tUnitValues UnitValues(const TiXmlElement* list)
{
    tUnitValues out;
    for (const TiXmlElement* unit = list ? list->FirstChildElement(kSendListUnit) : nullptr; unit;
         unit = unit->NextSiblingElement(kSendListUnit)) {
        const TiXmlAttribute* first = unit->FirstAttribute();
        if (!first)
            continue;
        const TiXmlAttribute* second = first->Next();
        out.emplace_back(first->ValueStr(), second ? second->ValueStr() : std::string());
    }
    return out;
}

// What the dialog reads from its list file under `root`.
struct tPluginValues {
    bool root = false;
    std::optional<std::string> name;  // first attribute of SendData
    bool data = false;
    bool list = false;
    tUnitValues units;
    friend bool operator==(const tPluginValues&, const tPluginValues&) = default;
};

tPluginValues PluginValues(const TiXmlDocument& doc, const char* rootName)
{
    tPluginValues v;
    const TiXmlElement* root = doc.FirstChildElement(rootName);
    if (!root)
        return v;
    v.root = true;
    if (const TiXmlElement* data = root->FirstChildElement(kSendData)) {
        v.data = true;
        if (const TiXmlAttribute* first = data->FirstAttribute())
            v.name = first->ValueStr();
    }
    const TiXmlElement* list = root->FirstChildElement(kSendList);
    v.list = list != nullptr;
    v.units = UnitValues(list);
    return v;
}

// Prints the document and writes it over `path`, but only when the printed
// text reads back whole and `same(document, readBack)` holds: TinyXML prints
// some content it read (a processing instruction with quotes in its values)
// in a form it cannot read.
template <class Same>
bool SaveDoc(const TiXmlDocument& doc, const std::string& path, Same same)
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    doc.Accept(&printer);
    TiXmlDocument back;
    if (!ParseWhole(back, printer.Str()) || !same(doc, back))
        return false;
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

bool CSendListStore::SavePlugin(const TiXmlDocument& doc) const
{
    return SaveDoc(doc, xmlPath_, [this](const TiXmlDocument& a, const TiXmlDocument& b) {
        return PluginValues(a, names_.root) == PluginValues(b, names_.root);
    });
}

CSendListStore::tLoaded CSendListStore::LoadList() const
{
    tLoaded out;
    TiXmlDocument doc;
    switch (StartFrom(doc, xmlPath_, kPluginDefault, out.unreadable)) {
    case Start::Read: break;
    case Start::Default: SavePlugin(doc); return out;
    case Start::Blocked: return out;
    }
    TiXmlElement* root = doc.FirstChildElement(names_.root);
    if (!root) {
        doc.InsertEndChild(TiXmlElement(names_.root));
        SavePlugin(doc);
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
        SavePlugin(doc);
        return out;
    }
    out.rows = ReadUnits(*list, IncClamp::ZeroOrOne);
    return out;
}

tSaveResult CSendListStore::SaveList(const std::string& name, const std::vector<tSendListRow>& rows) const
{
    tSaveResult result;
    TiXmlDocument doc;
    if (StartFrom(doc, xmlPath_, kPluginDefault, result.unreadable) == Start::Blocked)
        return result;
    TiXmlElement* root = FindOrAppend(doc, names_.root);
    TiXmlElement* data = FindOrAppend(*root, kSendData);
    data->SetAttribute("Name", NameToHexText(name));
    WriteUnits(*FindOrAppend(*root, kSendList), rows);
    errno = 0;
    result.saved = SavePlugin(doc);
    if (!result.saved)
        result.error = errno != 0 ? errno : EIO;
    return result;
}

tSaveResult SaveSendListFile(const std::string& path, const std::vector<tSendListRow>& rows)
{
    tSaveResult result;
    TiXmlDocument doc;
    if (StartFrom(doc, path, kSlDefault, result.unreadable) == Start::Blocked)
        return result;
    WriteUnits(*FindOrAppend(doc, kSlRoot), rows);
    result.saved = SaveDoc(doc, path, [](const TiXmlDocument& a, const TiXmlDocument& b) {
        const TiXmlElement* la = a.FirstChildElement(kSlRoot);
        const TiXmlElement* lb = b.FirstChildElement(kSlRoot);
        return la && lb && UnitValues(la) == UnitValues(lb);
    });
    return result;
}

std::optional<std::vector<tSendListRow>> ImportSendListFile(const std::string& path)
{
    TiXmlDocument doc;
    if (ReadDoc(doc, path) != FileRead::Ok)
        return std::nullopt;
    const TiXmlElement* list = doc.FirstChildElement(kSlRoot);
    if (!list)
        return std::nullopt;
    return ReadUnits(*list, IncClamp::AsStored);
}

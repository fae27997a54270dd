/*
 * Writes a spreadsheet workbook as a ZIP archive. The fixed parts are stored uncompressed, and
 * each worksheet is deflated as its rows arrive. SetCell appends inline-string XML to xml_, and
 * Feed compresses it in chunks into pending_. Checkpoint and Close build a DiskJob, which holds
 * the pending bytes, a temporary closing block, the listing parts and a central directory written
 * at stableEnd_, plus patches for local headers whose CRC and sizes were unknown when they were
 * written. Calls go Open or OpenFd, then BeginSheet, then SetCell or SetRow in ascending row and
 * column order, with optional checkpoints, then Close. The first error is kept in error_, and most
 * later calls then fail.
 */
#include "workbookwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tracefile {

namespace {

// ZIP record signatures for the local header, the central directory entry, the end record, the
// zip64 end record and the zip64 locator; Put32 writes them little-endian.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr std::size_t kLocalHeaderSize = 30;
// xml_ is handed to deflate once it reaches this size, which bounds the uncompressed buffer per
// sheet.
constexpr std::size_t kFeedChunk = 256 * 1024;

// ZIP fields are little-endian; only the low 16 bits of v are written.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v)
{
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

// The package's root relationship, pointing readers at xl/workbook.xml.
constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// Style 1 is the text format (number format 49, "@"); "Normal" is the cell
// style every format derives from.
constexpr const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// These tags never pass through deflate. ClosingBlock appends them as a stored block, so their CRC
// and length are added to the entry separately.
constexpr const char* kSheetClosing = "</sheetData></worksheet>";

// Sheets are numbered from 1, matching the names ListingTail lists.
std::string SheetName(uint32_t n) { return "xl/worksheets/sheet" + std::to_string(n) + ".xml"; }

// Writes the digits with no terminator and returns the position past the last one; ten digits
// cover any uint32_t. For example, 120 collects "021" in tmp and writes "120".
char* PutDecimal(char* p, uint32_t v)
{
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
    return p;
}

// Cells hold at most this many characters, counted as spreadsheet programs
// count them (UTF-16 units: a character beyond U+FFFF counts twice).
constexpr std::size_t kMaxCellUnits = 32767;

// The UTF-8 character at text[i]: its code point and length, or -1 and the
// length of the maximal ill-formed part (each such part reads as one U+FFFD,
// as decoders that follow Unicode's practice read it).
int32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t& len)
{
    // The caller must ensure i < text.size(); left counts the bytes from i to the end.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const std::size_t left = text.size() - i;
    const unsigned lead = p[0];
    len = 1;
    if (lead < 0x80) return static_cast<int32_t>(lead);
    std::size_t need;
    // lo and hi bound only the first continuation byte; after it, the range returns to 80..BF. For
    // example, E0 A0 80 gives U+0800, while E0 9F is refused as overlong.
    unsigned lo = 0x80, hi = 0xBF;
    int32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;       // no overlong forms
        else if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        else if (lead == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        // Bytes 80..C1 and F5..FF never start a character; each is a one-byte ill-formed part.
        return -1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // On a bad or missing continuation, len keeps the count of bytes accepted so far, so that
        // prefix becomes one ill-formed part. For example, E2 82 followed by 'A' returns -1 with
        // len 2.
        if (k >= left || p[k] < lo || p[k] > hi) return -1;
        cp = cp << 6 | (p[k] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
        len = k + 1;
    }
    return cp;
}

// The length in bytes of the longest start of `text` that a cell holds.
std::size_t CellCut(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        // ASCII skips decoding; an ill-formed part returns -1 and counts as one unit, like the
        // U+FFFD it becomes.
        const int32_t cp = static_cast<unsigned char>(text[i]) < 0x80 ? 0 : DecodeUtf8(text, i, len);
        units += cp >= 0x10000 ? 2 : 1;
        // Cuts before the character that would overflow, so a two-unit character is never split.
        // For example, 32766 ASCII bytes followed by a four-byte character reach 32768 units, so
        // the cut falls at byte 32766.
        if (units > kMaxCellUnits) return i;
        i += len;
    }
    return text.size();
}

// "_xHHHH_" followed at text[i]: the format's escape of a character, which a
// literal text must not be read as.
bool IsEscapeAt(std::string_view text, std::size_t i)
{
    // Callers pass an i where text[i] is '_'; the size check keeps text[i + 6] in range. For
    // example, "_x00a9_" matches.
    if (text.size() - i < 7 || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char d = text[k];
        // OR-ing 0x20 folds ASCII capitals to lower case, so a single range test accepts both A..F
        // and a..f.
        const char lower = static_cast<char>(d | 0x20);
        if (!(d >= '0' && d <= '9') && !(lower >= 'a' && lower <= 'f')) return false;
    }
    return true;
}

// Appends a cell's text as the content of its <t> element. Markup characters
// become entities; what XML cannot hold, or would not read back as written,
// becomes the format's escape "_xHHHH_": control characters (tab and line
// feed stay), CR (read as LF otherwise), U+FFFE and U+FFFF, and the "_" of a
// literal "_xHHHH_". Bytes that are not UTF-8 become U+FFFD.
void AppendCellText(std::string& out, std::string_view text)
{
    // start marks the first byte not yet copied, so runs of unchanged bytes go out in one append.
    std::size_t start = 0;
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        std::string_view rep;
        if (c >= 0x80) {
            const int32_t cp = DecodeUtf8(text, i, len);
            // Well-formed characters, including those beyond U+FFFF, stay as they are.
            if (cp >= 0 && cp != 0xFFFE && cp != 0xFFFF) {
                i += len;
                continue;
            }
            // The replacement is U+FFFD as UTF-8 bytes, covering the whole ill-formed part that
            // len spans.
            rep = cp < 0 ? "\xEF\xBF\xBD" : cp == 0xFFFE ? "_xFFFE_" : "_xFFFF_";
        } else if (c >= 0x20) {
            // Quotes need no entity because this text is element content, not an attribute value.
            if (c == '&')
                rep = "&amp;";
            else if (c == '<')
                rep = "&lt;";
            else if (c == '>')
                rep = "&gt;";
            else if (c == '_' && IsEscapeAt(text, i))
                rep = "_x005F_";
            else {
                ++i;
                continue;
            }
        } else if (c == '\t' || c == '\n') {
            ++i;
            continue;
        } else {
            // Remaining bytes below 0x20, such as CR (0x0D), which becomes "_x000D_". The seven
            // characters and the NUL fill escape exactly.
            std::snprintf(escape, sizeof escape, "_x%04X_", c);
            rep = std::string_view(escape, 7);
        }
        // Copies the unchanged run before this character, then its replacement, then skips the len
        // bytes replaced.
        out.append(text.data() + start, i - start);
        out.append(rep);
        i += len;
        start = i;
    }
    out.append(text.data() + start, text.size() - start);
}

}  // namespace

// Converts to bijective base 26: 1 gives A, 26 gives Z, and 28 gives d=1 ('B') and then column 1
// ('A'), so "AB". Zero gives an empty name.
std::string ColumnName(uint32_t column)
{
    std::string name;
    while (column > 0) {
        const uint32_t d = (column - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + d));
        column = (column - 1) / 26;
    }
    return name;
}

CWorkbookWriter::CWorkbookWriter() : CWorkbookWriter(Options{}) {}

CWorkbookWriter::CWorkbookWriter(Options options) : options_(std::move(options)) {}

// The deflate state is live only while a sheet is open; FinishSheet and Close end it and clear
// zsReady_.
CWorkbookWriter::~CWorkbookWriter()
{
    if (zsReady_) deflateEnd(&zs_);
}

// Keeps only the first error and maps 0 to EIO, so error_ is nonzero after any failure. It always
// returns false, so callers can write return Fail(...).
bool CWorkbookWriter::Fail(int err)
{
    if (error_ == 0) error_ = err ? err : EIO;
    return false;
}

bool CWorkbookWriter::Open(const std::string& path)
{
    if (!file_.Open(path)) return Fail(file_.Error());
    return StartFile();
}

bool CWorkbookWriter::OpenFd(int fd)
{
    // The writer works on a duplicate, so the caller's descriptor stays the caller's to close.
    const int own = ::dup(fd);
    if (own < 0) return Fail(errno);
    file_.Adopt(own);
    return StartFile();
}

// Stamps one DOS date and time used by every header, empties the file, and queues the two fixed
// parts in pending_ from offset 0.
bool CWorkbookWriter::StartFile()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // DOS dates count from 1980, so earlier clocks are clamped. Seconds are stored halved:
    // 14:37:59 becomes (14<<11)|(37<<5)|29.
    const int year = local.tm_year + 1900 < 1980 ? 1980 : local.tm_year + 1900;
    dosDate_ = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    dosTime_ = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    if (!file_.Truncate(0)) return Fail(file_.Error());
    entries_.clear();
    pending_.clear();
    stableEnd_ = 0;
    AddStoredEntry(pending_, 0, "_rels/.rels", kRootRels, entries_);
    AddStoredEntry(pending_, pending_.size(), "xl/styles.xml", kStyles, entries_);
    return true;
}

// Writes version 20 and no flags or extra field. For a new sheet, the CRC and sizes are still zero
// and are later patched 14 bytes into the header.
void CWorkbookWriter::PutLocalHeader(std::string& out, const Entry& e) const
{
    Put32(out, kLocalSig);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, e.method);
    Put16(out, dosTime_);
    Put16(out, dosDate_);
    Put32(out, e.crc);
    Put32(out, static_cast<uint32_t>(e.csize));
    Put32(out, static_cast<uint32_t>(e.usize));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
}

// Stores data uncompressed (method 0), so both sizes equal its length. offset must be where out's
// bytes will sit in the file.
void CWorkbookWriter::AddStoredEntry(std::string& out, uint64_t offset, const std::string& name,
                                     std::string_view data, std::vector<Entry>& list)
{
    Entry e;
    e.name = name;
    e.offset = offset;
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.csize = e.usize = data.size();
    e.method = 0;
    PutLocalHeader(out, e);
    out.append(data);
    list.push_back(std::move(e));
}

bool CWorkbookWriter::BeginSheet()
{
    if (error_) return false;
    if (!file_.IsOpen()) return Fail(EBADF);
    // Starting a sheet first finishes the one in progress.
    if (inSheet_ && !FinishSheet()) return false;

    Entry e;
    e.name = SheetName(++sheetCount_);
    // Bytes in pending_ are not yet on disk; they follow stableEnd_ directly, so that is where
    // this header will land.
    e.offset = stableEnd_ + pending_.size();
    e.method = 8;
    // The CRC and sizes are unknown until the sheet ends; PrepareTail patches them in.
    e.headerDirty = true;
    PutLocalHeader(pending_, e);
    entries_.push_back(std::move(e));

    zs_ = z_stream{};
    // Negative window bits give raw deflate with no zlib header or trailer, as ZIP method 8 needs.
    if (deflateInit2(&zs_, options_.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Fail(ENOMEM);
    zsReady_ = true;
    inSheet_ = true;
    crc_ = 0;
    raw_ = 0;
    deflated_ = 0;
    lastRow_ = 0;
    lastColumn_ = 0;
    rowOpen_ = false;
    rowEnded_ = false;
    unflushed_ = false;

    xml_.reserve(kFeedChunk + 4096);
    xml_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols>";
    // Each listed column gets its own col element with text style 1: a positive width is custom,
    // and any other value gets the default 9.14.
    const std::size_t widths = options_.columnWidths.size();
    for (std::size_t i = 0; i < widths; ++i) {
        const double w = options_.columnWidths[i];
        xml_ += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) + "\" style=\"1\"";
        if (w > 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " width=\"%.2f\" customWidth=\"1\"", w);
            xml_ += buf;
        } else {
            xml_ += " width=\"9.14\"";
        }
        xml_ += "/>";
    }
    // Every further column is text too.
    xml_ += "<col min=\"" + std::to_string(widths + 1) + "\" max=\"16384\" width=\"9.14\" style=\"1\"/>";
    xml_ += "</cols><sheetData>";
    return true;
}

// rowEnded_ marks lastRow_ as closed, so further cells for that row are refused; a checkpoint
// closes the open row this way.
void CWorkbookWriter::CloseRow()
{
    if (rowOpen_) {
        xml_ += "</row>";
        rowOpen_ = false;
        rowEnded_ = true;
    }
}

bool CWorkbookWriter::SetCell(uint32_t row, uint32_t column, std::string_view text)
{
    if (error_) return false;
    if (!inSheet_) return Fail(EBADF);
    // A sheet holds at most 1048576 rows and 16384 columns, both counted from 1.
    if (row == 0 || column == 0 || column > 16384 || row > 1048576) return Fail(EINVAL);
    // Rows must ascend, and columns must ascend within a row. A refusal goes through Fail, so
    // later calls also fail.
    if (row < lastRow_ || (row == lastRow_ && (rowEnded_ || column <= lastColumn_))) return Fail(EINVAL);
    char num[16];
    // The row digits are built once and serve both the row tag and any cell reference.
    const std::size_t numLen = static_cast<std::size_t>(PutDecimal(num, row) - num);
    if (row != lastRow_) {
        CloseRow();
        xml_ += "<row r=\"";
        xml_.append(num, numLen);
        xml_ += "\">";
        rowOpen_ = true;
        rowEnded_ = false;
        lastRow_ = row;
        lastColumn_ = 0;
    }
    // A cell right after the previous one needs no reference of its own.
    if (column == lastColumn_ + 1) {
        xml_ += "<c";
    } else {
        xml_ += "<c r=\"";
        if (column <= 26)
            xml_.push_back(static_cast<char>('A' + column - 1));
        else
            xml_ += ColumnName(column);
        xml_.append(num, numLen);
        xml_ += "\"";
    }
    lastColumn_ = column;
    // Bytes never number fewer than units, so a text of at most 32767 bytes needs no counting.
    if (text.size() > kMaxCellUnits) text = text.substr(0, CellCut(text));
    // Without xml:space="preserve", readers may drop blanks at the ends of the text.
    const bool keepBlanks = !text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                              text.back() == '\t' || text.back() == '\n');
    // Style 1 is the text format; inline strings avoid a shared string table.
    xml_ += keepBlanks ? " s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " s=\"1\" t=\"inlineStr\"><is><t>";
    AppendCellText(xml_, text);
    xml_ += "</t></is></c>";
    // Returns Feed's result, so a compression failure surfaces on the cell that triggered it.
    if (xml_.size() >= kFeedChunk) return Feed(xml_, Z_NO_FLUSH);
    return true;
}

// texts[k] goes to column k+1. It stops at the first refusal, leaving earlier cells written; n <=
// 0 writes nothing.
bool CWorkbookWriter::SetRow(uint32_t row, const std::string_view* texts, int n)
{
    for (int k = 0; k < n; ++k)
        if (!SetCell(row, static_cast<uint32_t>(k + 1), texts[k])) return false;
    return true;
}

bool CWorkbookWriter::Feed(std::string& xml, int flush)
{
    // A sync flush with nothing new since the last one would still emit an empty block. unflushed_
    // tracks whether deflate holds unflushed data, so back-to-back checkpoints add no bytes.
    if (xml.empty() && (flush == Z_NO_FLUSH || !unflushed_)) return true;
    // The CRC and raw_ cover the uncompressed XML and become the entry's CRC and uncompressed
    // size.
    crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size())));
    raw_ += xml.size();
    zs_.next_in = reinterpret_cast<Bytef*>(xml.data());
    zs_.avail_in = static_cast<uInt>(xml.size());
    unsigned char out[64 * 1024];
    // A full output buffer may mean more output is waiting, so the loop repeats until deflate
    // leaves space.
    do {
        zs_.next_out = out;
        zs_.avail_out = sizeof out;
        const int r = deflate(&zs_, flush);
        if (r == Z_STREAM_ERROR) return Fail(EIO);
        const std::size_t produced = sizeof out - zs_.avail_out;
        pending_.append(reinterpret_cast<const char*>(out), produced);
        deflated_ += produced;
    } while (zs_.avail_out == 0);
    xml.clear();
    unflushed_ = flush == Z_NO_FLUSH;
    return true;
}

namespace {

// A final stored block with the closing tags: it ends the deflate stream
// that a sync flush left on a byte boundary.
std::string ClosingBlock()
{
    // Byte 0x01 sets the final-block bit with the stored type, followed by the length and its
    // ones' complement. For the 24 bytes of tags, that gives 24 and 0xFFE7, a 29-byte block.
    const std::string_view tags(kSheetClosing);
    std::string block;
    block.push_back('\x01');
    Put16(block, static_cast<uint32_t>(tags.size()));
    Put16(block, static_cast<uint32_t>(~tags.size() & 0xFFFF));
    block.append(tags);
    return block;
}

}  // namespace

bool CWorkbookWriter::FinishSheet()
{
    CloseRow();
    if (!Feed(xml_, Z_SYNC_FLUSH)) return false;
    const std::string block = ClosingBlock();
    pending_ += block;
    Entry& e = entries_.back();
    // The closing tags bypass Feed, so the CRC is extended over them here.
    e.crc = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(kSheetClosing),
                                        static_cast<uInt>(std::strlen(kSheetClosing))));
    e.csize = deflated_ + block.size();
    e.usize = raw_ + std::strlen(kSheetClosing);
    // The 32-bit size fields cannot hold a sheet this large, so it fails with EFBIG.
    if (e.usize >= 0xFFFFFFFFull) return Fail(EFBIG);
    deflateEnd(&zs_);
    zsReady_ = false;
    inSheet_ = false;
    return true;
}

// Rebuilds the three parts that list the sheets, stored from offset at onward and appended to
// listing.
std::string CWorkbookWriter::ListingTail(uint64_t at, std::vector<Entry>& listing) const
{
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    std::string book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (uint32_t n = 1; n <= sheetCount_; ++n) {
        const std::string num = std::to_string(n);
        types += "<Override PartName=\"/xl/worksheets/sheet" + num +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        book += "<sheet name=\"Sheet" + num + "\" sheetId=\"" + num + "\" r:id=\"rId" + num + "\"/>";
        rels += "<Relationship Id=\"rId" + num +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" + num + ".xml\"/>";
    }
    types += "</Types>";
    book += "</sheets></workbook>";
    // The styles relationship takes the id after the last sheet: with two sheets, rId3.
    rels += "<Relationship Id=\"rId" + std::to_string(sheetCount_ + 1) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles.xml\"/></Relationships>";

    std::string out;
    // AddStoredEntry writes only out and listing here, leaving the writer's members unchanged.
    const_cast<CWorkbookWriter*>(this)->AddStoredEntry(out, at, "[Content_Types].xml", types, listing);
    const_cast<CWorkbookWriter*>(this)->AddStoredEntry(out, at + out.size(), "xl/workbook.xml", book, listing);
    const_cast<CWorkbookWriter*>(this)->AddStoredEntry(out, at + out.size(), "xl/_rels/workbook.xml.rels", rels,
                                                       listing);
    return out;
}

void CWorkbookWriter::PutCentralDirectory(std::string& out, uint64_t at, const std::vector<Entry>& all) const
{
    const std::size_t start = out.size();
    // More than 65535 entries do not fit the end record's 16-bit counts, so zip64 end records are
    // needed.
    bool zip64 = all.size() > 0xFFFF;
    for (const Entry& e : all) {
        // An entry at or past the zip64From threshold gets version 45, an offset of 0xFFFFFFFF,
        // and a 12-byte extra field: a 4-byte header plus the 8-byte offset.
        const bool big = e.offset >= options_.zip64From;
        zip64 = zip64 || big;
        Put32(out, kCentralSig);
        Put16(out, big ? 45 : 20);  // made by
        Put16(out, big ? 45 : 20);  // needed
        Put16(out, 0);
        Put16(out, e.method);
        Put16(out, dosTime_);
        Put16(out, dosDate_);
        Put32(out, e.crc);
        Put32(out, static_cast<uint32_t>(e.csize));
        Put32(out, static_cast<uint32_t>(e.usize));
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, big ? 12 : 0);
        Put16(out, 0);  // comment
        Put16(out, 0);  // disk
        Put16(out, 0);  // internal attributes
        Put32(out, 0);  // external attributes
        Put32(out, big ? 0xFFFFFFFFu : static_cast<uint32_t>(e.offset));
        out += e.name;
        if (big) {
            Put16(out, 0x0001);
            Put16(out, 8);
            Put64(out, e.offset);
        }
    }
    const uint64_t cdSize = out.size() - start;
    const uint64_t cdOffset = at;
    zip64 = zip64 || cdOffset >= options_.zip64From;
    // Size 44 counts the zip64 end record after its first 12 bytes. The locator that follows
    // points at end64, where that record starts, and records one disk.
    if (zip64) {
        const uint64_t end64 = at + cdSize;
        Put32(out, kEnd64Sig);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, all.size());
        Put64(out, all.size());
        Put64(out, cdSize);
        Put64(out, cdOffset);
        Put32(out, kLocator64Sig);
        Put32(out, 0);
        Put64(out, end64);
        Put32(out, 1);
    }
    // Values too large for the end record are saturated, and readers then take them from the zip64
    // record.
    const uint32_t count = all.size() > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(all.size());
    Put32(out, kEndSig);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count);
    Put16(out, count);
    Put32(out, cdSize >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(cdSize));
    Put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(cdOffset));
    Put16(out, 0);
}

bool CWorkbookWriter::PrepareTail(DiskJob& job)
{
    job = DiskJob{};
    // Everything still pending becomes one write at stableEnd_.
    std::string tail = std::move(pending_);
    pending_.clear();
    // This works on a copy, so the current sheet's snapshot sizes never reach entries_.
    std::vector<Entry> all = entries_;
    if (inSheet_) {
        // The current worksheet as it stands: deflated rows and a closing block.
        const std::string block = ClosingBlock();
        tail += block;
        Entry& cur = all.back();
        cur.crc = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(kSheetClosing),
                                              static_cast<uInt>(std::strlen(kSheetClosing))));
        cur.csize = deflated_ + block.size();
        cur.usize = raw_ + std::strlen(kSheetClosing);
        if (cur.usize >= 0xFFFFFFFFull) return Fail(EFBIG);
    }
    // This is the end of the bytes later checkpoints keep. For example, with stableEnd_ 1000 and a
    // 5000-byte tail that ends in the 29-byte block, rowsEnd is 5971.
    const uint64_t rowsEnd = stableEnd_ + tail.size() - (inSheet_ ? ClosingBlock().size() : 0);
    std::vector<Entry> listing;
    tail += ListingTail(stableEnd_ + tail.size(), listing);
    for (Entry& e : listing) all.push_back(std::move(e));
    PutCentralDirectory(tail, stableEnd_ + tail.size(), all);

    // Truncating drops any longer tail left by an earlier checkpoint.
    job.truncateTo = stableEnd_ + tail.size();
    job.writes.emplace_back(stableEnd_, std::move(tail));
    // Rows stay; the closing block and everything after it are rewritten by
    // the next checkpoint.
    stableEnd_ = rowsEnd;

    // Local headers written before their sizes were known.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        const Entry& now = all[i];
        const bool current = inSheet_ && i + 1 == entries_.size();
        if (!e.headerDirty && !current) continue;
        std::string fields;
        Put32(fields, now.crc);
        Put32(fields, static_cast<uint32_t>(now.csize));
        Put32(fields, static_cast<uint32_t>(now.usize));
        // Offset 14 skips the signature, both versions, the flags, the method, the time and the
        // date, landing on the CRC.
        job.patches.emplace_back(e.offset + 14, std::move(fields));
        if (!current) e.headerDirty = false;
    }
    return true;
}

int CWorkbookWriter::DiskJob::Apply(COutFile& file) const
{
    // The last checkpoint where this job writes, to put back on a failure.
    uint64_t size = 0;
    // size is the file's length before this job; the bytes saved below let a failure restore that
    // state.
    if (!file.Size(size)) return file.Error();
    std::vector<std::pair<uint64_t, std::string>> kept;
    uint64_t end = truncateTo;
    // Saves the bytes each write or patch will cover, up to the old end; regions past it hold
    // nothing to save.
    for (const auto* list : {&writes, &patches}) {
        for (const auto& w : *list) {
            end = std::max<uint64_t>(end, w.first + w.second.size());
            if (w.first >= size) continue;
            std::string old;
            if (!file.ReadAt(w.first, static_cast<std::size_t>(std::min<uint64_t>(w.second.size(), size - w.first)), old))
                return file.Error();
            kept.emplace_back(w.first, std::move(old));
        }
    }
    // Reserving the new length first keeps the writes from running out of space partway through.
    if (end > size && !file.Reserve(size, end - size)) {
        const int err = file.Error();
        file.Truncate(size);  // lets go of blocks a partial reservation took
        return err;
    }

    bool ok = true;
    // Writes go first, then the truncate to the new end, then the patches into earlier headers,
    // then a sync before success is reported.
    for (const auto& w : writes) ok = ok && file.WriteAt(w.first, w.second);
    ok = ok && file.Truncate(truncateTo);
    for (const auto& p : patches) ok = ok && file.WriteAt(p.first, p.second);
    ok = ok && file.Sync();
    if (ok) return 0;

    // On failure, the file goes back to its old length and saved bytes. Errors while restoring are
    // ignored, and the first error is returned.
    const int err = file.Error() ? file.Error() : EIO;
    file.Truncate(size);
    for (const auto& k : kept) file.WriteAt(k.first, k.second);
    file.Sync();
    return err;
}

// The job can be applied apart from the writer, and NoteDiskFailure then records its error.
bool CWorkbookWriter::PrepareCheckpoint(DiskJob& job)
{
    if (error_) return false;
    if (!file_.IsOpen()) return Fail(EBADF);
    // A sync flush puts every row fed so far into complete bytes. It also closes the open row, so
    // later cells for that row fail.
    if (inSheet_) {
        CloseRow();
        if (!Feed(xml_, Z_SYNC_FLUSH)) return false;
    }
    return PrepareTail(job);
}

bool CWorkbookWriter::Checkpoint()
{
    DiskJob job;
    if (!PrepareCheckpoint(job)) return false;
    if (const int err = job.Apply(file_)) return Fail(err);
    return true;
}

void CWorkbookWriter::NoteDiskFailure(int err) { Fail(err); }

bool CWorkbookWriter::Close()
{
    // Without an open file, Close only reports whether any error occurred.
    if (!file_.IsOpen()) return error_ == 0;
    bool ok = error_ == 0;
    // A workbook with no sheet gets one empty sheet.
    if (ok && sheetCount_ == 0) ok = BeginSheet();
    if (ok && inSheet_) ok = FinishSheet();
    if (ok) {
        DiskJob job;
        ok = PrepareTail(job);
        if (ok) {
            if (const int err = job.Apply(file_)) ok = Fail(err);
        }
    }
    // The file is closed even after a failure; its close error is reported only when nothing
    // failed before.
    if (!file_.Close() && ok) ok = Fail(file_.Error());
    // Frees the deflate state left by a failure in mid-sheet.
    if (zsReady_) {
        deflateEnd(&zs_);
        zsReady_ = false;
    }
    inSheet_ = false;
    return ok;
}

}  // namespace tracefile

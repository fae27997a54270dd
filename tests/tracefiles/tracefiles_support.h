// Shared pieces of the trace-file tests: rows, temporary folders and the
// independent workbook reader.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bustraceitem.h"

namespace tftest {

inline CBUSTraceItem Row(int index, uint32_t id, int dlc, TraceDirection dir = TraceDirection::Received,
                         uint8_t ide = 4, uint8_t rtr = 0)
{
    tCanMsg msg{};
    msg.ID = id;
    msg.IDE = ide;
    msg.RTR = rtr;
    msg.DLC = static_cast<uint8_t>(dlc);
    for (int i = 0; i < 8; ++i) msg.Data[i] = static_cast<uint8_t>(i + 1);
    CBUSTraceItem row = MakeTraceItem(msg, dir);
    row.Index = std::to_string(index);
    row.Time = "10:20:30:456";
    return row;
}

// A folder of its own under the build's temporary area, removed at the end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/tracefiles-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The names in a folder, sorted (hidden ones included).
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The workbook as openpyxl reads it (see readbook.py); `option` "--hex":
// each cell's text in hexadecimal.
inline std::string ReadBook(const std::string& path, bool countOnly = false, const char* option = "")
{
    const std::string cmd = std::string("/usr/bin/python3 ") + TRACEFILES_READBOOK + " '" + path + "'" +
                            (countOnly ? " --count" : "") + " " + option + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The reader's line of one row: "R" and the eight texts (trailing blanks of
// the data text kept).
inline std::string BookLine(const CBUSTraceItem& row)
{
    int last = CBUSTraceItem::kTextCount;
    while (last > 0 && row.Text(last - 1).empty()) --last;
    std::string line = "R";
    for (int k = 0; k < last; ++k) line += "\t" + std::string(row.Text(k));
    return line + "\n";
}

inline const char* kBookHeader = "R\t序号\t时间\t传输方向\t帧ID\t帧类型\t帧格式\t数据长度\t数据\n";

}  // namespace tftest

#include "disk/LogExport.h"

#include "common/Text.h"
#include "kova/conf.h"
#include "kova/webutils.h"

#include <cstdio>
#include <ctime>
#include <span>

namespace KOVA::Core::Storage {
namespace {

struct Column {
    const char* section;
    const char* title;
    const char* key;
};

constexpr Column kTestColumns[] = {
    {"time", "time_time", "time"},
    {"report", "report_type", "type"},
    {"smart", "smart_test_result", "result"},
};

constexpr Column kDiskColumns[] = {
    {"log", "log_time", "time"},
    {"status", "status_disk_model", "model"},
    {"smart", "smart_disk_serial", "serial"},
    {"volume", "volume_e_unit", "container"},
    {"pxmoption", "login_logo_position", "position"},
    {"notification", "notification_title", "event"},
};

// Models, serials and unit names come from hardware, so a cell may hold anything.

std::string CsvCell(const std::string& text, bool)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text + ',';
    }
    std::string cell = "\"";
    for (const char c : text) {
        cell.append(c == '"' ? 2 : 1, c);
    }
    return cell + "\",";
}

std::string HtmlCell(const std::string& text, bool isTitle)
{
    constexpr std::string_view kMarkup = "&<>\"'";
    constexpr const char* kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
    std::string cell = isTitle ? "<th>" : "<td>";
    for (const char c : text) {
        const size_t markup = kMarkup.find(c);
        markup != std::string_view::npos ? cell += kEntities[markup] : cell += c;
    }
    return cell + (isTitle ? "</th>" : "</td>");
}

struct FileType {
    const char* contentType;
    const char* opening;
    const char* lineStart;
    std::string (*cell)(const std::string& text, bool isTitle);
    const char* lineEnd;
    const char* closing;
};

constexpr FileType kCsv = {"text/csv", "", "", CsvCell, "\r\n", ""};
constexpr FileType kHtml = {"text/html",
                            "<html><head>\n"
                            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8;\">\n"
                            "</head>\n"
                            "<body>\n"
                            "<table border=1 width=95%>\n",
                            "<tr>",
                            HtmlCell,
                            "</tr>\n",
                            "</table>\n"
                            "</body></html>\n"};

std::string FileName(const std::string& type, LogKind kind)
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char time[64] = {};
    std::strftime(time, sizeof time, "%Y-%m-%d-%H-%M-%S", &local);
    return Format(kind == LogKind::Disk ? "disk_log-%s.%s" : "test_log-%s.%s", time, type.c_str());
}

void Write(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

void WriteLogExport(const std::string& type, LogKind kind, const LogRows& rows)
{
    const FileType& file = type == "html" ? kHtml : kCsv;
    const auto columns = kind == LogKind::Disk ? std::span<const Column>(kDiskColumns) : kTestColumns;
    Write(Format("Content-Type: %s\r\n", file.contentType));
    Write(Format("Content-Disposition:attachment; filename=\"%s\"\r\n\r\n",
                 WebUtils::EncodeURL(FileName(type, kind)).c_str()));
    Write(file.opening);
    Write(file.lineStart);
    for (const Column& column : columns) {
        Write(file.cell(StringBundle(column.section).Text(column.title, ""), true));
    }
    Write(file.lineEnd);
    for (const Json::Value& row : rows) {
        Write(file.lineStart);
        for (const Column& column : columns) {
            Write(file.cell(row[column.key].asString(), false));
        }
        Write(file.lineEnd);
    }
    Write(file.closing);
    std::fflush(stdout);
}

} // namespace KOVA::Core::Storage

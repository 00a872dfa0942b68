/*
 * Checks the drive test log and the disk event log from stored entries to answers and downloads.
 * Entries are planted in the machine or written to its files, then read back through the disk API
 * as JSON, CSV or HTML. The expected texts fix the wording, order, paging, search and escaping of
 * the rows. Further tests cover the download headers, the cost of a long log and the import of
 * earlier logs kept as XML.
 */
#include "disk/DriveTest.h"

#include <algorithm>
#include <sys/resource.h>

namespace {

using DiskLogs = DriveTest;

const Object kCsv = {{"type", "csv"}};
const Object kHtml = {{"type", "html"}};
// A comma follows the last column as well, and lines end in a carriage return and line feed; the
// expected rows below keep to both.
const std::string kDiskTitles = "Time,Model,Serial Number,Unit,Position,Event,\r\n";

TEST_F(DiskLogs, TestLogIsPagedFilteredAndWorded)
{
    // The last two entries are there to be left out: one has a type that the export does not list,
    // and the other belongs to another drive.
    machine.Describe({{"test_log", J(R"([
        {"time": "1", "device": "/dev/sda", "test_type": "extend", "result": "smart_interrupt"},
        {"time": "2", "device": "/dev/sda", "test_type": "other", "result": "other"},
        {"time": "3", "device": "/dev/sda", "type": "ihm", "result": "ihm_81"},
        {"time": "4", "device": "/dev/sda", "type": "ihm", "result": "ihm_unknown", "test_code": "77"},
        {"time": "5", "device": "/dev/sda", "type": "ihm", "result": "ihm_999"},
        {"time": "6", "device": "/dev/sda", "type": "other"},
        {"time": "7", "device": "/dev/sdb"}])")}});
    // The total counts the three matches (times 3, 4 and 5) before paging; offset 1 and limit 1
    // then leave the middle one.
    EXPECT_EQ(machine.Do(kDisk, "disk_test_log_get",
                         On("sda").With({{"type", "ihm"}, {"offset", 1}, {"limit", 1}})),
              J(R"({"total": 3, "testLog": [
                  {"time": "4", "type": "ihm", "test_type": "", "result": "ihm_unknown", "test_code": "77"}]})"));
    // An empty test type exports both kinds, newest first. The code in ihm_81 is padded to three
    // digits, 081, whereas the separate test_code 77 is shown as it stands, and ihm_999 gets a
    // general warning.
    EXPECT_EQ(Export("export_test_log", On("sda").With(kCsv).With({{"testType", ""}})),
              "Time,Type,Result,\r\n"
              "5,Advanced Health Test,Warning,\r\n"
              "4,Advanced Health Test,77. Unable to test,\r\n"
              "3,Advanced Health Test,081. Unable to test,\r\n"
              "2,Unknown,Unknown,\r\n"
              "1,Extended Test,Interrupted,\r\n");
}

TEST_F(DiskLogs, DiskLogIsPlacedWordedSortedAndSearched)
{
    // The entries are out of order and incomplete on purpose. A unit named in the entry (KX5) wins
    // over the one looked up for the drive, a missing model or serial becomes a dash, and a device
    // the machine does not know gets a dash for its position.
    machine.Describe(J(R"({"enclosures": [{}],
        "disks": [{"name": "sda"}, {"name": "sdb", "container": "ebox", "unit": 1, "bay": 4},
                  {"name": "sdc", "drive": {"cache_slot": 2}}],
        "disk_log": [
            {"time": "2", "device": "/dev/sda", "model": "M", "serial": "A1", "event": "plugin IDNF"},
            {"time": "1", "device": "/dev/sdb", "event": "switch", "count": "3", "unit": "KX5"},
            {"time": "3", "device": "/dev/sdb", "event": "switch", "count": "1"},
            {"time": "5", "device": "/dev/sdc", "event": "ICRC"},
            {"time": "4", "device": "/dev/nvc1", "event": "odd"}]})"));
    const std::string sda = "2,M,A1,KV1200,Drive 1,Sector not found,\r\n";
    EXPECT_EQ(Export("export_disk_log", kCsv),
              kDiskTitles +
                  "5,-,-,KV1200,Cache Device 2,Drive reconnected,\r\n"
                  "4,-,-,KV1200,-,Drive error,\r\n"
                  "3,-,-,Expansion Unit,Drive 4,Link speed lowered 1 time,\r\n" +
                  sda + "1,-,-,KX5,Drive 4,Link speed lowered 3 times,\r\n");
    // The search works on the worded event, since the stored one says IDNF and not Sector. The
    // unit column is not searched, so KV1200 finds nothing although it is shown in that row.
    EXPECT_EQ(Export("export_disk_log", kCsv.With({{"query", "Sector"}})), kDiskTitles + sda);
    EXPECT_EQ(Export("export_disk_log", kCsv.With({{"query", "KV1200"}})), kDiskTitles);

    // The first two lookups succeed and the third fails, so the export must be refused as a whole
    // and not delivered with rows missing.
    machine.Fault("DiskPathParse", {{"fail", true}, {"skip", 2}});
    EXPECT_THAT(machine.Call(kDisk, "export_disk_log", kCsv), Refused(117));
}

TEST_F(DiskLogs, ADownloadIsNamedAndTypedAfterItsLogAndFormat)
{
    // The time in the file name is not fixed, so the pattern checks only its form: four digits,
    // then five groups of two, joined by hyphens.
    const std::string time = "-[0-9]{4}(-[0-9]{2}){5}\\.";
    const std::tuple<const char*, Object, const char*, std::string> downloads[] = {
        {"export_disk_log", kCsv, "text/csv", "disk_log" + time + "csv"},
        {"export_test_log", On("sda").With(kHtml).With({{"testType", ""}}), "text/html",
         "test_log" + time + "html"},
    };
    for (const auto& [method, params, type, name] : downloads) {
        EXPECT_THAT(machine.Call(kDisk, method, params).outcome.out,
                    ContainsRegex(std::string("^Content-Type: ") + type +
                                  "\r\nContent-Disposition:attachment; filename=\"" + name + "\"\r\n\r\n"))
            << method;
    }
}

TEST_F(DiskLogs, TextsFromHardwareStayInTheirCells)
{
    machine.Describe({{"disk_log", J(R"([
        {"time": "a\nb", "device": "/dev/sda", "model": "<b>&'3\"", "serial": "x,y", "event": "UNC"}])")}});
    // Only cells that need it are quoted: those with a line break, a quote or a comma. A quote
    // inside is doubled, which is why the model ends in three quotes, two for its own and one to
    // close the cell.
    EXPECT_EQ(Export("export_disk_log", kCsv),
              kDiskTitles + "\"a\nb\",\"<b>&'3\"\"\",\"x,y\",KV1200,Drive 1,Bad sector found,\r\n");
    EXPECT_EQ(Export("export_disk_log", kHtml),
              "<html><head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8;\">\n"
              "</head>\n<body>\n<table border=1 width=95%>\n"
              "<tr><th>Time</th><th>Model</th><th>Serial Number</th><th>Unit</th><th>Position</th>"
              "<th>Event</th></tr>\n"
              "<tr><td>a\nb</td><td>&lt;b&gt;&amp;&#39;3&quot;</td><td>x,y</td><td>KV1200</td>"
              "<td>Drive 1</td><td>Bad sector found</td></tr>\n"
              "</table>\n</body></html>\n");
    // Each text from the bundle now contains a markup sign, which shows that the column titles are
    // escaped like the cells.
    machine.Fault("StringBundle::Text", {{"return", "I<O"}});
    EXPECT_THAT(Export("export_disk_log", kHtml), HasSubstr("<tr><th>I&lt;O</th>"));
}

// The system counts a child here only once it has ended and been waited for, so a difference makes
// sense only around work that has finished. User time alone is taken, which leaves out waiting for
// the disk or for other processes.
double ProcessorSecondsOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

TEST_F(DiskLogs, ExportTimeGrowsInStepWithTheLog)
{
    const auto secondsFor = [&](int entries) {
        std::string log;
        for (int i = 0; i < entries; ++i) {
            log += R"({"device": "/dev/sda", "event": "UNC", "time": ")" + std::to_string(i) + "\"}\n";
        }
        machine.WriteFile("/var/log/kova/disk.log", log);
        // The counter adds up over all earlier children, so the export's share is the difference
        // between two readings.
        const double before = ProcessorSecondsOfChildren();
        const std::string file = Export("export_disk_log", kCsv);
        // One line more than the entries, for the titles; this also proves that the measured
        // export was complete.
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), entries + 1);
        return ProcessorSecondsOfChildren() - before;
    };
    // Ten times the entries would take a hundred times as long if the time grew with their square.
    const double small = secondsFor(5000);
    // Growth in step would give a factor near 10, so 30 leaves room for noise and still catches a
    // factor of 100. The floor of 0.05 seconds keeps the limit at 1.5 seconds or more when the
    // small run is too quick to measure.
    EXPECT_LT(secondsFor(50000), 30 * std::max(small, 0.05));
    // With 55000 entries exported in total, a limit of 10000 rules out a message for each entry.
    EXPECT_LT(machine.Log().size(), 10000U);
}

TEST_F(DiskLogs, PreviousLogsWaitUntilTheyAreImported)
{
    const auto waiting = [&](const char* type) {
        return machine.Do(kSmart, "list", {{"type", type}})["exist_previous_log"].asBool();
    };
    // An empty file does not count as a log that waits to be imported.
    machine.WriteFile("/var/log/disk_log.xml", "");
    EXPECT_FALSE(waiting("log"));
    machine.WriteFile("/var/log/disk_log.xml",
                      R"(<log><entry time="1" device="/dev/sda" model="A&amp;B" event="UNC"/>
                                                  <entry time="2" device="/dev/gone"/></log>)");
    machine.WriteFile("/var/log/disk_adv_test_log.xml",
                      R"(<entry time="1" device="/dev/sda" result="ihm_000"/>)");
    EXPECT_FALSE(waiting("other"));
    // While its flag file exists, an import counts as running and its log is no longer offered.
    // The progress call looks at the disk log alone, so it stays false in the pass for the test
    // log.
    for (const auto& [type, flag] :
         {std::pair{"test", "/tmp/.disk_test_log_importing"}, {"log", "/tmp/.disk_log_importing"}}) {
        EXPECT_TRUE(waiting(type));
        machine.WriteFile(flag, "");
        EXPECT_FALSE(waiting(type));
        // Both sides would be plain pointers without the string, and the comparison would then be
        // of addresses instead of letters.
        EXPECT_EQ(machine.Do(kDisk, "get_disk_log_importing_progress")["process_importing"],
                  type == std::string("log"));
        machine.Do(kDisk, "import_previous_log", {{"type", type}});
        EXPECT_FALSE(waiting(type) || machine.Exists(flag));
    }
    // The escaped ampersand comes back as a plain one, and the entry for the drive that is gone
    // does not appear.
    EXPECT_EQ(Export("export_disk_log", kCsv), kDiskTitles + "1,A&B,-,KV1200,Drive 1,Bad sector found,\r\n");
    EXPECT_EQ(machine.Do(kDisk, "disk_test_log_get", On("sda"))["testLog"][0]["type"], "ihm");
    EXPECT_EQ(machine.Notifications().at(1)["title"], "pxmnotify:system_event");

    machine.Forget();
    // When the program cannot be run, it is tried just once and the process ends with status 1.
    machine.Fail("QLIBCExecl");
    machine.Do(kDisk, "import_previous_log", {{"type", "log"}});
    EXPECT_THAT(machine.Trace("QLIBCExecl"), SizeIs(1));
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
}

} // namespace

/*
 * Prepares and inspects the company that maintenance tests work on. Chain sources are generated as
 * text for the constructor's load, and a program is then started and brought to its action menu.
 * What it did to the files is read back through kvutil export, parsed as CSV into maps by field
 * name, or through kvutil dump for the control record. The state therefore lives in the
 * installation's files, and each call reads it afresh.
 */
#include "tests/support/maintenance_session.h"

#include <gtest/gtest.h>

#include "tools/csv_transfer.h"

namespace kv::test {

// The slash and the " -" bound the number, so that 100 matches neither 1100 nor 1001.
std::string message(int number) { return "/" + std::to_string(number) + " -"; }

ChainSource chain_source(const std::string& customer, const std::vector<int>& numbers) {
    ChainSource source;
    // Labels count positions, not ship-to numbers, so a number may occur twice in a chain. For
    // customer A and numbers {5, 9}, ST-A-0 holds number 5 and has next @ST-A-1, while ST-A-1
    // holds 9 and has previous @ST-A-0.
    const auto label = [&](size_t i) { return "@ST-" + customer + "-" + std::to_string(i); };
    for (size_t i = 0; i < numbers.size(); ++i) {
        source.ship_tos += "record ST-" + customer + "-" + std::to_string(i) + "\n";
        source.ship_tos += "  customer @C-" + customer + "\n";
        if (i + 1 < numbers.size()) source.ship_tos += "  next " + label(i + 1) + "\n";
        if (i > 0) source.ship_tos += "  previous " + label(i - 1) + "\n";
        source.ship_tos += "  ship_to_number " + std::to_string(numbers[i]) + "\n";
        source.ship_tos += "  name \"" + customer + " Dock " + std::to_string(numbers[i]) + "\"\n";
    }
    // With no numbers both texts stay empty; the guard also keeps size() - 1 from wrapping round.
    if (!numbers.empty())
        source.ends = "  first_ship_to " + label(0) + "\n  last_ship_to " +
                      label(numbers.size() - 1) + "\n";
    return source;
}

std::vector<Record> Company::records(int file) const {
    const CommandOutcome exported = kvutil({"export", "01", std::to_string(file)});
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_TRUE(parse_csv(exported.out, &rows, &error)) << error;
    if (rows.empty()) return {};
    std::vector<std::string> names;
    // A heading without a blank is kept whole, because npos + 1 is 0.
    for (const std::string& heading : rows[0].cells)  // "18 customer_number", or "record"
        names.push_back(heading == "record" ? "#" : heading.substr(heading.find(' ') + 1));
    std::vector<Record> found;
    for (size_t row = 1; row < rows.size(); ++row) {
        const std::vector<std::string>& values = rows[row].cells;
        Record record;
        // Cells are paired with headings by position; a row shorter than the heading row leaves
        // its last fields out of the map.
        for (size_t i = 0; i < values.size() && i < names.size(); ++i) record[names[i]] = values[i];
        found.push_back(record);
    }
    return found;
}

std::map<std::string, Record> Company::customers() const {
    std::map<std::string, Record> found;
    // The at() call throws when the export has no customer_number column. Of two records with the
    // same number, the later one stays.
    for (const Record& record : records(1)) found[record.at("customer_number")] = record;
    return found;
}

std::string Company::control_record() const {
    const CommandOutcome dumped = kvutil({"dump", customer_file()});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    const size_t header = dumped.out.find("header");
    if (header == std::string::npos) return "";
    // The part ends before the next "record"; without one, it runs to the end of the dump.
    return dumped.out.substr(header, dumped.out.find("record", header) - header);
}

std::unique_ptr<PtySession> Company::start(int terminal, int program) const {
    char request[16];
    std::snprintf(request, sizeof request, "KVAR%02d02.OVR", program);
    auto session =
        installation.start("KVAR0002.EXE", terminal, {installation.programs() + request});
    // Waiting for the menu here lets callers type an action at once; program 1 is asked for as
    // KVAR0102.OVR, with its full path.
    EXPECT_TRUE(session->wait_for(MENU_SURE_ON)) << session->screen().text();
    return session;
}

}  // namespace kv::test

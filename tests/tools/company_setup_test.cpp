// Company set-up refusals: a capacity beyond the file's 32-bit offsets is refused before
// anything is written, and an add that fails half-way removes every file it made.
#include "tools/company_setup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/company_files.h"
#include "system/process.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// What company `code` would leave behind: its registry, data and index files, descriptor.
std::vector<std::string> company_paths(const CompanyFixture& fixture, const std::string& code) {
    std::vector<std::string> paths{company_registry_path("KVAR", code)};
    for (int file : {ITEMS, BY_CODE, BY_NAME, BY_COLOUR, SLOTS})
        paths.push_back(fixture.path(file, code));
    char descriptor[DIR_PATH_BYTES];
    descriptor_file_name(descriptor, sizeof descriptor, env_dir("VUSER"), "KVAR", code.c_str());
    paths.push_back(descriptor);
    return paths;
}

TEST(CompanySetup, AFailedAddLeavesNoCompany) {
    CompanyFixture fixture;
    const struct {
        const char* code;
        std::map<int, int32_t> capacities;
        std::string gl_company;
        const char* error;
    } cases[] = {
        // 64-byte records: record 33554430 ends just below 2^31.
        {"02", {{ITEMS, 2147483647}}, "",
         "file 1 (Items): a capacity of 2147483647 reaches past the offsets a file can address; "
         "at most 33554430 of its 64-byte records"},
        {"03", {{BY_NAME, 33554431}}, "", "file 3 (Items by name): a capacity of 33554431"},
        // The files are made before the control record is found to lack the field.
        {"04", {}, "01", "KVAR has no general-ledger company in its control record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CompanySetup setup;
        setup.descriptor = plain_descriptor("KVAR", c.code, "Failed", 0, 16, 2);
        setup.capacities = c.capacities;
        setup.gl_company = c.gl_company;
        std::vector<std::string> report;
        std::string error;
        EXPECT_NE(add_company(compiled_dictionary(ITEMS_DICTIONARY), setup, &report, &error), 0);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        for (const std::string& path : company_paths(fixture, c.code))
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    for (const std::string& path : company_paths(fixture, "01"))
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

}  // namespace
}  // namespace kv::test

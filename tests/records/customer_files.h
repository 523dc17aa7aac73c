// The customer files of the record operation tests (defined in record_ops_test.cpp): a data file
// with a header record layout and a data record keyed three ways, a primary index on the code, a
// secondary index on the name and an index of another kind on the region, which only rewrites keep
// up to date. The concurrency and fault tests use them too.
#pragma once

#include <cstdint>
#include <string>

#include "records/record_file.h"
#include "tests/support/data_fixture.h"
#include "tools/checker.h"

namespace kv::test {

struct CustomerFiles {
    int16_t data = -1;
    int16_t by_code = -1;
    int16_t by_name = -1;
    int16_t by_region = -1;
};

std::string customer_file_path(const DataFixture& fx);
void install_customer_files(DataFixture& fx, int32_t capacity);
CustomerFiles open_customer_files();
void set_customer(int16_t data, const char* code, const char* name, const char* region);
int16_t add_customer(int16_t data, const char* code, const char* name, const char* region,
                     int32_t* record);
std::string customer_name(int16_t data);
int32_t find_record(int16_t index, const std::string& prefix);
FileHeader header_on_disk(int16_t data);
bool locked_elsewhere(const std::string& path, int32_t record);
Findings check_customer_files(const CustomerFiles& files);

}  // namespace kv::test

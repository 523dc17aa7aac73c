#include "frame/company_files.h"

namespace kv {

void descriptor_file_name(char* destination, int, const char*, const char*) {  // PLACEHOLDER
    destination[0] = '\0';
}
int16_t find_application_company(const char*, char*) { return -1; }            // PLACEHOLDER
int16_t report_application_error(int16_t status, int16_t, int16_t) { return status; }  // PLACEHOLDER
int16_t set_application_company(const char*, const char*) { return -1; }       // PLACEHOLDER
int16_t create_application_table(int16_t*) { return -1; }                      // PLACEHOLDER
int16_t load_company_descriptor(const char*, const char*) { return -1; }       // PLACEHOLDER
int16_t authorize_company(const char*, const char*, int) { return -1; }        // PLACEHOLDER

}  // namespace kv

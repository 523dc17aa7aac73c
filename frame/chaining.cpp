#include "frame/chaining.h"

#include "frame/startup.h"

namespace kv {

int16_t dispatch_request(const char*) { return 1; }                        // PLACEHOLDER
int16_t chain_to_program_file(const char*, const char*) { return 1; }      // PLACEHOLDER
[[noreturn]] void end_program() { terminate(0); }                         // PLACEHOLDER
[[noreturn]] void run_program(const char*) { terminate(0); }              // PLACEHOLDER
[[noreturn]] void run_fallback(const char*, int) { terminate(0); }        // PLACEHOLDER
[[noreturn]] void go_to_product_menu() { terminate(0); }                  // PLACEHOLDER
[[noreturn]] void set_request(const char*, const char*, int) { terminate(0); }  // PLACEHOLDER
int16_t locate_program_dir(const char*, int, char* directory) {          // PLACEHOLDER
    directory[0] = '\0';
    return 0;
}
void abort_prompt(bool) {}                                                // PLACEHOLDER
char* to_upper_text(char* text) { return text; }                          // PLACEHOLDER

}  // namespace kv

#include "screen/screen_format.h"

namespace kv {

ScreenFormat& screen_format() {
    static ScreenFormat state;
    return state;
}
void reset_screen_formats() { screen_format() = ScreenFormat{}; }
int16_t load_screen_formats() { return -1; }  // PLACEHOLDER
uint8_t* find_form_record(int, int) { return nullptr; }  // PLACEHOLDER
uint8_t* next_group_record(uint8_t*) { return nullptr; }  // PLACEHOLDER
uint8_t* find_group_record_at(int, int, int, int) { return nullptr; }  // PLACEHOLDER
void*& record_binding(const uint8_t*) {  // PLACEHOLDER
    static void* none = nullptr;
    return none;
}
GroupPosition group_position(int, int) { return {}; }  // PLACEHOLDER
void set_report_variable_lookup(ReportVariableLookup) {}  // PLACEHOLDER
void** report_variable_slot(uint8_t, uint16_t) { return nullptr; }  // PLACEHOLDER
int16_t bind_variable(char, int, uint16_t, void*) { return -1; }  // PLACEHOLDER
void* variable_buffer(char, int, uint16_t) { return nullptr; }  // PLACEHOLDER
int16_t set_check_texts(int, uint16_t, const char*, const char*) { return -1; }  // PLACEHOLDER
int16_t apply_decimal_settings(const uint8_t*) { return -1; }  // PLACEHOLDER

}  // namespace kv

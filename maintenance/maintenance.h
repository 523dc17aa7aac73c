// The maintenance pattern shared by the master-file programs: start-up with the control record
// and its decimal-places settings, the action loop with sure mode and the Delete authorization,
// record selection by access key, and the sequence of form groups with backing out, cross-field
// checks and the confirmation before writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/text.h"
#include "frame/program_init.h"
#include "records/btree.h"
#include "records/registry.h"

namespace kv {

constexpr int16_t PLACE_MAINTENANCE = 120;

// Field 3 of every data file's header record: the capacity in records.
constexpr uint16_t HEADER_CAPACITY = 3;

// --- start-up ---------------------------------------------------------------------------------

// Opens the tax file (12) when the company has one: the tax codes' look-up lists and checks
// work only while it is open, and a company without one still maintains its records.
void open_tax_file(int16_t* handle);

// The first start on a company: when field 219 of the control record is 0, it becomes 1 and
// the two decimal-places settings (fields 5 and 6) become 2. The set-up holds record 0, so that
// an add at another console cannot interleave with the rewrite of the file header. 0 or the
// result of a failed read, lock or write.
int16_t set_up_control_record(int16_t customer_file);

// Applies fields 5 and 6 of the control record as decimal-places settings 1 and 2 of the
// loaded screen formats; 0 or the result of the failed read.
int16_t apply_control_decimals(int16_t customer_file);

// Capacity of a data file (field 3 of its header record) into `capacity`; 0 or the result of
// the failed read.
int16_t file_capacity(int16_t handle, int32_t* capacity);

// The capacity formatted "%ld" and followed by ")" into `text` (room for `size` bytes), bound
// to the variable of the group, and the group shown: the highest number a user may type.
void show_capacity(int32_t capacity, int group, uint16_t variable, char* text, size_t size);

// --- field values ------------------------------------------------------------------------------
// The dictionary, not the program, fixes a field's type: these read and write a field through a
// buffer that holds any working form, so that a field typed otherwise than expected gives a
// wrong value at worst, never a write beyond a variable.

// The value of a number field ("D", "F", "I", "J", "L", or a one-byte field); 0 when the
// dictionary has no such field or it is a text.
double numeric_field(int16_t record_type, uint16_t field, int16_t handle);
// Stores the value into a number field in its working form; 0 or 35 when the field is missing.
int16_t put_numeric_field(int16_t record_type, uint16_t field, double value, int16_t handle);
// A text field into `text` (`size` bytes, cut to fit, NUL-terminated); "" when it is missing.
void text_field(int16_t record_type, uint16_t field, int16_t handle, char* text, size_t size);

// --- sure mode and the action loop ---------------------------------------------------------------

struct SureMode {
    char mode = 'N';  // 'Y': every write is preceded by "ARE YOU SURE   (Y/N)"
};

void toggle_sure(SureMode& sure);
// "Turn Sure Off" while sure mode is on, "Turn Sure On" while it is off.
const char* sure_item(const SureMode& sure);
// True when the write may go ahead: sure mode off, or Y to the question.
bool write_confirmed(const SureMode& sure);

using ActionRoutine = void (*)();

struct MaintenanceActions {
    ActionRoutine add;
    ActionRoutine change;
    ActionRoutine remove;
    ActionRoutine view;
    bool refusal_shown;  // a refused Delete authorization is shown as its message
};

// Shows "Add", "Change", "Delete", "View" and the sure item on the action menu (menu type 0,
// whose Quit chains to the module menu) and runs the chosen action, again and again. Delete
// runs only after the company's authorization for "Delete".
[[noreturn]] void run_action_loop(const MaintenanceActions& actions, SureMode& sure);

// --- record selection by access key ------------------------------------------------------------

constexpr int ACCESS_KEYS = 3;
constexpr int KEY_ENTRY_BYTES = 40;  // the longest access key a program keeps, its number included
constexpr int KEY_SUFFIX_BYTES = 4;  // the record number ending every index key

struct AccessKey {
    int group = 0;           // its key entry group; variable 1 receives the key text
    int16_t key_length = 0;  // with the record number; 5 to KEY_ENTRY_BYTES
    const int16_t* index = nullptr;  // the handle of its index file
    uint8_t saved[KEY_ENTRY_BYTES + 1] = {};  // where the last selection by this key stopped
};

struct KeySelection {
    AccessKey keys[ACCESS_KEYS];
    int current = 0;  // 0, 1 or 2 for access keys 1, 2 and 3
    // The key entry buffer: room for the key of any index, whatever its file holds, since the
    // index search leaves the key it stopped at here.
    uint8_t entry[INDEX_KEY_MAX] = {};
    const int16_t* data_file = nullptr;
    char read_op = 'g';                   // how the selected record is read
    bool pick_names_key = true;           // a pick writes its record number into the key
    bool miss_clears_suffix = true;       // a failed typed search steps from the key's text
    std::span<const int> shown_groups;    // shown once the record is read
    int32_t record = 0;                   // the record selected last
};

// Clears the key entry buffer (at the start of Change, View and Delete).
void clear_key_entry(KeySelection& selection);
// Forgets where every access key stopped.
void clear_saved_keys(KeySelection& selection);

// Lets the user find a record by the current access key: Enter on an empty key steps to the
// record after the last one shown, a typed text finds the first key it begins with, a pick from
// the look-up list takes that record, and "@" alone switches to the next access key. 0 with the
// record read (and locked when `lock`) and its groups shown; 45 when the user backed out of the
// key; another value when entering the key failed.
int16_t select_record(KeySelection& selection, bool lock);

// --- the customer files --------------------------------------------------------------------------

// The customer file (1) and its indexes: access keys 1 to 3 (number, name, telephone, files 2 to
// 4) and the territory index (5), which is opened only so that the record operations keep it.
struct CustomerFiles {
    int16_t customer = -1;
    int16_t by_number = -1;
    int16_t by_name = -1;
    int16_t by_telephone = -1;
    int16_t by_territory = -1;
};
constexpr int CUSTOMER_FILE_REQUESTS = 5;

// The open requests of the customer files: the first CUSTOMER_FILE_REQUESTS entries of a
// program's open list.
void request_customer_files(CustomerFiles& files, std::span<OpenRequest> list);

// Selection of customers by access keys 1 to 3 with their key lengths, typed in the key entry
// groups given; the customers are read into the record buffer of the customer file.
void select_customers_by_keys(KeySelection& selection, CustomerFiles& files,
                              const int (&key_groups)[ACCESS_KEYS]);

// --- form groups ---------------------------------------------------------------------------------

// A failed cross-field check: the message to show and the field (1 = the group's first entry
// field) the group is entered again at; message 0 = passed.
struct GroupCheck {
    int16_t message = 0;
    int16_t field = 0;
};

struct DataGroup {
    int group;
    GroupCheck (*check)();      // run after the group; none = no check
    int repeat = 0;             // the line of a group shown on several lines
    void (*prepare)() = nullptr;  // fills the group's buffers before it is entered
    bool (*skipped)() = nullptr;  // true while what was entered makes the group pointless
};

// Enters the data groups in order. Backing out of a group enters the previous one from its last
// field; a failed check shows its message and enters the same group again at the offending
// field. A skipped group is passed over going forward and backing out alike. After the last group, with sure mode on, N to the question enters the groups again from
// the first field with every value kept. 0 when the record may be written; 45 when the user
// backed out of the first group; another value when entering failed.
int16_t enter_data_groups(std::span<const DataGroup> groups, const SureMode& sure);

void show_groups(std::span<const int> groups);
void blank_group_list(std::span<const int> groups);

}  // namespace kv

/*
 * Carries a master-file program through its menu, record selection, data entry and confirmation.
 * run_action_loop calls the program's own action routines, for which select_record finds and reads
 * a record and enter_data_groups walks the form groups until the write is confirmed. A
 * KeySelection keeps the current key, the entry buffer and each key's last stop from one call to
 * the next. The field routines take their values from the record buffer of a file handle, so the
 * record has to be read before its fields are.
 */
#include "maintenance/maintenance.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "frame/chaining.h"
#include "frame/company_files.h"
#include "frame/customer_file.h"
#include "frame/program_init.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/look_up.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Room for the working form of any field: a text of 255 characters and its NUL.
struct WorkingForm {
    // Aligned for a double, the widest number taken from it, and zeroed so that a short text is
    // followed by NULs.
    alignas(8) uint8_t bytes[256] = {};

    template <class T>
    T as() const {
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    template <class T>
    void set(T value) {
        std::memcpy(bytes, &value, sizeof value);
    }
};

constexpr int KEY_VARIABLE = 1;

// These are positions in the menu array of run_action_loop, whose slot 0 is empty; moving an item
// there means changing its number here.
enum : int16_t {
    CHOSE_ADD = 1,
    CHOSE_CHANGE = 2,
    CHOSE_DELETE = 3,
    CHOSE_VIEW = 4,
    CHOSE_SURE = 5,
};
constexpr int MENU_ITEMS = 5;

int16_t read_control_record(int16_t customer_file, char op) {
    int32_t record = 0;
    return record_op(RECORD_HEADER, &record, customer_file, op);
}

uint8_t control_byte(int16_t customer_file, uint16_t field) {
    return static_cast<uint8_t>(numeric_field(RECORD_HEADER, field, customer_file));
}

// Stores 1 in field 219 and 2 in fields 5 and 6 and rewrites record 0, unless another console
// set the record up since it was read.
int16_t write_control_set_up(int16_t customer_file) {
    int16_t rc = read_control_record(customer_file, OP_GET);
    if (rc != RC_OK || control_byte(customer_file, CONTROL_SET_UP) != 0) return rc;
    put_numeric_field(RECORD_HEADER, CONTROL_SET_UP, 1, customer_file);
    put_numeric_field(RECORD_HEADER, CONTROL_COST_DECIMALS, FIRST_DECIMAL_PLACES, customer_file);
    put_numeric_field(RECORD_HEADER, CONTROL_AMOUNT_DECIMALS, FIRST_DECIMAL_PLACES, customer_file);
    return read_control_record(customer_file, OP_PUT);
}

// --- record selection ----------------------------------------------------------------------------

int text_part(const AccessKey& key) { return key.key_length - KEY_SUFFIX_BYTES; }

// The length of the text typed into the key entry buffer, without trailing blanks.
int typed_length(const KeySelection& selection, const AccessKey& key) {
    const char* text = reinterpret_cast<const char*>(selection.entry);
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(text_part(key))));
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

// The picked record's key: its text padded with blanks as the index holds it, then its number.
void name_picked_record(KeySelection& selection, const AccessKey& key, int32_t record) {
    // With the 10-byte customer number key, a pick of record 258 with "123" in the buffer gives
    // "123", three blanks and the bytes 0, 0, 1, 2. The high byte goes first, so comparing bytes
    // also orders the numbers.
    const int text = text_part(key);
    const int length = static_cast<int>(
        strnlen(reinterpret_cast<const char*>(selection.entry), static_cast<size_t>(text)));
    std::memset(selection.entry + length, ' ', static_cast<size_t>(text - length));
    store_be32(selection.entry + text, static_cast<uint32_t>(record));
}

// The message of a search that found nothing: 5 or 33 when no key qualifies, else the error.
int16_t search_failure(int32_t result, bool typed) {
    if (result != -RC_KEY_NOT_FOUND) return static_cast<int16_t>(-result);
    return typed ? MSG_KEY_NOT_MATCHED : MSG_NO_MORE_RECORDS;
}

// Searches the current key's index for what the user typed (or, after an empty entry, for the
// record after the saved key); the record number, or a negative result when nothing qualifies.
// The entry buffer is left holding where the search stopped.
int32_t search_by_key(KeySelection& selection, const AccessKey& key, bool* typed) {
    // A typed text is searched by its own length, without the record number. An empty entry uses
    // the whole saved key, number included, so that records sharing the same text are stepped
    // through one by one.
    const int length = typed_length(selection, key);
    *typed = length > 0;
    if (!*typed) {
        std::memcpy(selection.entry, key.saved, static_cast<size_t>(key.key_length));
        return find_key(selection.entry, key.key_length, KEY_NEXT, *key.index);
    }
    return find_key(selection.entry, static_cast<int16_t>(length), KEY_PREFIX, *key.index);
}

// Locks (when asked) and reads the record; 0, or the failure after its message with nothing
// left locked.
int16_t take_record(const KeySelection& selection, int32_t record, bool lock) {
    const int16_t data_file = *selection.data_file;
    // The lock comes before the read; the other way round, another console could change the record
    // after it was read and before it was held.
    if (lock) {
        const int16_t rc = lock_record(record, data_file);
        if (rc != RC_OK) return show_message(PLACE_MAINTENANCE, rc, "");
    }
    int32_t number = record;
    const int16_t rc = record_op(RECORD_DATA, &number, data_file, selection.read_op);
    if (rc != RC_OK) {
        show_message(PLACE_MAINTENANCE, rc, file_name_text(data_file));
        if (lock) unlock_record(record, data_file);
    }
    return rc;
}

// The fields of a group that the user can enter.
int entry_field_count(int group) {
    // Counts the run of field records that starts at the group's first one; a record of another
    // kind ends the run. Fields that cannot be entered are passed over, as the checks number entry
    // fields only.
    int count = 0;
    for (uint8_t* field = find_form_record(group, FORM_FIELD);
         field != nullptr && field[FORM_KIND] == FORM_FIELD; field = next_group_record(field)) {
        if (field_enterable(field)) ++count;
    }
    return count;
}

// One group of the sequence, its buffers filled first, with its cross-field check; 0 when done
// and passed. A check that names a field the group does not have ends the sequence with its
// message, since entering the group again could never satisfy it.
int16_t enter_checked_group(const DataGroup& step, int16_t* position) {
    // Runs once per visit, outside the loop, so a failed check does not refill the buffers over
    // what the user typed. Coming back to the group by backing out, or after N to the sure
    // question, is a new visit and runs it again.
    if (step.prepare != nullptr) step.prepare();
    for (;;) {
        const int16_t rc = enter_form(step.group, step.repeat, position);
        if (rc != 0 || step.check == nullptr) return rc;
        const GroupCheck failed = step.check();
        if (failed.message == 0) return 0;
        show_message(PLACE_MAINTENANCE, failed.message, "");
        // Checks count entry fields from 1 and the form position counts from 0: a failure at field
        // 3 enters the group again at position 2.
        if (failed.field < 1 || failed.field > entry_field_count(step.group)) return failed.message;
        *position = static_cast<int16_t>(failed.field - 1);
    }
}

}  // namespace

// --- start-up ---------------------------------------------------------------------------------

void open_tax_file(int16_t* handle) {
    constexpr int16_t TAX_FILE = 12;
    // The negative file number lets the open fail without ending the program, as with
    // LEDGER_ACCOUNT_INDEX, so the result is not looked at.
    OpenRequest tax[] = {{-TAX_FILE, 0, 0, handle}, {0, 0, 0, nullptr}};
    open_files(ctx.app_code, ctx.company_code, tax);
}

int16_t set_up_control_record(int16_t customer_file) {
    // This first look takes no lock, so a start on a company already set up never waits for one.
    // write_control_set_up reads the record again under the lock, because the flag may have
    // changed in between.
    int16_t rc = read_control_record(customer_file, OP_GET);
    if (rc != RC_OK || control_byte(customer_file, CONTROL_SET_UP) != 0) return rc;
    rc = lock_file_header(customer_file);
    if (rc != RC_OK) return show_message(PLACE_MAINTENANCE, rc, file_name_text(customer_file));
    rc = write_control_set_up(customer_file);
    // Releases record 0 whether or not the rewrite succeeded.
    unlock_record(0, customer_file);
    return rc;
}

int16_t apply_control_decimals(int16_t customer_file) {
    uint8_t control[2] = {};
    const int16_t rc = read_control_decimals(customer_file, control);
    if (rc != RC_OK) return rc;
    const uint8_t settings[DECIMAL_SETTINGS] = {control[0], control[1], 0, 0};
    return apply_decimal_settings(settings);
}

int16_t file_capacity(int16_t handle, int32_t* capacity) {
    int32_t record = 0;
    // Brings the header into the file's record buffer, where numeric_field looks for it. When the
    // read fails, `capacity` keeps its former value.
    const int16_t rc = record_op(RECORD_HEADER, &record, handle, OP_GET);
    if (rc != RC_OK) return rc;
    *capacity = static_cast<int32_t>(numeric_field(RECORD_HEADER, HEADER_CAPACITY, handle));
    return RC_OK;
}

void show_capacity(int32_t capacity, int group, uint16_t variable, char* text, size_t size) {
    format_to_buffer(text, size, "%ld)", static_cast<long>(capacity));
    // The variable is bound to the caller's buffer itself, so `text` must stay alive as long as
    // the group may be drawn from it.
    bind_variable(VARIABLE_SCREEN, group, variable, text);
    show_group(group, 0);
}

// --- field values ------------------------------------------------------------------------------

double numeric_field(int16_t record_type, uint16_t field, int16_t handle) {
    // A result of 0 can mean a stored zero, a missing field, a failed read or a text; a caller
    // that must tell them apart has to check the field itself.
    const FieldDescriptor* descriptor = find_field(record_type, field, handle);
    if (descriptor == nullptr) return 0;
    WorkingForm value;
    if (get_field(record_type, field, value.bytes, handle) != RC_OK) return 0;
    switch (descriptor->type_letter) {
    case 'D':
    case 'F':
        return value.as<double>();
    case 'I':
        return value.as<int16_t>();
    case 'J':
    case 'L':
        return value.as<int32_t>();
    case 'T':
        return 0;
    default:
        // A one-byte field of another type letter counts as an unsigned number from 0 to 255. Type
        // "T" was turned away above, so a one-character text is not taken for a number.
        return descriptor->length == 1 ? value.bytes[0] : 0;
    }
}

int16_t put_numeric_field(int16_t record_type, uint16_t field, double value, int16_t handle) {
    const FieldDescriptor* descriptor = find_field(record_type, field, handle);
    if (descriptor == nullptr) return RC_NO_FIELD;
    WorkingForm stored;
    // The type letters are grouped as in numeric_field, so what is stored here reads back there.
    // The casts drop the fraction, 2.75 going into an "I" field as 2, and the value must fit the
    // type it is cast to.
    switch (descriptor->type_letter) {
    case 'D':
    case 'F':
        stored.set(value);
        break;
    case 'I':
        stored.set(static_cast<int16_t>(value));
        break;
    case 'J':
    case 'L':
        stored.set(static_cast<int32_t>(value));
        break;
    default:
        if (descriptor->type_letter == 'T' || descriptor->length != 1) return RC_NO_FIELD;
        stored.set(static_cast<uint8_t>(value));
    }
    return put_field(record_type, field, stored.bytes, handle);
}

void text_field(int16_t record_type, uint16_t field, int16_t handle, char* text, size_t size) {
    WorkingForm value;
    // Set before the field is looked up, so both early returns leave an empty text; `size` must
    // therefore be at least 1.
    text[0] = '\0';
    if (find_field(record_type, field, handle) == nullptr ||
        get_field(record_type, field, value.bytes, handle) != RC_OK)
        return;
    // Copies at most size - 1 characters: into a 3-byte buffer a stored "012" arrives as "01".
    const char* stored = reinterpret_cast<const char*>(value.bytes);
    const size_t length = std::min(strnlen(stored, sizeof value.bytes - 1), size - 1);
    std::memcpy(text, stored, length);
    text[length] = '\0';
}

// --- sure mode and the action loop ---------------------------------------------------------------

void toggle_sure(SureMode& sure) { sure.mode = sure.mode == 'Y' ? 'N' : 'Y'; }

const char* sure_item(const SureMode& sure) {
    return sure.mode == 'Y' ? "Turn Sure Off" : "Turn Sure On";
}

bool write_confirmed(const SureMode& sure) { return sure.mode != 'Y' || ask_sure() == 1; }

void run_action_loop(const MaintenanceActions& actions, SureMode& sure) {
    for (;;) {
        // Built anew on each pass, because the wording of the last item follows the sure mode that
        // the user may just have switched.
        const char* const menu[MENU_ITEMS + 1] = {nullptr,  "Add",  "Change",
                                                  "Delete", "View", sure_item(sure)};
        switch (select_action(menu, MENU_ITEMS, MENU_MODULE)) {
        case CHOSE_ADD:
            actions.add();
            break;
        case CHOSE_CHANGE:
            actions.change();
            break;
        case CHOSE_DELETE: {
            // Asked at each choice of Delete, not once per program, and before the action touches
            // a record.
            const int16_t rc = authorize_company(ctx.app_code, ctx.company_code, AUTH_DELETE);
            if (rc == 0) actions.remove();
            else if (actions.refusal_shown) show_message(PLACE_MAINTENANCE, rc, "");
            break;
        }
        case CHOSE_VIEW:
            actions.view();
            break;
        case CHOSE_SURE:
            toggle_sure(sure);
            break;
        default:
            break;
        }
    }
}

// --- record selection by access key ------------------------------------------------------------

void clear_key_entry(KeySelection& selection) {
    std::memset(selection.entry, 0, sizeof selection.entry);
}

void clear_saved_keys(KeySelection& selection) {
    for (AccessKey& key : selection.keys) std::memset(key.saved, 0, sizeof key.saved);
}

// Each pass offers the current key, and only a record that was found and read, or a nonzero result
// of the key entry, ends the loop. Key switches, searches without a hit and records that cannot be
// locked or read lead back to the entry.
int16_t select_record(KeySelection& selection, bool lock) {
    for (;;) {
        AccessKey& key = selection.keys[selection.current];
        bind_variable(VARIABLE_SCREEN, key.group, KEY_VARIABLE, selection.entry);
        // Cleared in full before the saved key is copied in, since keys differ in length: after a
        // 34-byte name key, a 10-byte number key would otherwise have the rest of the name behind
        // it.
        clear_key_entry(selection);
        std::memcpy(selection.entry, key.saved, static_cast<size_t>(key.key_length));
        int16_t position = FORM_START;
        // Reset before the entry, so that a pick left from another form is not taken for one made
        // here.
        look_up_result() = 0;
        const int16_t entered = enter_form(-key.group, 0, &position);
        if (entered != 0) return entered;

        int32_t found = 0;
        bool typed = true;
        if (look_up_result() != 0) {
            found = look_up_result();
            look_up_result() = 0;
            if (selection.pick_names_key) name_picked_record(selection, key, found);
        } else if (position == FORM_ENDED) {
            // Goes from key 1 to 2 to 3 and back to 1; no search is made and the saved keys stay
            // as they are.
            selection.current = (selection.current + 1) % ACCESS_KEYS;
            continue;
        } else {
            found = search_by_key(selection, key, &typed);
            // The search has left its stopping key in the buffer. Zeroing the record number puts
            // the position ahead of the records with that text, so the next step forward does not
            // pass over the first of them.
            if (found <= 0 && typed && selection.miss_clears_suffix)
                std::memset(selection.entry + text_part(key), 0, KEY_SUFFIX_BYTES);
        }
        // Saved after a miss too, and before the record is locked. Enter on an empty key can thus
        // step on from where a search stopped, or past a record that another console holds.
        std::memcpy(key.saved, selection.entry, static_cast<size_t>(key.key_length));
        if (found <= 0) {
            show_message(PLACE_MAINTENANCE, search_failure(found, typed),
                         file_name_text(*selection.data_file));
            continue;
        }
        // take_record has already shown the failure, so the user is simply asked for a key again.
        if (take_record(selection, found, lock) != RC_OK) continue;
        selection.record = found;
        show_groups(selection.shown_groups);
        return 0;
    }
}

// --- the customer files --------------------------------------------------------------------------

void request_customer_files(CustomerFiles& files, std::span<OpenRequest> list) {
    // The order is that of the file numbers: entry 0 asks for file 1 and entry 4 for file 5. A
    // program's own requests begin at entry 5, and a shorter list gets only the requests that fit.
    int16_t* const handles[CUSTOMER_FILE_REQUESTS] = {
        &files.customer, &files.by_number, &files.by_name, &files.by_telephone,
        &files.by_territory};
    for (size_t i = 0; i < CUSTOMER_FILE_REQUESTS && i < list.size(); ++i)
        list[i] = {static_cast<int16_t>(i + 1), 0, 0, handles[i]};
}

void select_customers_by_keys(KeySelection& selection, CustomerFiles& files,
                              const int (&key_groups)[ACCESS_KEYS]) {
    // Key lengths with the record number: customer number 6, name 30, telephone 16 characters.
    constexpr int16_t KEY_LENGTHS[ACCESS_KEYS] = {10, 34, 20};
    // Addresses of the handles are kept, not their values, so the selection may be prepared before
    // the files are opened. `files` must outlive the selection for the same reason.
    const int16_t* const indexes[ACCESS_KEYS] = {&files.by_number, &files.by_name,
                                                 &files.by_telephone};
    // Replacing the whole AccessKey also zeroes its saved stop, while the choice of current key is
    // left alone.
    for (int k = 0; k < ACCESS_KEYS; ++k)
        selection.keys[k] = {key_groups[k], KEY_LENGTHS[k], indexes[k], {}};
    selection.data_file = &files.customer;
}

// --- form groups ---------------------------------------------------------------------------------

int16_t enter_data_groups(std::span<const DataGroup> groups, const SureMode& sure) {
    for (;;) {
        size_t step = 0;
        int16_t position = FORM_START;
        while (step < groups.size()) {
            const DataGroup& group = groups[step];
            // Asked at every visit, so an answer changed in an earlier group can bring a skipped
            // group back or drop one that was entered before.
            const bool skipped = group.skipped != nullptr && group.skipped();
            const int16_t rc = skipped ? 0 : enter_checked_group(group, &position);
            // A skipped group has no result of its own, so the position tells the direction. With
            // the second of three groups skipped, backing out of the third reaches it with
            // FORM_FROM_LAST and moves on to the first; going forward the position is FORM_START
            // and the third follows.
            if (rc == RC_BACKED_OUT || (skipped && position == FORM_FROM_LAST)) {
                if (step == 0) return RC_BACKED_OUT;
                --step;
                position = FORM_FROM_LAST;
                continue;
            }
            if (rc != 0) return rc;
            // Clears the position left by the finished group, so the next one starts at its first
            // field and is not mistaken for one reached by backing out.
            position = FORM_START;
            ++step;
        }
        // Reached only after the last group is passed; a refusal starts the outer loop over at
        // group 0.
        if (write_confirmed(sure)) return 0;
    }
}

void show_groups(std::span<const int> groups) {
    for (int group : groups) show_group(group, 0);
}

void blank_group_list(std::span<const int> groups) {
    for (int group : groups) blank_group(group, 0);
}

}  // namespace kv

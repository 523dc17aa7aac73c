/*
 * Moves values between a file's record buffer and program variables, converting by the type letter
 * of the field descriptor that the dictionary lookup returns. A read decodes straight from the
 * descriptor's location into the caller's memory. A write encodes into a local buffer first,
 * compares the result with the field's saved key copy to update its key state, and then copies it
 * into the record. Clearing walks the file's dictionary instead and fills the matching fields in
 * place.
 */
#include "records/field_access.h"

#include <cmath>
#include <cstring>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "base/value_text.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/messages.h"

namespace kv {

namespace {

// Sizes the local buffer of put_field, so a field's length must not exceed it.
constexpr int FIELD_BYTES_MAX = 255;
// The range of an "F" field: a signed 32-bit count of ten-thousandths. Values beyond it are
// stored as the nearest end, and a value that is not a number as 0.
constexpr double F_LARGEST = 2147483647 / 10000.0;
constexpr double F_SMALLEST = -2147483648 / 10000.0;

double rounded(double value) {
    round_amount(&value, 4, 'N');
    return value;
}

// Copies bytewise because the caller's pointer need not be aligned for a double.
double load_double(const void* p) {
    double value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Scales by 100 twice, rounding after each step, because the final cast truncates: 0.29 * 100
// gives 28.999999999999996 in binary, which would lose a unit without rounding. So 12.3456 becomes
// 1234.56, then 123456. The NaN test comes first since a NaN passes both range comparisons and its
// cast to an integer is undefined.
int32_t f_count(double value) {
    if (std::isnan(value)) return 0;
    if (value > F_LARGEST) value = F_LARGEST;
    if (value < F_SMALLEST) value = F_SMALLEST;
    double x = rounded(value);
    x = rounded(x * 100);
    x = rounded(x * 100);
    return static_cast<int32_t>(x);
}

// The field's stored bytes for a working value, over the field's whole length (`stored` holds
// the field's current bytes on entry, so bytes a type does not use keep their content).
void stored_form(const FieldDescriptor& field, const void* source, uint8_t* stored) {
    switch (field.type_letter) {
    case 'D': {
        const double value = rounded(load_double(source));
        std::memcpy(stored, &value, sizeof value);
        break;
    }
    case 'F':
        store_be32(stored, static_cast<uint32_t>(f_count(load_double(source))));
        break;
    case 'I': {
        int16_t value;
        std::memcpy(&value, source, sizeof value);
        // The cast keeps the two's complement bits, so -2 is stored as FFh FEh.
        store_be16(stored, static_cast<uint16_t>(value));
        break;
    }
    case 'J':
    case 'L': {
        int32_t value;
        std::memcpy(&value, source, sizeof value);
        store_be32(stored, static_cast<uint32_t>(value));
        break;
    }
    case 'T': {
        const char* text = static_cast<const char*>(source);
        int i = 0;
        // Text longer than the field is cut at its length, and a source that fills the field needs
        // no NUL. With length 5, "AB" is stored as "AB" and three blanks.
        for (; i < field.length && text[i] != '\0'; ++i) stored[i] = static_cast<uint8_t>(text[i]);
        std::memset(stored + i, ' ', field.length - i);
        break;
    }
    default:
        std::memcpy(stored, source, field.length);
    }
}

void working_form(const FieldDescriptor& field, void* destination) {
    const uint8_t* stored = field.location;
    switch (field.type_letter) {
    case 'F': {
        const auto count = static_cast<int32_t>(load_be32(stored));
        // Undoes f_count in two rounded steps: 123456 becomes 1234.56, then 12.3456.
        double x = rounded(count * 0.01);
        x = rounded(x * 0.01);
        std::memcpy(destination, &x, sizeof x);
        break;
    }
    case 'I': {
        const auto value = static_cast<int16_t>(load_be16(stored));
        std::memcpy(destination, &value, sizeof value);
        break;
    }
    case 'J':
    case 'L': {
        const auto value = static_cast<int32_t>(load_be32(stored));
        std::memcpy(destination, &value, sizeof value);
        break;
    }
    case 'D':
        std::memcpy(destination, stored, 8);
        break;
    case 'T':
        std::memcpy(destination, stored, field.length);
        // Lands one byte past the field's length, so the destination needs length + 1 bytes; the
        // padding blanks stay in the text.
        static_cast<char*>(destination)[field.length] = '\0';
        break;
    default:
        std::memcpy(destination, stored, field.length);
    }
}

// A secondary key field notes whether its new stored bytes differ from the saved copy.
void track_key(FieldDescriptor& field, const uint8_t* stored) {
    if (field.saved_key == nullptr) return;
    const bool same = std::memcmp(stored, field.saved_key, field.length) == 0;
    // Only 'N' and 'Y' change places here; another state stays as it is. Putting the saved value
    // back after a change returns the field to 'N'.
    if (!same && field.key_state == 'N') field.key_state = 'Y';
    if (same && field.key_state == 'Y') field.key_state = 'N';
}

// The field with a place in the record buffer, or none after message 35 at `place`.
FieldDescriptor* buffer_field(int16_t record_type, uint16_t field_number, int16_t handle,
                              int16_t place) {
    FieldDescriptor* field = find_field(record_type, field_number, handle);
    if (field != nullptr && field->location != nullptr) return field;
    show_message(place, RC_NO_FIELD, file_name_text(handle));
    return nullptr;
}

}  // namespace

int stored_width(uint8_t type_letter) {
    switch (type_letter) {
    case 'D': return 8;
    case 'F':
    case 'J':
    case 'L': return 4;
    case 'I': return 2;
    default: return 0;
    }
}

int16_t get_field(int16_t record_type, uint16_t field_number, void* destination, int16_t handle) {
    const FieldDescriptor* field = buffer_field(record_type, field_number, handle, PLACE_GET_FIELD);
    if (field == nullptr) return RC_NO_FIELD;
    working_form(*field, destination);
    return RC_OK;
}

int16_t put_field(int16_t record_type, uint16_t field_number, const void* source, int16_t handle) {
    FieldDescriptor* field = buffer_field(record_type, field_number, handle, PLACE_PUT_FIELD);
    if (field == nullptr) return RC_NO_FIELD;
    uint8_t stored[FIELD_BYTES_MAX];
    // Seeds the buffer because stored_form may write fewer bytes than the field has: in a 6-byte
    // "I" field the last four keep their content and still take part in the comparison by
    // track_key.
    std::memcpy(stored, field->location, field->length);
    stored_form(*field, source, stored);
    track_key(*field, stored);
    std::memcpy(field->location, stored, field->length);
    return RC_OK;
}

int16_t clear_record_buffer(int16_t record_type, int16_t handle) {
    FieldDescriptor* field = file_control(handle).dictionary;
    if (field == nullptr) return RC_OK;
    // The dictionary has no count; a descriptor with record type 0xFF ends it.
    for (; field->record_type != 0xFF; ++field) {
        if (field->record_type != record_type || field->location == nullptr) continue;
        std::memset(field->location, field->type_letter == 'T' ? ' ' : 0, field->length);
        // The state is reset without a look at the saved copy; the next put_field compares the two
        // again.
        if (field->key_state == 'Y') field->key_state = 'N';
    }
    return RC_OK;
}

}  // namespace kv

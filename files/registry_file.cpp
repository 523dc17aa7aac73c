/*
 * Turns a description of files and their fields into registry records, and a list of directories
 * into a path table. Everything is checked and, for the registry, gathered in memory before the
 * output is created, because record 0 comes first and already carries the record count. Sorting
 * works on pointers, so the caller's descriptions are neither copied nor reordered.
 */
#include "files/registry_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/record_writer.h"
#include "records/registry.h"

namespace kv {

namespace {

constexpr int INDEX_SLOTS = 7;

int field_total(const FileLayout& file) {
    int total = 0;
    for (const RecordLayout& layout : file.layouts) total += static_cast<int>(layout.fields.size());
    return total;
}

RegistryRecord file_record(const FileLayout& file) {
    RegistryRecord record{};
    record[FR_FILE_NUMBER] = file.number;
    store_be16(&record[FR_RECORD_LENGTH], file.record_length);
    store_be16(&record[FR_FIELD_COUNT], static_cast<uint16_t>(field_total(file)));
    // Any value from 0 up is taken as given, so an explicit 0 stays 0; only a negative one is
    // replaced by the computed total.
    const int key_save = file.key_save_length >= 0 ? file.key_save_length : key_save_length_of(file);
    store_be16(&record[FR_KEY_SAVE_LENGTH], static_cast<uint16_t>(key_save));
    record[FR_PATH_NUMBER] = file.path_number;
    record[FR_KIND] = static_cast<uint8_t>(file.kind);
    // Each slot takes two bytes, number then kind: slot 3 lands at offsets 6 and 7 of the slot
    // area. Slots not given stay zero, and describable has already limited their number, so the
    // loop stays within the area.
    for (size_t i = 0; i < file.index_slots.size(); ++i) {
        record[FR_INDEX_SLOTS + 2 * i] = file.index_slots[i].file_number;
        record[FR_INDEX_SLOTS + 2 * i + 1] = static_cast<uint8_t>(file.index_slots[i].kind);
    }
    return record;
}

// The field records of one layout, 23 entries each.
void add_field_records(std::vector<RegistryRecord>& records, uint8_t file_number,
                       const RecordLayout& layout) {
    const size_t count = layout.fields.size();
    // The test for first == 0 gives a layout without fields one record with entry count 0. A
    // layout of 30 fields makes two records: the first with entries 0 to 22 and continuation byte
    // 0, the second with the remaining 7 and continuation byte 1.
    for (size_t first = 0; first == 0 || first < count; first += FIELD_ENTRIES_PER_RECORD) {
        RegistryRecord record{};
        record[FR_FILE_NUMBER] = file_number;
        record[FR_TYPE] = layout.record_type;
        record[FR_CONTINUES] = first == 0 ? 0 : 1;
        const size_t entries = std::min<size_t>(FIELD_ENTRIES_PER_RECORD, count - first);
        for (size_t i = 0; i < entries; ++i) {
            const FieldLayout& field = layout.fields[first + i];
            uint8_t* entry = &record[FR_ENTRIES + i * FIELD_ENTRY_BYTES];
            store_be16(entry, field.number);
            entry[2] = static_cast<uint8_t>(field.key_role);
            entry[3] = static_cast<uint8_t>(field.type);
            entry[4] = field.length;
        }
        store_be16(&record[FR_ENTRY_COUNT], static_cast<uint16_t>(entries));
        records.push_back(record);
    }
}

// Checks the values that file_record narrows or places by index, so it has to pass before any
// record is built. File number 0 is refused as well.
bool describable(const FileLayout& file) {
    return file.number != 0 && file.index_slots.size() <= INDEX_SLOTS && field_total(file) <= 0xFFFF &&
           file.key_save_length <= 0xFFFF;
}

}  // namespace

int key_save_length_of(const FileLayout& file) {
    int total = 0;
    for (const RecordLayout& layout : file.layouts) {
        for (const FieldLayout& field : layout.fields) {
            // Fields are summed over all layouts of the file, so a key field that appears in two
            // layouts counts twice.
            if (field.key_role == 'P' || field.key_role == 'S') total += field.length;
        }
    }
    return total;
}

int16_t write_registry(const char* path, std::span<const FileLayout> files,
                       std::span<const RegistryRecord> trailing) {
    std::vector<const FileLayout*> sorted;
    for (const FileLayout& file : files) {
        if (!describable(file)) return RC_UNKNOWN;
        sorted.push_back(&file);
    }
    // The sort is stable, so files with equal numbers keep the order in which the caller gave
    // them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FileLayout* a, const FileLayout* b) { return a->number < b->number; });
    std::vector<RegistryRecord> records;
    for (const FileLayout* file : sorted) {
        records.push_back(file_record(*file));
        std::vector<const RecordLayout*> layouts;
        for (const RecordLayout& layout : file->layouts) layouts.push_back(&layout);
        std::stable_sort(layouts.begin(), layouts.end(), [](const RecordLayout* a, const RecordLayout* b) {
            return a->record_type < b->record_type;
        });
        for (const RecordLayout* layout : layouts) add_field_records(records, file->number, *layout);
    }
    // Trailing records go in after the sorting and keep their given order; adding them before the
    // count is taken makes the header cover them.
    records.insert(records.end(), trailing.begin(), trailing.end());

    const auto count = static_cast<int32_t>(records.size());
    RecordWriter writer;
    // Record 0 is not part of the count, so 3 records give the header {4, 3, 3, 3}.
    if (begin_record_file(writer, path, REGISTRY_RECORD_BYTES, FileHeader{count + 1, count, count, count}) == RC_OK) {
        for (const RegistryRecord& record : records) write_record(writer, record.data());
    }
    return end_record_file(writer);
}

int16_t write_path_table(const char* path, std::span<const std::string> directories) {
    for (const std::string& directory : directories) {
        // A length below the record size leaves room for at least one NUL, which comes from the
        // zeroed record buffer.
        if (directory.size() >= PATH_RECORD_BYTES) return RC_UNKNOWN;
    }
    // FileLayout holds its path number in one byte, so a record beyond 255 could not be referred
    // to.
    if (directories.size() > 255) return RC_UNKNOWN;
    const auto count = static_cast<int32_t>(directories.size());
    RecordWriter writer;
    if (begin_record_file(writer, path, PATH_RECORD_BYTES, FileHeader{count + 1, count, count, count}) == RC_OK) {
        for (const std::string& directory : directories) {
            uint8_t record[PATH_RECORD_BYTES] = {};
            std::memcpy(record, directory.data(), directory.size());
            write_record(writer, record);
        }
    }
    return end_record_file(writer);
}

}  // namespace kv

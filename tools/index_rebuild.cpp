#include "tools/index_rebuild.h"

#include <algorithm>
#include <cstring>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/index_file.h"
#include "files/result_text.h"
#include "records/btree.h"
#include "records/record_ops.h"
#include "records/record_runs.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tools/checker.h"
#include "tools/progress.h"

namespace kv {

namespace {

using Key = std::string;

// One index being rebuilt: its slot, the dictionary's entry, its key length and the keys to give
// it, K bytes each: for an index of another kind than "P" and "S" the entries to put back,
// gathered before it is made anew; for the others the key of every live record.
struct IndexWork {
    int slot = 0;
    const DictionaryFile* file = nullptr;
    bool complete = true;
    int key_length = 0;
    std::vector<uint8_t> keys;
};

void append_key(const uint8_t* key, IndexWork* work) {
    work->keys.insert(work->keys.end(), key, key + work->key_length);
}

// The key record `record` gives for the index on `index`, read into the record buffer.
int16_t record_key(int32_t record, int16_t data, int16_t index, Key* key) {
    int16_t rc = record_op(RECORD_DATA, &record, data, OP_GET);
    if (rc != RC_OK) return rc;
    uint8_t bytes[INDEX_KEY_MAX];
    int16_t length = 0;
    rc = build_key(bytes, record, data, index, &length);
    if (rc == RC_OK) *key = Key(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return rc;
}

bool live(int32_t record, int16_t data) { return record_in_use(record, data) == SLOT_IN_USE; }

// The entries of an index of another kind that still agree with their records.
int16_t agreeing_entries(int16_t data, int16_t index, IndexWork* work) {
    Findings ignored;
    std::vector<Key> entries;
    check_index(index, ignored, &entries);
    FileHeader header;
    int16_t rc = read_file_header(&header, data);
    for (const Key& entry : entries) {
        if (rc != RC_OK) break;
        if (entry.size() != static_cast<size_t>(work->key_length)) continue;
        const auto record = static_cast<int32_t>(load_be32(entry.data() + entry.size() - 4));
        if (record < 1 || record > header.capacity || !live(record, data)) continue;
        Key current;
        rc = record_key(record, data, index, &current);
        if (rc == RC_OK && current == entry)
            append_key(reinterpret_cast<const uint8_t*>(entry.data()), work);
    }
    return rc;
}

// What the slots of a data file hold: the records in use, the highest of them and the lowest
// free slot (0 when none is).
struct SlotCounts {
    int32_t live = 0;
    int32_t highest_used = 0;
    int32_t lowest_free = 0;
};

// Makes room for the keys of the records the header counts, so that the key lists grow once.
void reserve_keys(int16_t data, int32_t capacity, std::vector<IndexWork>* work) {
    FileHeader header;
    if (read_file_header(&header, data) != RC_OK) return;
    const auto records = static_cast<size_t>(std::clamp(header.live_count, 0, capacity));
    for (IndexWork& one : *work)
        if (one.complete) one.keys.reserve(records * static_cast<size_t>(one.key_length));
}

// The keys of the record in the record buffer for each index that takes every record's key.
int16_t add_record_keys(int32_t record, const OpenDataFile& files, std::vector<IndexWork>* work) {
    for (IndexWork& one : *work) {
        if (!one.complete) continue;
        uint8_t key[INDEX_KEY_MAX] = {};
        int16_t length = 0;
        const int16_t index = index_handle(files, one.slot);
        const int16_t rc = build_key(key, record, files.data, index, &length);
        if (rc != RC_OK) return rc;
        append_key(key, &one);
    }
    return RC_OK;
}

// One pass over the slots 1 to `capacity` of the data file, a run of records at a time: counts
// them and, for each index in `work` that takes every record's key, adds the key of each live
// record (`files` holds the data file and those indexes open).
int16_t read_slots(int16_t data, int32_t capacity, const OpenDataFile* files,
                   std::vector<IndexWork>* work, SlotCounts* counts) {
    const bool keyed = std::any_of(work->begin(), work->end(),
                                   [](const IndexWork& one) { return one.complete; });
    const FieldDescriptor* first = keyed ? find_field(RECORD_DATA, 0, data) : nullptr;
    if (keyed && (first == nullptr || first->location == nullptr)) return RC_NO_LAYOUT;
    if (keyed) reserve_keys(data, capacity, work);
    const auto length = static_cast<int16_t>(file_control(data).record_length);
    RecordRun run;
    int16_t rc = start_record_run(&run, data, length, 1);
    const std::string name = file_name_text(data);
    for (int32_t record = 1; rc == RC_OK && record <= capacity; record += run.held) {
        rc = read_record_run(&run, std::min(run.per_transfer, capacity - record + 1));
        for (int32_t i = 0; rc == RC_OK && i < run.held; ++i) {
            const int32_t slot = record + i;
            report_progress(name.c_str(), slot, capacity);
            if (slot_marked_free(run_record(run, i))) {
                if (counts->lowest_free == 0) counts->lowest_free = slot;
                continue;
            }
            ++counts->live;
            counts->highest_used = slot;
            if (!keyed) continue;
            std::memcpy(first->location, run_record(run, i), static_cast<size_t>(length));
            rc = add_record_keys(slot, *files, work);
        }
    }
    return rc;
}

// Writes the data file's header anew where it differs from what its slots hold, one line per
// number changed to `report`.
int16_t correct_data_header(int16_t handle, int32_t capacity, const SlotCounts& counts,
                            std::vector<std::string>* report) {
    FileHeader header;
    int16_t rc = read_file_header(&header, handle);
    if (rc != RC_OK) return rc;
    FileHeader counted = header;
    counted.capacity = capacity;
    counted.live_count = counts.live;
    counted.highest_used = counts.highest_used;
    if (counts.lowest_free != 0 && (header.next_free > counts.lowest_free || header.next_free < 1))
        counted.next_free = counts.lowest_free;
    const std::string name = file_name_text(handle);
    const auto note = [&](const char* what, int32_t was, int32_t now) {
        if (was != now)
            report->push_back(name + ": " + what + " " + std::to_string(was) + " corrected to " +
                              std::to_string(now));
    };
    note("capacity", header.capacity, counted.capacity);
    note("live count", header.live_count, counted.live_count);
    note("highest used", header.highest_used, counted.highest_used);
    note("next-free hint", header.next_free, counted.next_free);
    if (counted.capacity == header.capacity && counted.live_count == header.live_count &&
        counted.highest_used == header.highest_used && counted.next_free == header.next_free)
        return RC_OK;
    rc = lock_file_header(handle);
    return rc == RC_OK ? write_file_header(&counted, handle) : rc;
}

// Gives the new, empty index its keys; the number put in goes to `keys`.
int16_t fill_index(const IndexWork& work, int16_t index, int32_t* keys) {
    const size_t count = work.keys.size() / static_cast<size_t>(work.key_length);
    return btree_build(work.keys.data(), static_cast<int32_t>(count), index, keys);
}

// The indexes of the data file to rebuild; false with `error` when `only_index` is none of them.
bool indexes_to_rebuild(const Company& company, const DictionaryFile& data, int only_index,
                        std::vector<IndexWork>* work, std::string* error) {
    for (size_t slot = 0; slot < data.index_slots.size(); ++slot) {
        const IndexSlot& entry = data.index_slots[slot];
        if (entry.file_number == 0 || entry.file_number == 0xFF) break;
        if (only_index != 0 && entry.file_number != only_index) continue;
        IndexWork one;
        one.slot = static_cast<int>(slot);
        one.file = dictionary_file(company.dictionary, entry.file_number);
        one.complete = entry.kind == 'P' || entry.kind == 'S';
        if (one.file == nullptr) {
            *error = "index file " + std::to_string(entry.file_number) + " is not in the registry";
            return false;
        }
        one.key_length = index_file_shape(*one.file).key_length;
        work->push_back(one);
    }
    if (only_index != 0 && work->empty()) {
        *error = "file " + std::to_string(only_index) + " is no index of data file " +
                 std::to_string(data.number);
        return false;
    }
    return true;
}

// Creates an index file anew, empty.
int16_t recreate_index(const Company& company, const DictionaryFile& index, std::string* error) {
    std::string path;
    if (!company_file_path(company, index, &path, error)) return RC_BAD_PATH;
    const int16_t rc = create_index_file(path.c_str(), index_file_shape(index));
    if (rc != RC_OK) *error = path + ": cannot be created: " + result_text(rc);
    return rc;
}

// Creates the index files that do not exist, so that the data file can be opened with them.
int16_t create_missing(const Company& company, const std::vector<IndexWork>& work,
                       std::string* error) {
    for (const IndexWork& one : work) {
        std::string path;
        if (!company_file_path(company, *one.file, &path, error)) return RC_BAD_PATH;
        int16_t handle = -1;
        const int16_t opened = svc_open(path.data(), OPEN_SHARED, &handle);
        if (opened == RC_OK) svc_close(handle);
        // Any other failure is left to the open of the data file, which reports it.
        if (opened != RC_NOT_FOUND) continue;
        const int16_t rc = recreate_index(company, *one.file, error);
        if (rc != RC_OK) return rc;
    }
    return RC_OK;
}

std::string index_label(const Company& company, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%.4s%.2s%02d.DAT", company.app_code.c_str(),
                  company.company_code.c_str(), number);
    return name;
}

// The data file's size must hold the registry's capacity, since records past its end are lost
// to a rebuild; a header that only names another capacity is put right by the header repair,
// which a rebuild of one index does not do.
int16_t usable_extent(const DictionaryFile& data, int16_t handle, int only_index,
                      std::string* error) {
    const std::string label = std::string(file_name_text(handle)) + ": ";
    const std::string fault = size_fault(handle, data.capacity);
    if (!fault.empty()) {
        *error = label + fault + ": restore it from a backup";
        return RC_SHORT;
    }
    FileHeader header;
    const int16_t rc = read_file_header(&header, handle);
    if (rc == RC_OK && only_index != 0 && header.capacity != data.capacity) {
        *error = label + "the header's capacity is " + std::to_string(header.capacity) +
                 ", the registry gives " + std::to_string(data.capacity) +
                 ": rebuild the data file's indexes together to repair its header";
        return RC_BAD_RECNO;
    }
    return rc;
}

}  // namespace

int16_t repair_data_header(int16_t handle, int32_t capacity, std::vector<std::string>* report) {
    std::vector<IndexWork> no_keys;
    SlotCounts counts;
    const int16_t rc = read_slots(handle, capacity, nullptr, &no_keys, &counts);
    return rc == RC_OK ? correct_data_header(handle, capacity, counts, report) : rc;
}

int16_t rebuild_indexes(const Company& company, int data_file, int only_index,
                        std::vector<std::string>* report, std::string* error) {
    const DictionaryFile* data = dictionary_file(company.dictionary, data_file);
    if (data == nullptr || data->kind != 'M') {
        *error = "file " + std::to_string(data_file) + " is not a data file";
        return RC_NOT_FOUND;
    }
    std::vector<IndexWork> work;
    if (!indexes_to_rebuild(company, *data, only_index, &work, error)) return RC_NOT_FOUND;
    int16_t rc = create_missing(company, work, error);
    if (rc != RC_OK) return rc;

    OpenDataFile files;
    rc = open_data_file(company, data_file, OPEN_EXCLUSIVE, &files, error);
    if (rc != RC_OK) return rc;
    rc = usable_extent(*data, files.data, only_index, error);
    SlotCounts counts;
    if (rc == RC_OK) rc = read_slots(files.data, data->capacity, &files, &work, &counts);
    if (rc == RC_OK && only_index == 0)
        rc = correct_data_header(files.data, data->capacity, counts, report);
    for (IndexWork& one : work)
        if (rc == RC_OK && !one.complete)
            rc = agreeing_entries(files.data, index_handle(files, one.slot), &one);
    close_data_file(&files);
    if (rc != RC_OK) {
        if (error->empty())
            *error = index_label(company, data_file) + ": cannot be read: " + result_text(rc);
        return rc;
    }

    for (const IndexWork& one : work)
        if ((rc = recreate_index(company, *one.file, error)) != RC_OK) return rc;
    rc = open_data_file(company, data_file, OPEN_EXCLUSIVE, &files, error);
    for (const IndexWork& one : work) {
        if (rc != RC_OK) break;
        int32_t keys = 0;
        rc = fill_index(one, index_handle(files, one.slot), &keys);
        if (rc != RC_OK) {
            *error = index_label(company, one.file->number) + ": rebuilding failed: " +
                     result_text(rc);
            break;
        }
        report->push_back(index_label(company, one.file->number) + ": rebuilt with " +
                          std::to_string(keys) + (keys == 1 ? " key" : " keys"));
    }
    return rc;
}

}  // namespace kv

/*
 * Finds, opens and extends the files of one company. load_company fills the dictionary that the
 * lookups and opens then search by file number. open_data_file gathers a data file and its index
 * files into one request list and leaves the handles in an OpenDataFile, which closes them when it
 * is destroyed. index_handle and store_new_record work on files that are already open, the latter
 * holding record locks while it changes a chosen slot.
 */
#include "sources/company_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "records/record_ops.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Two digits are all that the %02d of a file name has room for.
constexpr int MAX_FILE_NUMBER = 99;

std::string file_label(const Company& company, int file_number) {
    char name[16];
    std::snprintf(name, sizeof name, "%.4s%.2s%02d.DAT", company.app_code.c_str(),
                  company.company_code.c_str(), file_number);
    return name;
}

// The data file and the registered index files of its slots, in ascending order as open_files
// needs them; false with `error` set when one is not in the dictionary.
bool files_to_open(const Company& company, const DictionaryFile& data, std::vector<int>* numbers,
                   std::string* error) {
    numbers->push_back(data.number);
    for (const IndexSlot& slot : data.index_slots) {
        // The first slot that is 0 or above 99 ends the list: slots 11, 12, 0, 13 give only 11 and
        // 12.
        if (slot.file_number == 0 || slot.file_number > MAX_FILE_NUMBER) break;
        if (dictionary_file(company.dictionary, slot.file_number) == nullptr) {
            *error = file_label(company, data.number) + ": its index file " +
                     std::to_string(slot.file_number) + " is not in the registry";
            return false;
        }
        numbers->push_back(slot.file_number);
    }
    // The data file need not stay first: data file 20 with index files 21 and 5 gives 5, 20, 21,
    // so the caller has to search for its position.
    std::sort(numbers->begin(), numbers->end());
    return true;
}

// Why the open failed: the open of the first file that did not open, tried again by itself.
// Its result code, with the reason in `error`.
int16_t open_failure(const Company& company, const OpenDataFile& file, std::string* error) {
    for (int i = 0; file.requests[i].file_number != 0; ++i) {
        // open_data_file sets every handle to -1 beforehand, so a handle of 0 or more marks a file
        // that did open.
        if (file.handles[i] >= 0) continue;
        const int number = -file.requests[i].file_number;
        std::string path;
        // The entry is used without a null check because files_to_open has already found every
        // number of the list in the dictionary.
        const DictionaryFile* entry = dictionary_file(company.dictionary, number);
        if (!company_file_path(company, *entry, &path, error)) return RC_BAD_REGISTRY_ENTRY;
        int16_t handle = -1;
        int16_t rc = svc_open(path.data(), file.requests[i].mode, &handle);
        // The second try can succeed. The file is then closed again and the result is RC_UNKNOWN,
        // as the first cause can no longer be told.
        if (rc == RC_OK) {
            svc_close(handle);
            rc = RC_UNKNOWN;
        }
        *error = path + ": cannot be opened: " + result_text(rc);
        return rc;
    }
    *error = company_registry_path(company.app_code, company.company_code) + ": cannot be read";
    return RC_UNKNOWN;
}

// Overwrites the slot with the record, its first six bytes set to 0xFF. It changes a copy, so the
// record buffer keeps what the caller put there; length must be at least 6.
void write_freed_image(uint8_t* buffer, int32_t record, int16_t length, int16_t handle) {
    std::vector<uint8_t> image(buffer, buffer + length);
    std::memset(image.data(), 0xFF, 6);
    svc_write(image.data(), record, length, handle);
}

}  // namespace

std::string company_registry_path(const std::string& app_code, const std::string& company_code) {
    char path[DIR_PATH_BYTES];
    registry_name(path, sizeof path, app_code.c_str(), company_code.c_str());
    return path;
}

int16_t load_company(const std::string& app_code, const std::string& company_code,
                     Company* company, std::string* error) {
    // The codes are set before the read, so they stay in the company even when its registry cannot
    // be read.
    company->app_code = app_code;
    company->company_code = company_code;
    const std::string path = company_registry_path(app_code, company_code);
    std::string why;
    const int16_t rc = read_dictionary_registry(path, &company->dictionary, &why);
    if (rc == RC_NOT_FOUND)
        *error = "company " + company_code + " of " + app_code + " does not exist (no " + path +
                 ")";
    else if (rc != RC_OK)
        *error = path + ": " + (why.empty() ? result_text(rc) : why);
    return rc;
}

const DictionaryField* find_named_field(const DictionaryFile& file, int record_type,
                                        std::string_view word) {
    // A word of digits is compared with the field number as decimal text only: "7" finds field 7,
    // "07" finds nothing, and a field name made of digits alone cannot be reached.
    const bool numeric = !word.empty() && word.find_first_not_of("0123456789") == word.npos;
    for (const DictionaryLayout& layout : file.layouts) {
        if (layout.record_type != record_type) continue;
        for (const DictionaryField& field : layout.fields)
            if (numeric ? std::to_string(field.layout.number) == word : field.name == word)
                return &field;
    }
    return nullptr;
}

bool company_file_path(const Company& company, const DictionaryFile& file, std::string* path,
                       std::string* error) {
    // One byte more than a path record, all zero, leaves room for a NUL after a directory of full
    // length.
    char directory[PATH_RECORD_BYTES + 1] = {};
    const int16_t rc = lookup_path(file.path_number, directory);
    if (rc != RC_OK) {
        *error = "the path table has no directory for path " + std::to_string(file.path_number) +
                 " of file " + std::to_string(file.number);
        return false;
    }
    char name[DIR_PATH_BYTES];
    data_file_name(name, sizeof name, directory, company.app_code.c_str(),
                   company.company_code.c_str(), file.number);
    *path = name;
    return true;
}

OpenDataFile::~OpenDataFile() { close_data_file(this); }

int16_t open_data_file(const Company& company, int file_number, uint8_t mode, OpenDataFile* file,
                       std::string* error) {
    // Closing first lets one OpenDataFile be used for several files in turn.
    close_data_file(file);
    const DictionaryFile* data = dictionary_file(company.dictionary, file_number);
    // Only entries of kind 'M' pass, so an index file cannot be opened here by its own number.
    if (data == nullptr || data->kind != 'M') {
        *error = "file " + std::to_string(file_number) + " is not a data file of company " +
                 company.company_code;
        return RC_NOT_FOUND;
    }
    std::vector<int> numbers;
    if (!files_to_open(company, *data, &numbers, error)) return RC_BAD_REGISTRY_ENTRY;
    file->handles.fill(-1);
    // The zeroed entries after the last file supply the file number 0 that ends the list. There
    // are eight handles, so the data file and its index files together may not exceed eight.
    file->requests.fill(OpenRequest{0, 0, 0, nullptr});
    // Each request points at a handle inside this same object, which is why an OpenDataFile cannot
    // be copied.
    for (size_t i = 0; i < numbers.size(); ++i)
        file->requests[i] = {static_cast<int16_t>(-numbers[i]), 0, mode, &file->handles[i]};
    const int16_t rc = open_files(company.app_code.c_str(), company.company_code.c_str(),
                                  file->requests.data());
    if (rc != RC_OK) {
        const int16_t reason = open_failure(company, *file, error);
        // What did open stays open after a failure; nothing of it is wanted.
        for (size_t i = 0; i < numbers.size(); ++i)
            if (file->handles[i] >= 0) {
                // A list of one file keeps the files that did not open out of the close.
                OpenRequest one[] = {file->requests[i], {0, 0, 0, nullptr}};
                close_files(one);
            }
        // A negative result is replaced by the code that open_failure found; a positive one is
        // returned as it is, with the text still from open_failure.
        return rc < 0 ? reason : rc;
    }
    // In the list 5, 20, 21 data file 20 stands at 1, so its handle is handles[1].
    const auto at = std::find(numbers.begin(), numbers.end(), file_number) - numbers.begin();
    file->data = file->handles[static_cast<size_t>(at)];
    // Set only after a complete open: the failure paths above have closed their files themselves,
    // and close_data_file then has nothing to do.
    file->open = true;
    return RC_OK;
}

void close_data_file(OpenDataFile* file) {
    if (!file->open) return;
    close_files(file->requests.data());
    file->open = false;
    file->data = -1;
}

int16_t index_handle(const OpenDataFile& file, int slot) {
    if (!file.open || slot < 0 || slot >= INDEX_SLOTS) return -1;
    const FileControl& data = file_control(file.data);
    // The slots lie two bytes apart, so slot 2 is read at index 4; 0 and 0xFF both mark a slot
    // without a file.
    const uint8_t number = data.index_slots[2 * slot];
    if (number == 0 || number == 0xFF) return -1;
    for (size_t i = 0; file.requests[i].file_number != 0; ++i)
        if (-file.requests[i].file_number == number) return file.handles[i];
    return -1;
}

int16_t store_new_record(int16_t handle, int32_t wanted, int32_t* record) {
    *record = wanted;
    if (wanted == 0) return record_op(RECORD_DATA, record, handle, OP_ADD);
    // The header stays locked from its read to its write, so the counts changed below are not
    // changed by another console in between.
    int16_t rc = lock_file_header(handle);
    if (rc != RC_OK) return rc;
    FileHeader header;
    rc = read_file_header(&header, handle);
    if (rc == RC_OK && (wanted < 1 || wanted > header.capacity)) rc = RC_BAD_RECNO;
    // Locked first, as an add locks the slot it chooses, so that no other console adds into it.
    if (rc == RC_OK) rc = lock_record(wanted, handle);
    if (rc != RC_OK) {
        // Record 0 stands for the header lock here.
        unlock_record(0, handle);
        return rc;
    }
    rc = record_in_use(wanted, handle);
    const FieldDescriptor* first = find_field(RECORD_DATA, 0, handle);
    if (rc == RC_OK && first == nullptr) rc = RC_NO_LAYOUT;
    const auto length = static_cast<int16_t>(file_control(handle).record_length);
    // The data goes out before the keys, so a failed write leaves no key that points at the slot.
    if (rc == RC_OK) rc = svc_write(first->location, wanted, length, handle);
    if (rc == RC_OK) {
        header.live_count += 1;
        // With highest_used 10 and next_free 11, storing into 15 gives 15 and leaves 11, while
        // storing into 11 gives 11 and 12.
        header.highest_used = std::max(header.highest_used, wanted);
        if (header.next_free == wanted) header.next_free = wanted + 1;
        rc = update_keys(wanted, handle, ALL_INDEXES, KEYS_INSERT);
        // The header has changed only in memory so far. Taking back the keys and freeing the slot
        // is therefore enough to undo the add.
        if (rc != RC_OK) {
            update_keys(wanted, handle, ALL_INDEXES, KEYS_DELETE);
            write_freed_image(first->location, wanted, length, handle);
        }
    }
    if (rc != RC_OK) {
        unlock_record(wanted, handle);
        unlock_record(0, handle);
        return rc == SLOT_IN_USE ? int16_t{RC_EXISTS} : rc;
    }
    rc = write_file_header(&header, handle);
    unlock_record(wanted, handle);
    refresh_saved_keys(RECORD_DATA, handle);
    return rc;
}

}  // namespace kv

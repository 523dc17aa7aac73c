/*
 * Turns the text form of data records into blocks, writes such blocks into a company's data files,
 * and turns a data file back into the text. parse_data_source ties each value line to a dictionary
 * field and touches no data file; the blocks point into the dictionary, which must outlive them. A
 * Loader then checks labels and goes over all blocks four times: check, write header and slotted
 * records, write the rest, link. The label and record numbers collected while writing are what the
 * linking step reads. data_file_source goes the other way and leaves out cleared fields and those
 * of the file header.
 */
#include "sources/data_source.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "sources/field_text.h"
#include "system/sys_service.h"

namespace kv {

namespace {

using Labels = std::map<std::string, int32_t>;  // label -> record number
using ValueFilter = std::function<bool(const DataValue&)>;

// In types T and C a leading "@" is ordinary text; in the other types it introduces a reference.
bool numeric_type(char type) { return type != 'T' && type != 'C'; }

// Where a field of record type 1 lies: fields lie one after another in layout order.
int header_offset(const DictionaryFile& file, const DictionaryField* wanted) {
    // Offsets are sums of stored lengths: after four fields of 4 bytes the fifth lies at 16. A
    // field that is not found gives the total length.
    int offset = 0;
    for (const DictionaryLayout& layout : file.layouts) {
        if (layout.record_type != RECORD_HEADER) continue;
        for (const DictionaryField& field : layout.fields) {
            // Fields are told apart by address, so wanted must point into this very dictionary
            // file, not at a copy.
            if (&field == wanted) return offset;
            offset += field.layout.length;
        }
    }
    return offset;
}

// The number is compared as text, so file 1 answers to "1" but not to "01", unless that is its
// name. Files of a kind other than M are passed over.
const DictionaryFile* named_data_file(const Dictionary& dictionary, const std::string& word) {
    for (const DictionaryFile& file : dictionary.files)
        if (file.kind == 'M' && (std::to_string(file.number) == word || file.name == word))
            return &file;
    return nullptr;
}

std::string field_label(const DictionaryField& field) {
    return field.name.empty() ? std::to_string(field.layout.number) : field.name;
}

// "record [LABEL] [at N]"
bool parse_record_line(const SourceLine& line, DataRecord* record, std::string* error) {
    // Word 0 is the statement itself. In "record at 3 HARBOUR" word 1 announces the slot, word 2
    // sets it to 3 and word 3 becomes the label.
    record->line = line;
    for (size_t i = 1; i < line.words.size(); ++i) {
        // This test comes before the one for a label, so "at" cannot be a label. The lower bound
        // of 1 keeps slot 0 free to mean that none was asked for.
        if (line.words[i] == "at") {
            long slot = 0;
            if (!source_number(line, ++i, 1, INT32_MAX, &slot, error)) return false;
            record->slot = static_cast<int32_t>(slot);
        } else if (record->label.empty() && line.words[i][0] != '@') {
            record->label = line.words[i];
        } else {
            return refuse(error, line.error("expected \"record [LABEL] [at N]\""));
        }
    }
    return true;
}

bool parse_value_line(const SourceLine& line, const DictionaryFile& file, DataRecord* record,
                      std::string* error) {
    const int type = record->header ? RECORD_HEADER : RECORD_DATA;
    const DictionaryField* field = find_named_field(file, type, line.words[0]);
    if (field == nullptr)
        return refuse(error, line.error("file " + std::to_string(file.number) + " has no field \"" +
                                        line.words[0] + "\" in its " +
                                        (record->header ? "header record" : "data record")));
    if (line.words.size() != 2)
        return refuse(error, line.error("expected a field and one value"));
    // The file header takes bytes 0 to 15 of record 0, so a field at offset 12 is refused and one
    // at 16 is taken.
    if (record->header && header_offset(file, field) < FILE_HEADER_BYTES)
        return refuse(error, line.error("field " + line.words[0] +
                                        " lies in the file header, which the record operations "
                                        "keep"));
    // Comparing the resolved fields and not the words also catches a field given once by name and
    // once by number.
    for (const DataValue& value : record->values)
        if (value.field == field)
            return refuse(error, line.error("field " + line.words[0] + " is given twice"));
    DataValue value{line, field, line.words[1], {}};
    // A lone "@" has no label behind it and stays plain text. Otherwise the label is filled and
    // the text emptied; a filled label is how the later steps recognise a reference.
    if (numeric_type(field->layout.type) && value.text.size() > 1 && value.text[0] == '@') {
        value.label = value.text.substr(1);
        value.text.clear();
    }
    record->values.push_back(value);
    return true;
}

// --- loading ---------------------------------------------------------------------------------

// Puts the values the filter takes into the record buffer; references become the labelled
// record's number, or 0 while it is not known.
bool fill_record(int16_t handle, const DataRecord& record, const Labels& labels,
                 const ValueFilter& take, std::string* error) {
    // The buffer must already hold what the other fields should keep: callers clear it for a new
    // record or read the stored one first. After a failure the values before the faulty one remain
    // in the buffer.
    const int16_t type = record.header ? RECORD_HEADER : RECORD_DATA;
    for (const DataValue& value : record.values) {
        if (!take(value)) continue;
        std::string text = value.text;
        if (!value.label.empty()) {
            const auto found = labels.find(value.label);
            // The number takes the same path as written text: "@HARBOUR", with HARBOUR in record
            // 12, is put as "12".
            text = std::to_string(found != labels.end() ? found->second : 0);
        }
        const FieldDescriptor* field = find_field(type, value.field->layout.number, handle);
        std::string why;
        if (field == nullptr || !put_field_text(handle, *field, text, &why))
            return refuse(error, value.line.error("field " + field_label(*value.field) + ": " +
                                                  (field == nullptr ? "not in the file" : why)));
    }
    return true;
}

bool every_value(const DataValue&) { return true; }
bool reference(const DataValue& value) { return !value.label.empty(); }

// Reads record 0 into the buffer with its header record layout.
int16_t read_header_record(int16_t handle) {
    int32_t zero = 0;
    return record_op(RECORD_HEADER, &zero, handle, OP_GET);
}

// What the files of a source will receive, gathered before anything is written.
struct FilePlan {
    // Counts data records over all blocks of the file seen so far, so two blocks for one file
    // share its capacity. Header records are not counted.
    int32_t records = 0;
    std::set<int32_t> slots;
};

class Loader {
public:
    // Keeps references to the company and the source as well as the error pointer, so all three
    // must outlive the loader.
    Loader(const Company& company, const DataSource& source, std::string* error)
        : company_(company), source_(source), error_(error) {}

    int16_t run() {
        // Each step covers the whole source before the next begins, so a fault in the last block
        // is found before the first block is written. Once rc is not RC_OK the remaining turns do
        // nothing, and the first failure is returned.
        int16_t rc = check_labels();
        // Records with a slot of their own go first, so that no added record takes it; the
        // references are written last, when every labelled record has its number.
        for (BlockStep step : {&Loader::check_block, &Loader::write_slotted, &Loader::write_added,
                               &Loader::link_block})
            for (const DataBlock& block : source_)
                if (rc == RC_OK) rc = on_block(block, step);
        return rc;
    }

private:
    using BlockStep = int16_t (Loader::*)(const DataBlock&, int16_t);

    int16_t fail(int16_t rc, const std::string& why) {
        *error_ = why;
        return rc;
    }

    int16_t check_labels() {
        // Labels are gathered over the whole source before any reference is looked up, because a
        // reference may name a record further down or in another file.
        std::set<std::string> defined;
        for (const DataBlock& block : source_)
            for (const DataRecord& record : block.records)
                if (!record.label.empty() && !defined.insert(record.label).second)
                    return fail(RC_EXISTS, record.line.error("label " + record.label +
                                                             " is given twice"));
        for (const DataBlock& block : source_)
            for (const DataRecord& record : block.records)
                for (const DataValue& value : record.values)
                    if (!value.label.empty() && defined.count(value.label) == 0)
                        return fail(RC_NOT_FOUND, value.line.error("no record is labelled " +
                                                                   value.label));
        return RC_OK;
    }

    int16_t on_block(const DataBlock& block, BlockStep step) {
        OpenDataFile open;
        const int16_t rc = open_data_file(company_, block.file->number, OPEN_SHARED, &open, error_);
        return rc == RC_OK ? (this->*step)(block, open.data) : rc;
    }

    int16_t check_block(const DataBlock& block, int16_t handle) {
        FileHeader header;
        int16_t rc = read_file_header(&header, handle);
        const std::string where = file_name_text(handle);
        if (rc != RC_OK) return fail(rc, where + ": " + result_text(rc));
        FilePlan& plan = plans_[block.file->number];
        for (const DataRecord& record : block.records) {
            // The file has to be empty for data records; a block with nothing but a header record
            // also passes on a file in use.
            if (!record.header && header.live_count > 0)
                return fail(RC_EXISTS, record.line.error(where + " already holds records"));
            // The record is counted before the comparison: with a capacity of 100 the hundredth
            // record passes and the next one is refused.
            if (!record.header && ++plan.records > header.capacity)
                return fail(RC_FILE_FULL, record.line.error(where + " has room for " +
                                                            std::to_string(header.capacity) +
                                                            " records only"));
            // Slot 0 stays out of the set, or two records without a slot of their own would look
            // like a clash.
            const bool slot_taken = record.slot > 0 && !plan.slots.insert(record.slot).second;
            if (record.slot > header.capacity || slot_taken)
                return fail(RC_BAD_RECNO, record.line.error("slot " + std::to_string(record.slot) +
                                                            " is outside 1.." +
                                                            std::to_string(header.capacity) +
                                                            " or given twice"));
            // The values are tried on the buffer and nothing is put back, so a text its field
            // refuses shows up before the first write. labels_ is still empty here, and references
            // are tried as 0.
            if (record.header && (rc = read_header_record(handle)) != RC_OK)
                return fail(rc, record.line.error(where + ": " + result_text(rc)));
            if (!record.header) clear_record_buffer(RECORD_DATA, handle);
            if (!fill_record(handle, record, labels_, every_value, error_)) return RC_UNKNOWN;
        }
        return RC_OK;
    }

    int16_t write_slotted(const DataBlock& block, int16_t handle) {
        return write_block(block, handle, true);
    }
    int16_t write_added(const DataBlock& block, int16_t handle) {
        return write_block(block, handle, false);
    }

    // The header records and the records given a slot, or the others.
    int16_t write_block(const DataBlock& block, int16_t handle, bool slotted) {
        for (const DataRecord& record : block.records) {
            // A header record counts as slotted because its place is fixed. The two passes split a
            // block without overlap: slot 3 goes in the first, slot 0 waits for the second.
            if ((record.header || record.slot > 0) != slotted) continue;
            const int16_t rc = record.header ? write_header(record, handle)
                                             : add_record(record, handle);
            if (rc != RC_OK)
                return fail(rc, record.line.error(std::string(file_name_text(handle)) +
                                                  ": cannot be written: " + result_text(rc)));
        }
        return RC_OK;
    }

    int16_t write_header(const DataRecord& record, int16_t handle) {
        // The lock comes before the read, so that no change by another user falls between reading
        // the header record and putting it back. Header fields the source does not mention keep
        // their stored values.
        int16_t rc = lock_file_header(handle);
        if (rc != RC_OK) return rc;
        int32_t zero = 0;
        rc = read_header_record(handle);
        if (rc == RC_OK) fill_record(handle, record, labels_, every_value, error_);
        if (rc == RC_OK) rc = record_op(RECORD_HEADER, &zero, handle, OP_PUT);
        unlock_record(0, handle);
        return rc;
    }

    int16_t add_record(const DataRecord& record, int16_t handle) {
        // The buffer may still hold the record before this one; uncleared, the fields left out
        // here would inherit its values.
        clear_record_buffer(RECORD_DATA, handle);
        fill_record(handle, record, labels_, every_value, error_);
        int32_t number = 0;
        const int16_t rc = store_new_record(handle, record.slot, &number);
        if (rc == RC_OK && !record.label.empty()) labels_[record.label] = number;
        // Keyed by the record's address, which stays valid because the source is not changed while
        // the loader runs. link_block finds unlabelled records this way too.
        numbers_[&record] = number;
        return rc;
    }

    // Writes the references again, now that every labelled record has its number.
    int16_t link_block(const DataBlock& block, int16_t handle) {
        for (const DataRecord& record : block.records) {
            if (std::none_of(record.values.begin(), record.values.end(), reference)) continue;
            int32_t number = record.header ? 0 : numbers_[&record];
            const int16_t type = record.header ? RECORD_HEADER : RECORD_DATA;
            int16_t rc = lock_record(number, handle);
            // The buffer has served other records since, so the stored one is read back and just
            // its references are replaced. If HARBOUR refers to a record further down, its field
            // was stored as 0 and now takes the number.
            if (rc == RC_OK) rc = record_op(type, &number, handle, OP_GET);
            if (rc == RC_OK) fill_record(handle, record, labels_, reference, error_);
            if (rc == RC_OK) rc = record_op(type, &number, handle, OP_PUT);
            unlock_record(number, handle);
            if (rc != RC_OK)
                return fail(rc, record.line.error("linking failed: " + result_text(rc)));
        }
        return RC_OK;
    }

    const Company& company_;
    const DataSource& source_;
    std::string* error_;
    Labels labels_;
    std::map<int, FilePlan> plans_;
    std::map<const DataRecord*, int32_t> numbers_;
};

// --- the source of a data file ---------------------------------------------------------------

// A field left as a new file or a cleared record buffer has it: all blanks (text) or all zero.
bool cleared(const FieldDescriptor& field) {
    // The location must not be null, which value_lines tests first. A number of zero counts as
    // cleared too and comes back as zero on loading.
    const uint8_t* begin = field.location;
    const uint8_t* end = begin + field.length;
    const auto all = [&](uint8_t value) {
        return std::all_of(begin, end, [value](uint8_t byte) { return byte == value; });
    };
    return all(0) || (field.type_letter == 'T' && all(' '));
}

// The value lines of the record in the buffer: the fields that are not cleared.
void value_lines(const DictionaryFile& file, int16_t handle, int16_t type, std::string* out) {
    for (const DictionaryLayout& layout : file.layouts) {
        if (layout.record_type != type) continue;
        for (const DictionaryField& entry : layout.fields) {
            // parse_value_line refuses these fields, so a source that listed them could not be
            // loaded again.
            if (type == RECORD_HEADER && header_offset(file, &entry) < FILE_HEADER_BYTES) continue;
            const FieldDescriptor* field = find_field(type, entry.layout.number, handle);
            if (field == nullptr || field->location == nullptr) continue;
            if (cleared(*field)) continue;
            *out += "  " + source_quote(field_label(entry)) + " " +
                    source_quote(field_text(handle, *field)) + "\n";
        }
    }
}

}  // namespace

bool parse_data_source(const std::vector<SourceLine>& lines, const Dictionary& dictionary,
                       DataSource* source, std::string* error) {
    // Points at the last block. Adding a block may move the earlier ones in memory, so the pointer
    // is taken anew after each "file" line.
    DataBlock* block = nullptr;
    for (const SourceLine& line : lines) {
        // Statement words are tested before field names, so a field named file, header or record
        // has to be given by its number. The line must have at least one word.
        const std::string& word = line.words[0];
        if (word == "file") {
            std::string name;
            if (!source_word(line, 1, "a data file", &name, error)) return false;
            const DictionaryFile* file = named_data_file(dictionary, name);
            if (file == nullptr || line.words.size() != 2)
                return refuse(error, line.error("\"" + name + "\" is no data file of " +
                                                dictionary.app_code));
            source->push_back(DataBlock{file, {}});
            block = &source->back();
        } else if (block == nullptr) {
            return refuse(error, line.error("a \"file\" line must come first"));
        } else if (word == "header" || word == "record") {
            DataRecord record;
            record.header = word == "header";
            record.line = line;
            if (record.header && line.words.size() != 1)
                return refuse(error, line.error("\"header\" stands alone"));
            if (!record.header && !parse_record_line(line, &record, error)) return false;
            block->records.push_back(record);
        } else if (block->records.empty()) {
            return refuse(error, line.error("a field belongs under \"header\" or \"record\""));
        } else if (!parse_value_line(line, *block->file, &block->records.back(), error)) {
            return false;
        }
    }
    return true;
}

int16_t load_data_source(const Company& company, const DataSource& source, std::string* error) {
    return Loader(company, source, error).run();
}

int16_t data_file_source(const Company& company, int file_number, std::string* source,
                         std::string* error) {
    OpenDataFile open;
    int16_t rc = open_data_file(company, file_number, OPEN_SHARED, &open, error);
    if (rc != RC_OK) return rc;
    const DictionaryFile& file = *dictionary_file(company.dictionary, file_number);
    FileHeader header;
    rc = read_file_header(&header, open.data);
    if (rc == RC_OK) rc = read_header_record(open.data);
    if (rc != RC_OK) {
        *error = std::string(file_name_text(open.data)) + ": " + result_text(rc);
        return rc;
    }
    *source = "# " + file.name + ": " + file_name_text(open.data) + ", " +
              std::to_string(header.live_count) + " of " + std::to_string(header.capacity) +
              " records in use\nfile " + std::to_string(file_number) + "\n";
    // Gathered apart, so that the "header" line appears just when a value follows it.
    std::string header_values;
    value_lines(file, open.data, RECORD_HEADER, &header_values);
    if (!header_values.empty()) *source += "header\n" + header_values;
    const int32_t last = std::min(walk_limit(open.data, header.capacity), file.capacity);
    for (int32_t record = 1; rc == RC_OK && record <= last; ++record) {
        if (record_in_use(record, open.data) != SLOT_IN_USE) continue;
        // record_op takes the number by address; the copy keeps the loop counter out of its reach.
        int32_t number = record;
        rc = record_op(RECORD_DATA, &number, open.data, OP_GET);
        *source += "record at " + std::to_string(record) + "\n";
        // A record whose fields are all cleared still leaves its "record at N" line, so loading
        // fills that slot again.
        value_lines(file, open.data, RECORD_DATA, source);
    }
    if (rc != RC_OK) *error = std::string(file_name_text(open.data)) + ": " + result_text(rc);
    return rc;
}

}  // namespace kv

#include "tools/csv_transfer.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/record_chains.h"
#include "records/registry.h"
#include "sources/field_text.h"
#include "system/sys_service.h"
#include "tools/chain_check.h"
#include "tools/progress.h"

namespace kv {

namespace {

constexpr const char* RECORD_COLUMN = "record";

}  // namespace

bool parse_csv(std::string_view text, std::vector<CsvRow>* rows, std::string* error) {
    CsvRow row;
    std::string cell;
    int line = 1;
    row.line = 1;
    bool quoted = false, after_quote = false;
    const auto end_row = [&] {
        row.cells.push_back(cell);
        if (row.cells.size() > 1 || !row.cells[0].empty() || after_quote) rows->push_back(row);
        row = CsvRow{};
        cell.clear();
        after_quote = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
                after_quote = true;
            } else {
                if (c == '\n') ++line;
                cell += c;
            }
        } else if (c == ',') {
            row.cells.push_back(cell);
            cell.clear();
            after_quote = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
            row.line = ++line;
        } else if (after_quote) {
            return refuse(error, "line " + std::to_string(line) +
                                     ": text after the closing quote of a cell");
        } else if (c == '"' && cell.empty()) {
            quoted = true;
        } else {
            cell += c;
        }
    }
    if (quoted) {
        return refuse(error, "line " + std::to_string(row.line) + ": a quoted cell is not closed");
    }
    end_row();
    return true;
}

namespace {

std::string csv_cell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_line(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + csv_cell(cells[i]);
    return line + "\n";
}

const DictionaryFile& data_entry(const Company& company, int file_number) {
    return *dictionary_file(company.dictionary, file_number);
}

std::string heading(const DictionaryField& field) {
    return std::to_string(field.layout.number) + (field.name.empty() ? "" : " " + field.name);
}

// One column of an import: the record number, or a field of the data record.
struct Column {
    const DictionaryField* field = nullptr;  // none: the record number
    const FieldDescriptor* descriptor = nullptr;
};

// The columns the heading row names; false with `error` for a heading that names no field of
// the data record, names one twice, or whose number and name disagree.
bool read_headings(const DictionaryFile& file, int16_t handle, const CsvRow& row,
                   std::vector<Column>* columns, std::string* error) {
    std::set<std::string> seen;
    for (const std::string& cell : row.cells) {
        const std::string fail = "heading \"" + cell + "\": ";
        if (!seen.insert(cell).second) return refuse(error, fail + "appears twice");
        if (cell == RECORD_COLUMN) {
            columns->push_back(Column{});
            continue;
        }
        const size_t blank = cell.find(' ');
        const std::string first = cell.substr(0, blank);
        const DictionaryField* field = find_named_field(file, RECORD_DATA, first);
        if (field == nullptr)
            return refuse(error, fail + "no field of the data record has that number or name");
        if (blank != std::string::npos && cell.substr(blank + 1) != field->name)
            return refuse(error, fail + "field " + first + " is named " + field->name);
        for (const Column& column : *columns)
            if (column.field == field) return refuse(error, fail + "names a field twice");
        columns->push_back({field, find_field(RECORD_DATA, field->layout.number, handle)});
    }
    return true;
}

struct ImportFile {
    const Company& company;
    const DictionaryFile& entry;
    OpenDataFile open;
    std::vector<Column> columns;
    FileHeader header;
};

// Puts one row into the record buffer; the record number it asks for goes to `wanted`.
bool fill_row(const ImportFile& file, const CsvRow& row, int32_t* wanted, std::string* error) {
    const int16_t handle = file.open.data;
    clear_record_buffer(RECORD_DATA, handle);
    *wanted = 0;
    for (size_t i = 0; i < file.columns.size(); ++i) {
        const Column& column = file.columns[i];
        std::string why;
        if (column.field == nullptr) {
            const std::string& cell = row.cells[i];
            const bool number = !cell.empty() && cell.size() < 10 &&
                                cell.find_first_not_of("0123456789") == std::string::npos;
            if (!cell.empty() && !number)
                return refuse(error, "record number \"" + cell + "\" is not a number");
            *wanted = cell.empty() ? 0 : std::stoi(cell);
            if (*wanted < 0 || *wanted > file.header.capacity || (number && *wanted == 0))
                return refuse(error, "record number " + cell + " is outside 1.." +
                                std::to_string(file.header.capacity));
        } else if (!put_field_text(handle, *column.descriptor, row.cells[i], &why)) {
            return refuse(error, "field " + heading(*column.field) + ": " + why);
        }
    }
    return true;
}

// The key text (the key without its record number) of the row in the buffer for an index.
std::string key_text(int16_t data, int16_t index) {
    uint8_t key[INDEX_KEY_MAX];
    int16_t length = 0;
    if (build_key(key, 0, data, index, &length) != RC_OK || length < 4) return {};
    return std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length - 4));
}

bool key_in_index(const std::string& text, int16_t index) {
    uint8_t key[INDEX_KEY_MAX] = {};
    std::memcpy(key, text.data(), text.size());
    return find_key(key, static_cast<int16_t>(text.size()), KEY_PREFIX, index) > 0;
}

// The checks across rows: record numbers free and used once, primary keys new and used once.
class RowChecks {
public:
    explicit RowChecks(const ImportFile& file) : file_(file) {}

    bool check(int32_t wanted, std::string* error) {
        const int16_t data = file_.open.data;
        if (wanted != 0 && !records_.insert(wanted).second)
            return refuse(error, "record number " + std::to_string(wanted) + " appears twice");
        if (wanted != 0 && record_in_use(wanted, data) != 0)
            return refuse(error, "record " + std::to_string(wanted) + " is already in use");
        for (int slot = 0; slot < static_cast<int>(file_.entry.index_slots.size()); ++slot) {
            const int16_t index = index_handle(file_.open, slot);
            if (file_.entry.index_slots[slot].kind != 'P' || index < 0) continue;
            const std::string key = key_text(data, index);
            // The programs take no record without its number or code.
            if (key.find_first_not_of(std::string(" \0", 2)) == std::string::npos)
                return refuse(error, "the primary key is blank");
            if (!keys_[slot].insert(key).second || key_in_index(key, index))
                return refuse(error, "the primary key \"" + key + "\" is already used");
        }
        return true;
    }

private:
    const ImportFile& file_;
    std::set<int32_t> records_;
    std::map<int, std::set<std::string>> keys_;
};

std::string row_label(size_t row, const CsvRow& csv) {
    return "row " + std::to_string(row) + " (line " + std::to_string(csv.line) + ")";
}

// Every row against the dictionary, the file and the rows before it.
bool validate_rows(const ImportFile& file, const std::vector<CsvRow>& rows, std::string* error) {
    RowChecks checks(file);
    for (size_t r = 1; r < rows.size(); ++r) {
        std::string why;
        int32_t wanted = 0;
        if (rows[r].cells.size() != file.columns.size())
            why = std::to_string(rows[r].cells.size()) + " cells, the heading has " +
                  std::to_string(file.columns.size());
        else if (fill_row(file, rows[r], &wanted, &why))
            checks.check(wanted, &why);
        if (!why.empty()) return refuse(error, row_label(r, rows[r]) + ": " + why);
    }
    const int32_t room = file.header.capacity - file.header.live_count;
    if (static_cast<int64_t>(rows.size()) - 1 > room)
        return refuse(error, "the file has room for " + std::to_string(room) +
                                 " more records, the CSV holds " +
                                 std::to_string(rows.size() - 1) + " rows");
    return true;
}

// The chain faults of the company that no later import could mend.
std::set<std::string> broken_chains(const Company& company) {
    Findings broken, pending;
    check_chains(company, MODULE_CHAINS, broken, &pending);
    return {broken.begin(), broken.end()};
}

// Deletes the records an import added, the last first.
int16_t take_back(int16_t handle, const std::vector<int32_t>& records) {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        int32_t number = *record;
        int16_t rc = record_op(RECORD_DATA, &number, handle, OP_GET);
        if (rc == RC_OK) rc = record_op(RECORD_DATA, &number, handle, OP_DELETE);
        if (rc != RC_OK) return rc;
    }
    return RC_OK;
}

}  // namespace

int16_t export_csv(const Company& company, int file_number, std::string* csv, std::string* error) {
    OpenDataFile open;
    int16_t rc = open_data_file(company, file_number, OPEN_SHARED, &open, error);
    if (rc != RC_OK) return rc;
    std::vector<const DictionaryField*> fields;
    std::vector<std::string> cells{RECORD_COLUMN};
    for (const DictionaryLayout& layout : data_entry(company, file_number).layouts)
        if (layout.record_type == RECORD_DATA)
            for (const DictionaryField& field : layout.fields) {
                fields.push_back(&field);
                cells.push_back(heading(field));
            }
    *csv = csv_line(cells);
    FileHeader header;
    rc = read_file_header(&header, open.data);
    for (int32_t record = 1; rc == RC_OK && record <= header.capacity; ++record) {
        report_progress(file_name_text(open.data), record, header.capacity);
        // A record another console holds cannot even be looked at: wait for it like any read,
        // so that an export never leaves out a record only because someone was working on it.
        int16_t used = record_in_use(record, open.data);
        if (used == RC_LOCKED) {
            int32_t number = record;
            rc = record_op(RECORD_DATA, &number, open.data, OP_GET);
            if (rc != RC_OK) break;
            used = record_in_use(record, open.data);
        }
        if (used == 0) continue;
        if (used != SLOT_IN_USE) {
            rc = used;
            break;
        }
        int32_t number = record;
        rc = record_op(RECORD_DATA, &number, open.data, OP_GET);
        cells.assign(1, std::to_string(record));
        for (const DictionaryField* field : fields)
            cells.push_back(field_text(open.data, *find_field(RECORD_DATA, field->layout.number,
                                                              open.data)));
        if (rc == RC_OK) *csv += csv_line(cells);
    }
    if (rc != RC_OK) *error = file_name_text(open.data) + std::string(": ") + result_text(rc);
    return rc;
}

int16_t import_csv(const Company& company, int file_number, std::string_view csv, int* added,
                   std::string* error) {
    *added = 0;
    std::vector<CsvRow> rows;
    if (!parse_csv(csv, &rows, error)) return IMPORT_ROW_INVALID;
    if (rows.empty()) {
        *error = "the CSV has no heading row";
        return IMPORT_ROW_INVALID;
    }
    ImportFile file{company, data_entry(company, file_number), {}, {}, {}};
    int16_t rc = open_data_file(company, file_number, OPEN_SHARED, &file.open, error);
    if (rc != RC_OK) return rc;
    if (!read_headings(file.entry, file.open.data, rows[0], &file.columns, error))
        return IMPORT_ROW_INVALID;
    rc = read_file_header(&file.header, file.open.data);
    if (rc != RC_OK) {
        *error = file_name_text(file.open.data) + std::string(": ") + result_text(rc);
        return rc;
    }
    if (!validate_rows(file, rows, error)) return IMPORT_ROW_INVALID;

    const std::set<std::string> broken_before = broken_chains(company);
    std::vector<int32_t> stored;
    for (size_t r = 1; r < rows.size(); ++r) {
        report_progress(file_name_text(file.open.data), static_cast<int32_t>(r),
                        static_cast<int32_t>(rows.size() - 1));
        int32_t wanted = 0, record = 0;
        fill_row(file, rows[r], &wanted, error);
        rc = store_new_record(file.open.data, wanted, &record);
        if (rc != RC_OK) {
            *error = row_label(r, rows[r]) + ": cannot be added: " + result_text(rc) + " (" +
                     std::to_string(*added) + " rows were added before it)";
            return rc;
        }
        stored.push_back(record);
        ++*added;
    }
    for (const std::string& fault : broken_chains(company)) {
        if (broken_before.count(fault) != 0) continue;
        rc = take_back(file.open.data, stored);
        if (rc != RC_OK) {
            *error = "the rows break a chain (" + fault + ") and cannot be taken back: " +
                     result_text(rc);
            return rc;
        }
        *added = 0;
        *error = "the rows would break a chain: " + fault;
        return IMPORT_ROW_INVALID;
    }
    return RC_OK;
}

}  // namespace kv

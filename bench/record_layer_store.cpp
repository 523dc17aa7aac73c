// The customer store of the record layer: a throw-away installation (registry, path table,
// message file, one data file with a primary index on the code and a secondary index on the
// name) made by the installation's writers, worked through record_op and find_key as the
// programs work it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "bench/customer_store.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/message_file.h"
#include "files/registry_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/process.h"

namespace kv::bench {

namespace {

// The file numbers end up in the file names, the registry and the open list, so the three have to
// differ.
constexpr uint8_t CUSTOMERS = 1;
constexpr uint8_t BY_CODE = 2;
constexpr uint8_t BY_NAME = 3;
// The fields below take 6 + 30 + 30 + 20 + 14 + 4 + 8 + 8 = 120 bytes of it, so a longer or an
// added field has 8 bytes to spare.
constexpr uint16_t CUSTOMER_RECORD_BYTES = 128;
constexpr uint16_t F_FILE_HEADER = 1;

// The data record's fields and where each lives in a Customer.
struct CustomerField {
    // Drives the registry layout and the copying in both directions, so a field is described only
    // once. The key role is 'P' for the primary key, 'S' for the secondary and blank for neither.
    uint16_t number;
    char type;
    uint8_t length;
    char key_role;
    size_t offset;
};

constexpr CustomerField FIELDS[] = {
    {10, 'T', 6, 'P', offsetof(Customer, code)},
    {11, 'T', 30, 'S', offsetof(Customer, name)},
    {12, 'T', 30, ' ', offsetof(Customer, address)},
    {13, 'T', 20, ' ', offsetof(Customer, city)},
    {14, 'T', 14, ' ', offsetof(Customer, phone)},
    {15, 'T', 4, ' ', offsetof(Customer, region)},
    {16, 'D', 8, ' ', offsetof(Customer, balance)},
    {17, 'D', 8, ' ', offsetof(Customer, credit_limit)},
};
// References into the table, so the key lengths follow it; the code must stay its first entry and
// the name its second.
constexpr const CustomerField& CODE_FIELD = FIELDS[0];
constexpr const CustomerField& NAME_FIELD = FIELDS[1];

// The two indexes, shaped like those of the installation's customer file.
struct IndexShape {
    uint8_t file_number;
    const CustomerField& field;
    int16_t max_keys;
};
// The positions matter: write_configuration uses both entries by number and the walk takes the
// name index from position 1.
constexpr IndexShape INDEXES[] = {{BY_CODE, CODE_FIELD, 17}, {BY_NAME, NAME_FIELD, 13}};

// Gives 10 for the code and 34 for the name. The index layout, the index file and the walk must
// agree on it, so all three take it from here.
int16_t key_length_of(const IndexShape& index) {
    return static_cast<int16_t>(index.field.length + 4);
}

// The handles are -1 while the files are closed; open_list points at them, so opening fills them
// in directly.
struct Installation {
    std::string user_dir;  // VUSER, VFILES and VPROGS
    std::string data_dir;  // path number 1
    int32_t capacity = 0;
    int16_t data = -1;
    int16_t by_code = -1;
    int16_t by_name = -1;
};
Installation installation;

std::string file_path(uint8_t file_number) {
    char name[16];
    // File number 2 gives "KVAR0102.DAT". The app and company codes in the name match those
    // store_open puts into ctx and open_customer_files passes on.
    std::snprintf(name, sizeof name, "KVAR01%02d.DAT", file_number);
    return installation.data_dir + name;
}

// Describes the data file for the registry: an index slot for each entry of INDEXES, then a header
// layout and a data layout built from FIELDS.
FileLayout customer_layout() {
    FileLayout file;
    file.number = CUSTOMERS;
    file.record_length = CUSTOMER_RECORD_BYTES;
    for (const IndexShape& index : INDEXES)
        file.index_slots.push_back({index.file_number, index.field.key_role});
    RecordLayout data{RECORD_DATA, {}};
    for (const CustomerField& field : FIELDS)
        data.fields.push_back({field.number, field.type, field.length, field.key_role});
    file.layouts = {{RECORD_HEADER, {{F_FILE_HEADER, 'X', 16}}}, data};
    return file;
}

FileLayout index_layout(const IndexShape& index) {
    FileLayout file;
    file.number = index.file_number;
    // The node size follows from the key length and the keys per node; create_empty_files takes
    // the same value from this layout, so registry and file agree.
    file.record_length = node_size_for(key_length_of(index), index.max_keys);
    file.kind = 'I';
    file.layouts = {{RECORD_HEADER, {{index.field.number, 'T', index.field.length}}}};
    return file;
}

// Enough nodes for the index of `capacity` records however the splits fall.
int32_t node_capacity(const IndexShape& index, int32_t capacity) {
    // Assumes nodes only half full, then doubles the count and adds a reserve. For 20000 names
    // with 13 keys a node: 20000 / 6 = 3333, times 2 is 6666, plus 64 is 6730. A small capacity
    // can divide to 0 and still gets 64 nodes.
    return capacity / (index.max_keys / 2) * 2 + 64;
}

int16_t write_configuration() {
    const FileLayout files[] = {customer_layout(), index_layout(INDEXES[0]), index_layout(INDEXES[1])};
    int16_t rc = write_registry((installation.user_dir + "KVAR01FR.DAT").c_str(), files);
    if (rc != RC_OK) return rc;
    // The order gives the path numbers: the data directory comes first and so is path number 1.
    const std::string directories[] = {installation.data_dir, installation.user_dir};
    rc = write_path_table((installation.user_dir + PATH_TABLE_NAME).c_str(), directories);
    if (rc != RC_OK) return rc;
    return write_message_file(installation.user_dir + "UTMESSAG.DAT", {});
}

int16_t create_empty_files() {
    int16_t rc = create_data_file(file_path(CUSTOMERS).c_str(), CUSTOMER_RECORD_BYTES,
                                  installation.capacity);
    for (const IndexShape& index : INDEXES) {
        // Tests the file made before, first the data file and then the previous index; the result
        // of the last index is returned after the loop.
        if (rc != RC_OK) return rc;
        const FileLayout layout = index_layout(index);
        const IndexFileShape shape{layout.record_length, key_length_of(index), index.max_keys,
                                   TREE_HEIGHT_LIMIT, node_capacity(index, installation.capacity)};
        rc = create_index_file(file_path(index.file_number).c_str(), shape);
    }
    return rc;
}

// Negative file numbers: a failed open comes back as -1 instead of leaving the program.
OpenRequest open_list[] = {{-CUSTOMERS, 0, 0, &installation.data},
                           {-BY_CODE, 0, 0, &installation.by_code},
                           {-BY_NAME, 0, 0, &installation.by_name},
                           {0, 0, 0, nullptr}};

// Makes the files anew each time before opening them, which is what lets store_clear empty the
// store by closing and calling this.
int16_t open_customer_files() {
    const int16_t rc = create_empty_files();
    if (rc != RC_OK) return rc;
    return open_files("KVAR", "01", open_list);
}

void close_customer_files() {
    if (installation.data >= 0) close_files(open_list);
    // With the handles back at -1, a further close finds nothing open and does nothing.
    installation.data = installation.by_code = installation.by_name = -1;
}

// The order counts: the directories, the variables and the codes in ctx are in place before the
// configuration is written, and that is complete before startup_checks runs and the files are
// opened.
int16_t store_open(const StoreOptions& options) {
    installation.user_dir = options.directory + "/";
    installation.data_dir = installation.user_dir + "DATA/";
    installation.capacity = options.capacity;
    std::error_code error;
    std::filesystem::create_directories(installation.data_dir, error);
    if (error) return RC_NOT_FOUND;
    // All three variables name the same directory, and an existing value is replaced, so the
    // process works on this installation and not on one set up in its environment.
    for (const char* variable : {"VUSER", "VFILES", "VPROGS"})
        setenv(variable, installation.user_dir.c_str(), 1);
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
    const int16_t rc = write_configuration();
    if (rc != RC_OK) return rc;
    startup_checks();
    return open_customer_files();
}

int16_t store_clear() {
    close_customer_files();
    return open_customer_files();
}

// Fills the data file's record buffer only; the record is stored by the record_op that follows.
// Every field in the table is set, so none keeps the value of the customer before.
int16_t put_customer(const Customer& customer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&customer);
    for (const CustomerField& field : FIELDS) {
        const int16_t rc = put_field(RECORD_DATA, field.number, bytes + field.offset, installation.data);
        if (rc != RC_OK) return rc;
    }
    return RC_OK;
}

// Text comes back padded with blanks to the field's length; the customer holds it without.
void trim_blanks(char* text, int length) {
    while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

int16_t take_customer(Customer* customer) {
    auto* bytes = reinterpret_cast<uint8_t*>(customer);
    for (const CustomerField& field : FIELDS) {
        const int16_t rc = get_field(RECORD_DATA, field.number, bytes + field.offset, installation.data);
        if (rc != RC_OK) return rc;
        // Limited to text, since the last byte of a number may happen to equal a blank and must
        // stay. Without the trimming the names would not compare equal to the samples' strings.
        if (field.type == 'T') trim_blanks(reinterpret_cast<char*>(bytes + field.offset), field.length);
    }
    return RC_OK;
}

// The record number of the customer with that code, or the negated failure.
int32_t find_code(const char* code) {
    uint8_t key[INDEX_KEY_MAX] = {};
    // Copies the full six bytes without looking for a terminator, so the caller's code must be at
    // least that long.
    std::memcpy(key, code, CODE_FIELD.length);
    // Searches by the six bytes of the code alone, shorter than the 10 of the index's key length,
    // hence the prefix mode.
    return find_key(key, CODE_FIELD.length, KEY_PREFIX, installation.by_code);
}

// find_key gives a record number above 0 or a result code with its sign turned; -5 becomes the
// failure 5.
int16_t failure_of(int32_t negated) { return static_cast<int16_t>(-negated); }

int16_t read_record(int32_t record, Customer* customer) {
    // The record arrives in the file's buffer, from which take_customer then copies the fields.
    const int16_t rc = record_op(RECORD_DATA, &record, installation.data, OP_GET);
    return rc != RC_OK ? rc : take_customer(customer);
}

int16_t store_add(const Customer& customer) {
    const int16_t rc = put_customer(customer);
    if (rc != RC_OK) return rc;
    // The number record_op leaves here is not used; later calls find the customer by code.
    int32_t record = 0;
    return record_op(RECORD_DATA, &record, installation.data, OP_ADD);
}

int16_t store_get(const char* code, Customer* found) {
    const int32_t record = find_code(code);
    return record > 0 ? read_record(record, found) : failure_of(record);
}

int16_t store_rename(const char* code, const char* name) {
    int32_t record = find_code(code);
    if (record <= 0) return failure_of(record);
    // The whole record is read first because the put writes it back from the same buffer: only the
    // name is replaced there, and the other fields must be this customer's. Each later step runs
    // only if the one before succeeded.
    int16_t rc = record_op(RECORD_DATA, &record, installation.data, OP_GET);
    if (rc == RC_OK) rc = put_field(RECORD_DATA, NAME_FIELD.number, name, installation.data);
    if (rc == RC_OK) rc = record_op(RECORD_DATA, &record, installation.data, OP_PUT);
    return rc;
}

int16_t store_remove(const char* code) {
    int32_t record = find_code(code);
    if (record <= 0) return failure_of(record);
    // Needs no read beforehand, unlike the rewrite, as the record number alone says what to
    // delete.
    return record_op(RECORD_DATA, &record, installation.data, OP_DELETE);
}

int16_t store_walk_by_name(Visitor visit, void* context) {
    const int16_t key_length = key_length_of(INDEXES[1]);
    uint8_t key[INDEX_KEY_MAX] = {};
    // One object serves the whole walk, so a visitor must copy whatever it wants to keep past its
    // call.
    Customer customer;
    // A key length of 0 starts the walk at the front of the index. The later calls pass the full
    // 34 bytes and go on from the key in the buffer, so nothing may change it between them.
    int32_t record = find_key(key, 0, KEY_NEXT, installation.by_name);
    for (; record > 0; record = find_key(key, key_length, KEY_NEXT, installation.by_name)) {
        const int16_t rc = read_record(record, &customer);
        if (rc != RC_OK) return rc;
        visit(customer, context);
    }
    // Running out of keys is the normal end of the walk; any other negative result is a failure.
    if (record == -RC_KEY_NOT_FOUND) return RC_OK;
    return failure_of(record);
}

// Takes the live count from the file's header, so counting costs no walk over the records.
int16_t store_count(int32_t* customers) {
    FileHeader header;
    const int16_t rc = read_file_header(&header, installation.data);
    *customers = header.live_count;
    return rc;
}

}  // namespace

// The entries are matched to the members of CustomerStore by position. The name is also part of
// the benchmark names and of the keys under which the summary looks up its results.
const CustomerStore RECORD_LAYER_STORE = {
    "record layer",
    "each operation's writes reach the kernel before it returns (a process crash loses nothing "
    "finished); no fsync, so a power loss may; data file and indexes are written one after the "
    "other, not atomically",
    store_open, close_customer_files, store_clear, store_add, store_get, store_rename,
    store_remove, store_walk_by_name, store_count,
};

}  // namespace kv::bench

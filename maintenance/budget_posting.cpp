#include "maintenance/budget_posting.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/dates.h"
#include "base/format.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/value_text.h"
#include "frame/customer_file.h"
#include "maintenance/maintenance.h"
#include "maintenance/record_chain.h"
#include "maintenance/salesperson_master.h"
#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The open item (file 6) and its header.
enum : uint16_t {
    OPEN_ITEM_REFERENCE = 72,
    OPEN_ITEM_DATE = 73,
    OPEN_ITEM_DUE_DATE = 74,
    OPEN_ITEM_DESCRIPTION = 75,
    OPEN_ITEM_HELD = 76,
    OPEN_ITEM_ACCOUNT = 77,
    OPEN_ITEM_BALANCE = 79,
    OPEN_ITEM_DOCUMENT = 80,
    OPEN_ITEMS_CONTROL_TOTAL = 64,
};

// The open item detail (file 7).
enum : uint16_t {
    DETAIL_AMOUNT = 78,
    DETAIL_DEPARTMENT = 81,
    DETAIL_SALESPERSON = 82,
    DETAIL_CODE = 83,
    DETAIL_COMMISSIONABLE = 84,
    DETAIL_DESCRIPTION = 86,
    DETAIL_TYPE = 87,
    DETAIL_ACCOUNT = 88,
    DETAIL_DISCOUNT = 89,
};
constexpr uint8_t DISCOUNT_TYPE = 8;
constexpr uint8_t TAX_TYPE = 7;
constexpr uint8_t THRESHOLD_TABLE_CODE = 255;

// The salesperson (file 9).
enum : uint16_t {
    SALESPERSON_YEAR_SALES = 94,
    SALESPERSON_YEAR_COMMISSION = 95,
    SALESPERSON_PERIOD_SALES = 97,
    SALESPERSON_PERIOD_COMMISSION = 98,
    SALESPERSON_THRESHOLD_BASE = 99,  // 0: field 97 is the base of the threshold table, 1: 94
    SALESPERSON_NO_COMMISSION = 100,
    SALESPERSON_OVERRIDE = 104,
    SALESPERSON_DEFAULT_CODE = 105,
};

// The journal (file 16, with its index 19) and the commission detail (file 21).
enum : int16_t { JOURNAL_FILE = 16, JOURNAL_INDEX = 19 };
enum : int16_t { COMMISSION_FILE = 21, COMMISSION_INDEX = 22 };
enum : uint16_t {
    JOURNAL_SOURCE = 76,
    JOURNAL_CUSTOMER = 69,
    JOURNAL_DOCUMENT = 158,
    JOURNAL_ACCOUNT = 77,
    COMMISSION_SALESPERSON = 39,
};
constexpr uint8_t POSTING_SOURCE = 7;

constexpr int RATE_DECIMALS = 4;

// One detail as the posting looks at it.
struct Detail {
    int32_t record = 0;
    int32_t next = 0;
    int32_t previous = 0;
    uint8_t type = 0;
    double amount = 0;
    double commissionable = 0;
    int16_t salesperson = 0;
    uint8_t code = 0;
    int32_t discount = 0;  // field 89: the discount detail of a detail of type 1 to 4
};

bool is_share(const Detail& detail) {
    return detail.type == DISCOUNT_TYPE ? detail.amount >= 0 : detail.amount < 0;
}

bool is_sales_type(uint8_t type) { return type >= 1 && type <= 4; }

// The detail types whose shares reach the salesperson: the sales types and the discounts.
bool reaches_salesperson(uint8_t type) { return is_sales_type(type) || type >= DISCOUNT_TYPE; }

// The state of one pass of a posting.
struct Pass {
    Pass(BudgetPosting& posting, bool post) : posting(posting), post(post) {}

    BudgetPosting& posting;
    bool post;
    RecordChain details;
    int32_t salesperson_capacity = 0;
    char customer_number[8] = {};
    // Free records before the pass, and the records the pass adds.
    int32_t free_details = 0, free_journal = 0, free_commissions = 0;
    int32_t added_details = 0, added_journal = 0, added_commissions = 0;
    // What the post pass has placed (an application's shares negative) on the details so far.
    double moved = 0;

    int16_t customers() const { return *posting.files.customers; }
    int16_t open_items() const { return *posting.files.open_items; }
    int16_t detail_file() const { return *posting.files.details; }
    int16_t salespersons() const { return *posting.files.salespersons; }
    int16_t commissions() const { return *posting.files.commissions; }
};

double rounded(double value, int decimals) {
    round_amount(&value, decimals, 'N');
    return value;
}

double amount_rounded(const Pass& pass, double value) {
    return rounded(value, pass.posting.decimals);
}

// Amounts are compared as the rounded values they are: a remainder below half of the last
// decimal is none.
bool is_nothing(const Pass& pass, double value) { return amount_rounded(pass, value) == 0; }

int16_t read_record(int16_t handle, int32_t record) {
    return record_op(RECORD_DATA, &record, handle, OP_GET);
}

int16_t rewrite_record(int16_t handle, int32_t record) {
    return record_op(RECORD_DATA, &record, handle, OP_PUT);
}

int32_t link_value(int16_t handle, uint16_t field) {
    return static_cast<int32_t>(numeric_field(RECORD_DATA, field, handle));
}

// Adds `delta` (rounded) to a number field of the record in the buffer.
void add_to_field(const Pass& pass, int16_t handle, uint16_t field, double delta) {
    const double value = numeric_field(RECORD_DATA, field, handle) + delta;
    put_numeric_field(RECORD_DATA, field, amount_rounded(pass, value), handle);
}

void copy_field(int16_t from, uint16_t from_field, int16_t to, uint16_t to_field) {
    alignas(8) uint8_t value[256] = {};
    if (get_field(RECORD_DATA, from_field, value, from) == RC_OK)
        put_field(RECORD_DATA, to_field, value, to);
}

int32_t capacity_of(int16_t handle) {
    FileHeader header;
    return read_file_header_waiting(&header, handle) == RC_OK ? header.capacity : 0;
}

// The detail `record`, read into the detail buffer, into `detail`.
void take_detail(Pass& pass, int32_t record, Detail& detail) {
    const int16_t file = pass.detail_file();
    detail.record = record;
    detail.next = link_value(file, OPEN_ITEM_DETAIL_CHAIN.next_field);
    detail.previous = link_value(file, OPEN_ITEM_DETAIL_CHAIN.previous_field);
    detail.type = static_cast<uint8_t>(numeric_field(RECORD_DATA, DETAIL_TYPE, file));
    detail.amount = numeric_field(RECORD_DATA, DETAIL_AMOUNT, file);
    detail.commissionable = numeric_field(RECORD_DATA, DETAIL_COMMISSIONABLE, file);
    detail.salesperson = static_cast<int16_t>(numeric_field(RECORD_DATA, DETAIL_SALESPERSON, file));
    detail.code = static_cast<uint8_t>(numeric_field(RECORD_DATA, DETAIL_CODE, file));
    detail.discount = link_value(file, DETAIL_DISCOUNT);
}

int16_t read_detail(Pass& pass, int32_t record, Detail& detail) {
    const int16_t rc = read_record(pass.detail_file(), record);
    if (rc == RC_OK) take_detail(pass, record, detail);
    return rc;
}

// A walk over the open item's details from `from` along `link` (the next or the previous link).
ChainWalk detail_walk(Pass& pass, int32_t from, uint16_t link) {
    ChainWalk walk;
    start_chain_walk(&walk, pass.detail_file(), link, from);
    return walk;
}

// The walk's next detail into `detail`; false at the end, with a failed read's result in `rc`.
bool next_detail(Pass& pass, ChainWalk& walk, Detail& detail, int16_t& rc) {
    const int32_t member = next_chain_member(&walk);
    rc = static_cast<int16_t>(member < 0 ? -member : 0);
    if (member <= 0) return false;
    take_detail(pass, member, detail);
    return true;
}

// What an original can still take: its amount and those of the shares right after it.
int16_t net_amount(Pass& pass, const Detail& original, double* net) {
    *net = original.amount;
    ChainWalk walk = detail_walk(pass, original.next, OPEN_ITEM_DETAIL_CHAIN.next_field);
    int16_t rc = RC_OK;
    for (Detail share; next_detail(pass, walk, share, rc);) {
        if (share.type != original.type || !is_share(share)) break;
        *net += share.amount;
    }
    *net = amount_rounded(pass, *net);
    return rc;
}

// --- the open item --------------------------------------------------------------------------

int16_t read_open_item(Pass& pass) { return read_record(pass.open_items(), pass.posting.open_item); }

int16_t find_open_item(BudgetPosting& posting) {
    const int16_t customers = *posting.files.customers;
    const int16_t open_items = *posting.files.open_items;
    ChainWalk walk;
    start_chain_walk(&walk, open_items, OPEN_ITEM_CHAIN.next_field,
                     link_value(customers, OPEN_ITEM_CHAIN.first_field));
    int32_t item;
    while ((item = next_chain_member(&walk)) > 0) {
        char reference[16];
        text_field(RECORD_DATA, OPEN_ITEM_REFERENCE, open_items, reference, sizeof reference);
        if (std::strncmp(reference, posting.reference, 8) == 0) {
            posting.open_item = item;
            posting.open_balance = numeric_field(RECORD_DATA, OPEN_ITEM_BALANCE, open_items);
            return RC_OK;
        }
    }
    if (item < 0) return static_cast<int16_t>(-item);
    return show_message(PLACE_BUDGET_POSTING, MSG_NO_OPEN_ITEM, posting.reference);
}

// The open item's first and last detail stored and the open item rewritten.
int16_t store_detail_ends(Pass& pass) {
    const int16_t rc = read_open_item(pass);
    if (rc != RC_OK) return rc;
    return store_chain_ends(pass.details, OPEN_ITEM_DETAIL_CHAIN, pass.open_items(),
                            pass.posting.open_item);
}

// The open item file's control total moved by `amount` under the lock of record 0.
int16_t add_to_control_total(Pass& pass, double amount) {
    const int16_t file = pass.open_items();
    int16_t rc = lock_file_header(file);
    if (rc != RC_OK) return rc;
    int32_t header = 0;
    rc = record_op(RECORD_HEADER, &header, file, OP_GET);
    if (rc == RC_OK) {
        const double total = numeric_field(RECORD_HEADER, OPEN_ITEMS_CONTROL_TOTAL, file) + amount;
        put_numeric_field(RECORD_HEADER, OPEN_ITEMS_CONTROL_TOTAL, amount_rounded(pass, total), file);
        rc = record_op(RECORD_HEADER, &header, file, OP_PUT);
    }
    unlock_record(0, file);
    return rc;
}

// The balances moved by what the post pass placed: the open item's (with `touch` for what a
// reversal changes besides), the customer's and the control total. `change` is negative for an
// application.
int16_t move_balances(Pass& pass, double change, void (*touch)(Pass&)) {
    int16_t rc = read_open_item(pass);
    if (rc != RC_OK) return rc;
    add_to_field(pass, pass.open_items(), OPEN_ITEM_BALANCE, change);
    if (touch != nullptr) touch(pass);
    rc = rewrite_record(pass.open_items(), pass.posting.open_item);
    if (rc != RC_OK) return rc;
    add_to_field(pass, pass.customers(), CUSTOMER_BALANCE, change);
    rc = rewrite_record(pass.customers(), pass.posting.customer);
    if (rc != RC_OK) return rc;
    return add_to_control_total(pass, change);
}

// --- salespersons and commissions ---------------------------------------------------------------

bool salesperson_active(const Pass& pass, int32_t number) {
    return number >= 1 && number <= pass.salesperson_capacity &&
           record_in_use(number, pass.salespersons()) == SLOT_IN_USE;
}

// The salespersons above `number` along field 103, each once: a chain that comes back to one
// already met ends there, as does one that leaves the file or meets a free slot.
template <class Visit>
int16_t walk_supervisors(Pass& pass, int32_t number, Visit visit) {
    std::vector<int32_t> met{number};
    int16_t rc = read_record(pass.salespersons(), number);
    if (rc != RC_OK) return rc;
    double override_rate = numeric_field(RECORD_DATA, SALESPERSON_OVERRIDE, pass.salespersons());
    int32_t above = link_value(pass.salespersons(), SALESPERSON_SUPERVISOR);
    while (salesperson_active(pass, above) &&
           std::find(met.begin(), met.end(), above) == met.end()) {
        met.push_back(above);
        rc = read_record(pass.salespersons(), above);
        if (rc != RC_OK) return rc;
        const double rate = override_rate;
        override_rate = numeric_field(RECORD_DATA, SALESPERSON_OVERRIDE, pass.salespersons());
        const int32_t next = link_value(pass.salespersons(), SALESPERSON_SUPERVISOR);
        rc = visit(above, rate);
        if (rc != RC_OK) return rc;
        above = next;
    }
    return RC_OK;
}

bool earns_commission(const Pass& pass) {
    return numeric_field(RECORD_DATA, SALESPERSON_NO_COMMISSION, pass.salespersons()) == 0;
}

// The records of file 21 that posting a share of a detail adds.
int16_t count_commission_records(Pass& pass, const Detail& detail, int32_t* count) {
    *count = 0;
    if (!reaches_salesperson(detail.type) || !salesperson_active(pass, detail.salesperson)) return RC_OK;
    int16_t rc = read_record(pass.salespersons(), detail.salesperson);
    if (rc != RC_OK) return rc;
    if (earns_commission(pass)) ++*count;
    return walk_supervisors(pass, detail.salesperson, [&](int32_t, double) {
        if (earns_commission(pass)) ++*count;
        return int16_t{RC_OK};
    });
}

// Takes the records a share adds into the pass's counts; 115 (shown) when one of the three
// files would run out of room.
int16_t count_room(Pass& pass, const Detail& detail, int commission_postings, int details) {
    int32_t commissions = 0;
    if (commission_postings > 0) {
        const int16_t rc = count_commission_records(pass, detail, &commissions);
        if (rc != RC_OK) return rc;
    }
    pass.added_commissions += commissions * commission_postings;
    pass.added_details += details;
    pass.added_journal += 1;
    if (pass.added_details > pass.free_details) return show_no_room(OPEN_ITEM_DETAIL_CHAIN.member_file);
    if (pass.added_journal > pass.free_journal) return show_no_room(JOURNAL_FILE);
    if (pass.added_commissions > pass.free_commissions) return show_no_room(COMMISSION_FILE);
    return RC_OK;
}

struct Commission {
    double rate;
    int32_t salesperson;
    double amount;
    double commissionable;
    uint8_t code;
    bool reversing;
};

int16_t write_commission_detail(Pass& pass, Commission c) {
    if (c.rate < 0) {
        c.amount = amount_rounded(pass, -c.amount);
        c.commissionable = amount_rounded(pass, -c.commissionable);
        c.rate = -c.rate;
    }
    if (c.reversing) {
        c.amount = -c.amount;
        c.commissionable = -c.commissionable;
    }
    const int16_t file = pass.commissions();
    clear_record_buffer(RECORD_DATA, file);
    put_numeric_field(RECORD_DATA, DETAIL_AMOUNT, c.amount, file);
    put_numeric_field(RECORD_DATA, DETAIL_COMMISSIONABLE, c.commissionable, file);
    put_numeric_field(RECORD_DATA, RATE_CODE, c.code, file);
    put_numeric_field(RECORD_DATA, RATE_PERCENT, c.rate, file);
    copy_field(pass.open_items(), OPEN_ITEM_REFERENCE, file, OPEN_ITEM_REFERENCE);
    copy_field(pass.open_items(), OPEN_ITEM_DATE, file, OPEN_ITEM_DATE);
    put_numeric_field(RECORD_DATA, COMMISSION_SALESPERSON, c.salesperson, file);
    put_field(RECORD_DATA, CUSTOMER_NUMBER, pass.customer_number, file);
    int32_t added = 0;
    return record_op(RECORD_DATA, &added, file, OP_ADD);
}

// The commission of `amount` at `rate` percent, the rate taken to four decimals.
double commission_of(const Pass& pass, double amount, double rate) {
    return amount_rounded(pass, amount * rounded(rate * 0.01, RATE_DECIMALS));
}

// Statistics (fields 97 and 94) of the salesperson in the buffer moved by `amount`.
void add_statistics(Pass& pass, double amount) {
    add_to_field(pass, pass.salespersons(), SALESPERSON_PERIOD_SALES, amount);
    add_to_field(pass, pass.salespersons(), SALESPERSON_YEAR_SALES, amount);
}

void add_commission(Pass& pass, double commission) {
    add_to_field(pass, pass.salespersons(), SALESPERSON_PERIOD_COMMISSION, commission);
    add_to_field(pass, pass.salespersons(), SALESPERSON_YEAR_COMMISSION, commission);
}

int16_t post_overrides(Pass& pass, const Detail& detail, double amount, double commissionable,
                       bool reversing, bool commissions) {
    const double sign = reversing ? -1 : 1;
    return walk_supervisors(pass, detail.salesperson, [&](int32_t above, double rate) {
        if (!commissions) {
            add_statistics(pass, sign * amount);
        } else if (earns_commission(pass)) {
            add_commission(pass, sign * commission_of(pass, amount, rate));
            const int16_t rc = rewrite_record(pass.salespersons(), above);
            if (rc != RC_OK) return rc;
            return write_commission_detail(
                pass, {rate, above, amount, commissionable, detail.code, reversing});
        }
        return rewrite_record(pass.salespersons(), above);
    });
}

int16_t post_salesperson(Pass& pass, const Detail& detail, double amount, double commissionable,
                         bool reversing) {
    if (!reaches_salesperson(detail.type) || !salesperson_active(pass, detail.salesperson))
        return RC_OK;
    const int32_t number = detail.salesperson;
    const int16_t file = pass.salespersons();
    // The threshold base includes the amount posted: a reversal takes the rate before the
    // statistics fall, an application after they rose.
    double rate = reversing ? commission_rate(pass.posting.files, number, detail.code) : 0;
    int16_t rc = read_record(file, number);
    if (rc != RC_OK) return rc;
    add_statistics(pass, reversing ? -amount : amount);
    rc = rewrite_record(file, number);
    if (rc == RC_OK) rc = post_overrides(pass, detail, amount, commissionable, reversing, false);
    if (rc != RC_OK) return rc;
    if (!reversing) rate = commission_rate(pass.posting.files, number, detail.code);
    rc = read_record(file, number);
    if (rc != RC_OK) return rc;
    if (earns_commission(pass)) {
        const double commission = commission_of(pass, amount, rate);
        add_commission(pass, reversing ? -commission : commission);
        rc = rewrite_record(file, number);
        if (rc == RC_OK)
            rc = write_commission_detail(
                pass, {rate, number, amount, commissionable, detail.code, reversing});
        if (rc != RC_OK) return rc;
    }
    return post_overrides(pass, detail, amount, commissionable, reversing, true);
}

// --- rates ------------------------------------------------------------------------------------

// The rate records of the salesperson in the buffer, as a chain.
RecordChain rate_chain(const PostingFiles& files) {
    RecordChain chain = chain_on(*files.rates, RATE_CHAIN);
    take_chain_ends(chain, RATE_CHAIN, *files.salespersons);
    return chain;
}

// The rate record of `code` in the chain, read into the rate buffer; false when there is none.
bool find_code(const RecordChain& chain, uint8_t code) {
    ChainWalk walk;
    start_chain_walk(&walk, chain.handle, RATE_NEXT, chain.first);
    while (next_chain_member(&walk) > 0)
        if (numeric_field(RECORD_DATA, RATE_CODE, chain.handle) == code) return true;
    return false;
}

// The rate record of `code`, else that of the default code.
bool find_rate_record(const RecordChain& chain, uint8_t code, uint8_t default_code) {
    if (find_code(chain, code)) return true;
    return code != default_code && find_code(chain, default_code);
}

double rate_of(const RecordChain& chain) {
    return numeric_field(RECORD_DATA, RATE_PERCENT, chain.handle);
}

// The threshold table walked from the highest code down: the first rate whose threshold is not
// 0 and at most `base`, read into the rate buffer.
bool find_threshold_rate(const RecordChain& chain, double base) {
    ChainWalk walk;
    start_chain_walk(&walk, chain.handle, RATE_PREVIOUS, chain.last);
    while (next_chain_member(&walk) > 0) {
        const double threshold = numeric_field(RECORD_DATA, RATE_THRESHOLD, chain.handle);
        if (threshold != 0 && threshold <= base) return true;
    }
    return false;
}

// When the detail's salesperson is active and has no rate of the detail's code (nor is the code
// 255), the code becomes the salesperson's default code; in the post pass the detail is
// rewritten with it.
int16_t fix_rate_code(Pass& pass, Detail& detail) {
    if (!salesperson_active(pass, detail.salesperson) || detail.code == THRESHOLD_TABLE_CODE)
        return RC_OK;
    int16_t rc = read_record(pass.salespersons(), detail.salesperson);
    if (rc != RC_OK) return rc;
    if (find_code(rate_chain(pass.posting.files), detail.code)) return RC_OK;
    detail.code = static_cast<uint8_t>(
        numeric_field(RECORD_DATA, SALESPERSON_DEFAULT_CODE, pass.salespersons()));
    if (!pass.post) return RC_OK;
    rc = read_record(pass.detail_file(), detail.record);
    if (rc != RC_OK) return rc;
    put_numeric_field(RECORD_DATA, DETAIL_CODE, detail.code, pass.detail_file());
    return rewrite_record(pass.detail_file(), detail.record);
}

// --- the journal ------------------------------------------------------------------------------

// Files 21 and 22 give way to the journal's 16 and 19 while a journal record is written, so
// that the file table never holds all of them at once.
struct JournalFiles {
    int16_t journal = -1;
    int16_t index = -1;
};

int16_t swap_files(OpenRequest* closing, OpenRequest* opening) {
    close_files(closing);
    return open_files("KVAR", ctx.company_code, opening) == 0 ? RC_OK : RC_BAD_HANDLE;
}

// Writes the journal record of `amount` for the detail `record` (a share, read into the detail
// buffer), with `commissionable` as its field 84.
int16_t write_journal(Pass& pass, int32_t record, double amount, double commissionable) {
    JournalFiles journal;
    OpenRequest commission_files[] = {{-COMMISSION_FILE, 0, 0, pass.posting.files.commissions},
                                      {-COMMISSION_INDEX, 0, 0, pass.posting.files.commission_index},
                                      {0, 0, 0, nullptr}};
    OpenRequest journal_files[] = {{-JOURNAL_FILE, 0, 0, &journal.journal},
                                   {-JOURNAL_INDEX, 0, 0, &journal.index},
                                   {0, 0, 0, nullptr}};
    Detail detail;
    int16_t rc = read_detail(pass, record, detail);
    if (rc == RC_OK) rc = swap_files(commission_files, journal_files);
    if (rc == RC_OK) {
        const int16_t file = journal.journal;
        const int16_t details = pass.detail_file();
        const int16_t open_items = pass.open_items();
        clear_record_buffer(RECORD_DATA, file);
        put_numeric_field(RECORD_DATA, JOURNAL_SOURCE, POSTING_SOURCE, file);
        put_numeric_field(RECORD_DATA, JOURNAL_CUSTOMER, pass.posting.customer, file);
        put_numeric_field(RECORD_DATA, DETAIL_AMOUNT, amount, file);
        for (uint16_t field : {OPEN_ITEM_REFERENCE, OPEN_ITEM_DATE, OPEN_ITEM_DUE_DATE,
                               OPEN_ITEM_DESCRIPTION})
            copy_field(open_items, field, file, field);
        put_numeric_field(RECORD_DATA, DETAIL_COMMISSIONABLE, commissionable, file);
        for (uint16_t field : {DETAIL_SALESPERSON, DETAIL_CODE, DETAIL_DEPARTMENT,
                               DETAIL_DESCRIPTION, DETAIL_TYPE})
            copy_field(details, field, file, field);
        copy_field(open_items, OPEN_ITEM_DOCUMENT, file, JOURNAL_DOCUMENT);
        if (detail.type == TAX_TYPE) copy_field(details, DETAIL_ACCOUNT, file, JOURNAL_ACCOUNT);
        else copy_field(open_items, OPEN_ITEM_ACCOUNT, file, JOURNAL_ACCOUNT);
        int32_t added = 0;
        rc = record_op(RECORD_DATA, &added, file, OP_ADD);
    }
    const int16_t reopened = swap_files(journal_files, commission_files);
    return rc != RC_OK ? rc : reopened;
}

// --- applying ---------------------------------------------------------------------------------

bool taken_in(int pass, uint8_t type) {
    if (type == DISCOUNT_TYPE) return false;
    if (type == 0) return true;
    return pass == 0 ? is_sales_type(type) : type >= 5 && type <= 7;
}

// Each discount original is named (field 89) by the nearest original of type 1 to 4 before it
// with the same salesperson. Written in the post pass only.
int16_t link_discount_details(Pass& pass) {
    const uint16_t back = OPEN_ITEM_DETAIL_CHAIN.previous_field;
    ChainWalk walk = detail_walk(pass, pass.details.last, back);
    int16_t rc = RC_OK;
    for (Detail discount; next_detail(pass, walk, discount, rc);) {
        if (discount.type != DISCOUNT_TYPE || is_share(discount)) continue;
        ChainWalk earlier = detail_walk(pass, discount.previous, back);
        Detail before;
        bool found = false;
        while (!found && next_detail(pass, earlier, before, rc))
            found = is_sales_type(before.type) && !is_share(before) &&
                    before.salesperson == discount.salesperson;
        if (rc != RC_OK) return rc;
        if (!found || !pass.post || before.discount == discount.record) continue;
        // `before` is still in the detail buffer.
        put_numeric_field(RECORD_DATA, DETAIL_DISCOUNT, discount.record, pass.detail_file());
        rc = rewrite_record(pass.detail_file(), before.record);
        if (rc != RC_OK) return rc;
    }
    return rc;
}

// A share made from `detail` with `amount`, `commissionable` and the commission code `code`,
// linked in right after it, and the open item's ends stored; its record number into `share`.
int16_t add_share(Pass& pass, const Detail& detail, double amount, double commissionable,
                  uint8_t code, int32_t* share) {
    const int16_t file = pass.detail_file();
    int16_t rc = read_record(file, detail.record);
    if (rc != RC_OK) return rc;
    put_numeric_field(RECORD_DATA, DETAIL_AMOUNT, amount, file);
    put_numeric_field(RECORD_DATA, DETAIL_COMMISSIONABLE, commissionable, file);
    put_numeric_field(RECORD_DATA, DETAIL_CODE, code, file);
    put_numeric_field(RECORD_DATA, DETAIL_DISCOUNT, 0, file);
    put_numeric_field(RECORD_DATA, OPEN_ITEM_DETAIL_CHAIN.next_field, 0, file);
    put_numeric_field(RECORD_DATA, OPEN_ITEM_DETAIL_CHAIN.previous_field, 0, file);
    pass.details.insertion = detail.record;
    rc = link_chain_record(pass.details, true);
    if (rc != RC_OK) return rc;
    *share = pass.details.current;
    pass.moved = amount_rounded(pass, pass.moved + amount);
    return store_detail_ends(pass);
}

// The discount `discount_record` (net amount `net`, negative) offset in full, after the share of
// the detail linked to it. The offset takes that detail's commission code: the detail's share
// was posted to the salesperson net of the discount at that code's rate, so that reversing the
// two shares takes the same rate back.
int16_t apply_discount_detail(Pass& pass, int32_t discount_record, double net, uint8_t code) {
    Detail discount;
    int16_t rc = read_detail(pass, discount_record, discount);
    if (rc != RC_OK) return rc;
    if (!pass.post) return count_room(pass, discount, 0, 1);
    // The commissionable part of the discount in proportion to what is offset.
    const double part = discount.amount != 0 ? net / discount.amount : 0;
    const double commissionable = amount_rounded(pass, -discount.commissionable * part);
    int32_t share = 0;
    rc = add_share(pass, discount, -net, commissionable, code, &share);
    if (rc != RC_OK) return rc;
    return write_journal(pass, share, -net, commissionable);
}

// Places what is left of the budget amount on the originals, pass 0 (types 1 to 4) and then
// pass 1 (types 5 to 7), type 0 in both. `left` falls by what found a detail.
int16_t apply_to_details(Pass& pass, double& left) {
    int16_t rc = link_discount_details(pass);
    if (rc != RC_OK) return rc;
    for (int round = 0; round < 2; ++round) {
        ChainWalk walk = detail_walk(pass, pass.details.first, OPEN_ITEM_DETAIL_CHAIN.next_field);
        for (Detail detail;
             left > 0 && !is_nothing(pass, left) && next_detail(pass, walk, detail, rc);) {
            if (!taken_in(round, detail.type) || is_share(detail)) continue;
            double net = 0;
            rc = net_amount(pass, detail, &net);
            if (rc != RC_OK) return rc;
            if (net <= 0) continue;
            rc = fix_rate_code(pass, detail);
            if (rc != RC_OK) return rc;
            double discount = 0;
            if (detail.discount >= 1) {
                Detail linked;
                rc = read_detail(pass, detail.discount, linked);
                if (rc != RC_OK) return rc;
                if (linked.type == DISCOUNT_TYPE && !is_share(linked)) {
                    rc = net_amount(pass, linked, &discount);
                    if (rc != RC_OK) return rc;
                }
            }
            left = amount_rounded(pass, left - discount);
            const double share = left < net ? left : net;
            left = amount_rounded(pass, left - share);
            const double commissionable = std::min(detail.commissionable, share);
            if (!pass.post) {
                rc = count_room(pass, detail, 1, 1);
            } else {
                // The detail first, so that a failure after it leaves balances to match.
                int32_t offset = 0;
                rc = add_share(pass, detail, -share, -commissionable, detail.code, &offset);
                if (rc == RC_OK)
                    rc = post_salesperson(pass, detail, amount_rounded(pass, share + discount),
                                          commissionable, false);
                if (rc == RC_OK) rc = write_journal(pass, offset, -share, -commissionable);
            }
            if (rc == RC_OK && discount < 0)
                rc = apply_discount_detail(pass, detail.discount, discount, detail.code);
            if (rc != RC_OK) return rc;
        }
        if (rc != RC_OK) return rc;
    }
    return RC_OK;
}

// --- reversing --------------------------------------------------------------------------------

// The net amount applied to the open item so far.
int16_t applied_so_far(Pass& pass, double* applied) {
    *applied = 0;
    ChainWalk walk = detail_walk(pass, pass.details.first, OPEN_ITEM_DETAIL_CHAIN.next_field);
    int16_t rc = RC_OK;
    for (Detail detail; next_detail(pass, walk, detail, rc);)
        if (is_share(detail)) *applied -= detail.amount;
    *applied = amount_rounded(pass, *applied);
    return rc;
}

bool reversed_in(int round, uint8_t type) {
    if (round == 0) return type == 0 || is_sales_type(type) || type == DISCOUNT_TYPE;
    return type >= 5 && type <= 7;
}

// A share kept in part: its commission reversed and that of the part kept posted again, its
// amount becoming the part kept.
int16_t keep_part(Pass& pass, const Detail& share, double kept) {
    int16_t rc = post_salesperson(pass, share, -share.amount, -share.commissionable, true);
    if (rc == RC_OK) rc = post_salesperson(pass, share, kept, 0, false);
    if (rc == RC_OK) rc = read_record(pass.detail_file(), share.record);
    if (rc != RC_OK) return rc;
    put_numeric_field(RECORD_DATA, DETAIL_COMMISSIONABLE, 0, pass.detail_file());
    put_numeric_field(RECORD_DATA, DETAIL_AMOUNT, -kept, pass.detail_file());
    rc = rewrite_record(pass.detail_file(), share.record);
    if (rc != RC_OK) return rc;
    const double reversed = -amount_rounded(pass, kept + share.amount);
    pass.moved = amount_rounded(pass, pass.moved + reversed);
    return write_journal(pass, share.record, reversed, 0);
}

// A share reversed whole: its commission reversed, its journal record written, and it is
// unlinked and deleted.
int16_t reverse_whole(Pass& pass, const Detail& share) {
    int16_t rc = post_salesperson(pass, share, -share.amount,
                                  share.type == DISCOUNT_TYPE ? 0 : -share.commissionable, true);
    if (rc == RC_OK) rc = write_journal(pass, share.record, -share.amount, -share.commissionable);
    if (rc != RC_OK) return rc;
    pass.details.current = share.record;
    rc = unlink_chain_record(pass.details);
    if (rc != RC_OK) return rc;
    pass.moved = amount_rounded(pass, pass.moved - share.amount);
    return store_detail_ends(pass);
}

// Walks the shares from the last, pass 0 (types 0 to 4 and the discounts) and then pass 1
// (types 5 to 7): the first `keep` of the application stays, the rest is reversed. `keep` ends
// as what of it found no share.
int16_t reverse_on_details(Pass& pass, double& keep) {
    int16_t rc = RC_OK;
    for (int round = 0; round < 2; ++round) {
        ChainWalk walk =
            detail_walk(pass, pass.details.last, OPEN_ITEM_DETAIL_CHAIN.previous_field);
        for (Detail share; next_detail(pass, walk, share, rc);) {
            if (!reversed_in(round, share.type) || !is_share(share)) continue;
            const double applied = -share.amount;
            if (!is_nothing(pass, keep) && keep < applied) {
                rc = pass.post ? keep_part(pass, share, keep) : count_room(pass, share, 2, 0);
                keep = 0;
            } else if (!is_nothing(pass, keep)) {
                keep = amount_rounded(pass, keep - applied);
            } else {
                rc = pass.post ? reverse_whole(pass, share) : count_room(pass, share, 1, 0);
            }
            if (rc != RC_OK) return rc;
        }
        if (rc != RC_OK) return rc;
    }
    return RC_OK;
}

void stamp_reversal(Pass& pass) {
    put_field(RECORD_DATA, OPEN_ITEM_REFERENCE, pass.posting.reference, pass.open_items());
    char today[DATE_BYTES];
    working_date(today);
    put_numeric_field(RECORD_DATA, OPEN_ITEM_DATE, parse_date(today), pass.open_items());
}

// --- the passes -------------------------------------------------------------------------------

int16_t start_pass(Pass& pass) {
    const PostingFiles& files = pass.posting.files;
    int16_t rc = read_open_item(pass);
    if (rc != RC_OK) return rc;
    pass.details = chain_on(*files.details, OPEN_ITEM_DETAIL_CHAIN);
    take_chain_ends(pass.details, OPEN_ITEM_DETAIL_CHAIN, pass.open_items());
    pass.salesperson_capacity = capacity_of(pass.salespersons());
    text_field(RECORD_DATA, CUSTOMER_NUMBER, pass.customers(), pass.customer_number,
               sizeof pass.customer_number);
    if (pass.post) return RC_OK;
    pass.free_details = free_records(pass.detail_file());
    pass.free_commissions = free_records(pass.commissions());
    JournalFiles journal;
    OpenRequest journal_files[] = {{-JOURNAL_FILE, 0, 0, &journal.journal},
                                   {0, 0, 0, nullptr}};
    if (open_files("KVAR", ctx.company_code, journal_files) != 0) return RC_BAD_HANDLE;
    pass.free_journal = free_records(journal.journal);
    close_files(journal_files);
    return RC_OK;
}

// The balances follow what the details received, also when the post pass failed half way.
int16_t finish_post(Pass& pass, int16_t rc, void (*touch)(Pass&)) {
    pass.posting.placed = pass.moved < 0 ? -pass.moved : pass.moved;
    if (rc != RC_OK && pass.moved == 0) return rc;
    const int16_t moved = move_balances(pass, pass.moved, touch);
    return rc != RC_OK ? rc : moved;
}

int16_t apply(Pass& pass) {
    if (pass.posting.open_balance < 0)
        return show_message(PLACE_BUDGET_POSTING, MSG_NOTHING_TO_WORK_ON, pass.posting.reference);
    double left = pass.posting.amount;
    const int16_t rc = apply_to_details(pass, left);
    return pass.post ? finish_post(pass, rc, nullptr) : rc;
}

int16_t reverse(Pass& pass) {
    if (numeric_field(RECORD_DATA, OPEN_ITEM_HELD, pass.open_items()) != 0)
        return show_message(PLACE_BUDGET_POSTING, MSG_NOTHING_TO_WORK_ON, pass.posting.reference);
    double applied = 0;
    int16_t rc = applied_so_far(pass, &applied);
    if (rc != RC_OK) return rc;
    // What stays applied; a budget amount above what the open item holds reverses it all.
    double keep = std::max(0.0, amount_rounded(pass, applied - pass.posting.amount));
    rc = reverse_on_details(pass, keep);
    return pass.post ? finish_post(pass, rc, stamp_reversal) : rc;
}

// Reports a failure that no message has shown yet.
int16_t reported(int16_t rc) {
    if (rc != RC_OK) show_message(PLACE_BUDGET_POSTING, rc, "");
    return rc;
}

}  // namespace

int32_t free_records(int16_t handle) {
    FileHeader header;
    if (read_file_header_waiting(&header, handle) != RC_OK) return 0;
    return std::max<int32_t>(0, header.capacity - header.live_count);
}

int16_t show_no_room(int file_number) {
    char name[16];
    format_to_buffer(name, sizeof name, "KVAR%s%02d.DAT", ctx.company_code, file_number);
    return show_message(PLACE_BUDGET_POSTING, MSG_NO_ROOM, name);
}

double commission_rate(const PostingFiles& files, int32_t salesperson, uint8_t code) {
    if (code == 0) return 0;
    const int16_t file = *files.salespersons;
    if (read_record(file, salesperson) != RC_OK) return 0;
    const auto default_code =
        static_cast<uint8_t>(numeric_field(RECORD_DATA, SALESPERSON_DEFAULT_CODE, file));
    const RecordChain chain = rate_chain(files);
    if (code == THRESHOLD_TABLE_CODE) {
        if (chain.first == 0) return 0;
        const uint16_t base_field = numeric_field(RECORD_DATA, SALESPERSON_THRESHOLD_BASE, file) == 0
                                        ? SALESPERSON_PERIOD_SALES
                                        : SALESPERSON_YEAR_SALES;
        const double base = numeric_field(RECORD_DATA, base_field, file);
        if (find_threshold_rate(chain, base)) return rate_of(chain);
        return find_code(chain, default_code) ? rate_of(chain) : 0;
    }
    return find_rate_record(chain, code, default_code) ? rate_of(chain) : 0;
}

int16_t post_budget(BudgetPosting& posting, PostingMode mode, bool post) {
    posting.placed = 0;
    int16_t rc = find_open_item(posting);
    if (rc != RC_OK || mode == PostingMode::find) return rc;
    int16_t (*run)(Pass&) = mode == PostingMode::apply ? apply : reverse;
    Pass check{posting, false};
    rc = start_pass(check);
    if (rc == RC_OK) rc = run(check);
    if (rc != RC_OK || !post) return reported(rc);
    Pass posting_pass{posting, true};
    rc = start_pass(posting_pass);
    if (rc == RC_OK) rc = run(posting_pass);
    return reported(rc);
}

}  // namespace kv

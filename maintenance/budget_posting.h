// The budget posting: a budget record's amount applied against one of its customer's open
// items, and that application reversed. Applying spreads the amount over the open item's
// details, one class of detail types after the other, each share recorded as an offsetting
// detail linked in after the detail it offsets; the open item's balance, the customer's balance
// (field 47) and the open item file's control total (header field 64) fall by what was placed;
// every share goes to the journal (file 16); the salespersons of the shares get their
// statistics, commissions and the overrides of those above them, each commission a record of the
// commission detail file (21).
//
// Every posting runs twice: a check pass that writes nothing and counts the records the post
// pass will add to the detail file, the journal and the commission detail file, then the post
// pass. A failed check leaves every byte of every file as it was.
//
// Shares and originals: an offsetting detail (a share) is a detail that is not of type 8 with
// a negative amount, or a detail of type 8 (a discount) with an amount of zero or more; the other
// details are the originals. What an original can still take is its amount net of the shares
// linked in directly after it, so that a second application never places more on a detail than
// it holds.
//
// The caller holds the customer's lock for the whole posting and has the customer's record in
// the customer file's record buffer.
#pragma once

#include <cstdint>

#include "base/message_numbers.h"

namespace kv {

constexpr int16_t PLACE_BUDGET_POSTING = 129;

// Messages: MSG_NO_ROOM (115, naming the file), MSG_NOTHING_TO_WORK_ON (130: an application
// on a negative balance, a reversal on an open item that is held) and MSG_NO_OPEN_ITEM (212).

enum class PostingMode : int {
    find = 0,     // find the open item only
    apply = 1,    // apply the budget amount
    reverse = 2,  // reverse its application
};

// Files of the posting (application KVAR, the current company): the handles the program keeps
// open, which the journal writes close and open again (so their values may change).
struct PostingFiles {
    int16_t* customers = nullptr;         // file 1
    int16_t* open_items = nullptr;        // file 6
    int16_t* details = nullptr;           // file 7
    int16_t* salespersons = nullptr;      // file 9
    int16_t* rates = nullptr;             // file 10
    int16_t* commissions = nullptr;       // file 21
    int16_t* commission_index = nullptr;  // file 22
};

struct BudgetPosting {
    PostingFiles files;
    int32_t customer = 0;      // record number of the customer, read into its buffer
    char reference[9] = {};    // the budget record's field 72
    double amount = 0;         // the budget record's field 79
    uint8_t decimals = 2;      // decimal-places setting 2 of the control record

    // Set by the posting.
    int32_t open_item = 0;     // the open item found
    double open_balance = 0;   // its balance when found
    double placed = 0;         // the amount the post pass applied or reversed
};

// An application places only a positive amount: one of 0 or below changes nothing.
//
// Runs the posting in `mode`: the find alone, or the check pass and, when it passed and `post`
// is set, the post pass. 0 on success; 212 (shown) when no open item of the customer has the
// reference; 130 (shown) when the open item refuses it; 115 (shown, naming the file) when a
// file lacks room; another result when a read or write failed (shown where it happened).
//
// A failure of the post pass (a disk error, a damaged index) stops it at once: the shares placed
// until then stay, and the open item's balance, the customer's balance and the control total are
// still moved by exactly what they received (in `placed`), so that balances, details and the
// control total agree and a second posting can take up the rest.
int16_t post_budget(BudgetPosting& posting, PostingMode mode, bool post);

// The free records of the data file open on `handle` (capacity less records in use), waiting
// while another console holds its header; 0 when the header cannot be read.
int32_t free_records(int16_t handle);

// Message 115 naming data file `file_number` of the current company ("KVAR" + company + the
// two-digit number + ".DAT"); returns 115.
int16_t show_no_room(int file_number);

// The commission rate, in percent, that salesperson `salesperson` (read from its file) earns for
// code `code`: 0 for code 0; for 255 the threshold table (the rate of the highest threshold not
// above the salesperson's base, rates of threshold 0 taking no part), else the default code's
// rate; for another code its rate, else the default code's; 0 when none applies.
double commission_rate(const PostingFiles& files, int32_t salesperson, uint8_t code);

}  // namespace kv
